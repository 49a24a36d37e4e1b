/*
 * Checks the path helpers, from pure text work on names and extensions to calls that read or
 * change the real file system. The text tests use tables with both Windows and Unix spellings. The
 * others create temporary directories and set environment variables, then build on one another:
 * the choice of a program file's place depends on whether the executable's directory is writable
 * and, if not, on the XDG base directories.
 */
#include "support/paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "test_files.h"

namespace dorvane {
namespace {

using test_files::ScopedEnv;

TEST(LongPathName, AddsThePrefixFrom260Characters) {
  // "C:\" is 3 characters, so 256 more give 259, the longest path left as it is.
  const std::string p259 = "C:\\" + std::string(256, 'a');
  EXPECT_EQ(LongPathName(p259), p259);
  const std::string p260 = p259 + "b";
  EXPECT_EQ(LongPathName(p260), "\\\\?\\" + p260);
  // A network path of 300 characters: its two leading backslashes are replaced by the UNC prefix,
  // not kept behind it.
  const std::string unc = "\\\\server\\share\\" + std::string(285, 'd');
  EXPECT_EQ(LongPathName(unc), "\\\\?\\UNC\\server\\share\\" + std::string(285, 'd'));
  // Counted in UTF-16 units, not bytes: 200 kanji are 600 bytes but 200 units.
  std::string kanji;
  for (int i = 0; i < 200; ++i) kanji += "写";
  EXPECT_EQ(LongPathName(kanji), kanji);
}

TEST(FileExtensionOf, TakesTheTextFromTheLastDotOfTheName) {
  // Only a dot after the last separator counts, and one that opens the name does not start an
  // extension: ".jpg" has none, but in "..jpg" the second dot does. A closing dot is itself the
  // extension. "C:file.crw" and "a:b.raf" show that a colon does not disturb the search.
  const struct {
    const char* path;
    const char* want;
  } cases[] = {
      {"C:\\pics\\IMG_0001.JPG", ".JPG"},
      {"C:\\pics\\.jpg", ""},
      {"C:\\pics\\..jpg", ".jpg"},
      {"C:\\pics\\archive.tar.gz", ".gz"},
      {"C:\\pics\\name.", "."},
      {"C:\\pics.d\\file", ""},
      {"/home/u/pics.d/file", ""},
      {"/home/u/DSC_0001.nef", ".nef"},
      {"C:file.crw", ".crw"},
      {"/home/u/a:b.raf", ".raf"},
      {"photo.jpeg.bak", ".bak"},
      {"", ""},
      {"/home/u/", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(FileExtensionOf(c.path), c.want) << c.path;
}

TEST(MatchExtensionList, MatchesWholeEntriesIgnoringCase) {
  // Entries are separated by dots, and the leading dot may be absent from the extension or from
  // the list. A match must begin and end at entry borders, so ".jp" is not found in ".jpg" nor
  // ".peg" in ".jpeg". Both wildcard forms accept an extension that has text, but not "" or ".".
  const struct {
    const char* ext;
    const char* list;
    bool want;
  } cases[] = {
      {".JPG", ".jpg.jpeg.jpe", true},
      {".jp", ".jpg.jpeg.jpe", false},
      {".peg", ".jpg.jpeg.jpe", false},
      {"jpg", ".jpg.jpeg.jpe", true},
      {".raw", ".rw2.raw", true},
      {".rw", ".rw2.raw", false},
      {".xyz", "*", true},
      {".xyz", ".*", true},
      {"", "*", false},
      {".", "*", false},
      {".", ".jpg", false},
      {".jpg", "", false},
      {".jpeg", "jpg.jpeg", true},
      {".nrw", ".nef.nrw", true},
      {".tar.GZ", ".zip.tar.gz", true},  // consecutive entries
      {".gz.", ".tar.gz", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MatchExtensionList(c.ext, c.list), c.want) << c.ext << " in " << c.list;
  }
  // Texts too long to compare in place give the same answers.
  const std::string longList = std::string(100, 'x') + ".jpg";
  EXPECT_TRUE(MatchExtensionList(".JPG", longList));
  // The first entry has exactly 100 letters, so 100 match it in either case and 101 do not.
  EXPECT_TRUE(MatchExtensionList("." + std::string(100, 'X'), longList));
  EXPECT_FALSE(MatchExtensionList("." + std::string(101, 'x'), longList));
}

TEST(PathExists, FollowsLinksAndReportsAttributes) {
  namespace fs = std::filesystem;
  const test_files::TempDir scratch;
  const fs::path dir = scratch.path();
  std::ofstream(dir / "a.jpg") << "x";
  std::ofstream(dir / ".hidden") << "x";
  // The target is relative to the directory of the link, not to the working directory of the test.
  fs::create_symlink("a.jpg", dir / "link.jpg");
  fs::create_symlink("missing.jpg", dir / "dangling.jpg");

  EXPECT_FALSE(PathExists(""));
  EXPECT_TRUE(PathExists(dir.string()));
  EXPECT_TRUE(PathExists((dir / "a.jpg").string()));
  EXPECT_TRUE(PathExists((dir / "link.jpg").string()));  // a relative target
  EXPECT_FALSE(PathExists((dir / "dangling.jpg").string()));
  EXPECT_EQ(PathAttributes((dir / "nothing").string()), -1);

  EXPECT_EQ(PathAttributes(dir.string()) & kAttrDirectory, kAttrDirectory);
  // Compared whole, unlike the masked checks around it: a plain writable file has the normal
  // attribute and no other.
  EXPECT_EQ(PathAttributes((dir / "a.jpg").string()), kAttrNormal);
  EXPECT_EQ(PathAttributes((dir / ".hidden").string()) & kAttrHidden, kAttrHidden);
  // Must follow the check for kAttrNormal above, since it takes the write bits from the same file.
  // The result is read through the link, so it is the target's mode that counts.
  chmod((dir / "a.jpg").c_str(), 0444);
  EXPECT_EQ(PathAttributes((dir / "link.jpg").string()), kAttrReadOnly);
}

TEST(ExecutableSiblingPathTest, ReplacesOrAppendsTheExtension) {
  const std::string log = ExecutableSiblingPath(".LOG");
  // Holds only while the test executable is called support_tests, as the name is taken from the
  // running program.
  EXPECT_TRUE(log.ends_with("/support_tests.LOG")) << log;
  EXPECT_EQ(log.front(), '/');
}

TEST(XdgBaseDirectoryTest, VariableOrHomeDefault) {
  // The closing slash must not be doubled in the defaults built from it.
  const ScopedEnv home("HOME", "/home/u/");
  {
    const ScopedEnv config("XDG_CONFIG_HOME", nullptr);
    const ScopedEnv state("XDG_STATE_HOME", nullptr);
    const ScopedEnv cache("XDG_CACHE_HOME", nullptr);
    EXPECT_EQ(XdgBaseDirectory(XdgBase::kConfig), "/home/u/.config");
    EXPECT_EQ(XdgBaseDirectory(XdgBase::kState), "/home/u/.local/state");
    EXPECT_EQ(XdgBaseDirectory(XdgBase::kCache), "/home/u/.cache");
  }
  {
    // Closing slashes are removed here too, so callers can append "/name" to each result.
    const ScopedEnv config("XDG_CONFIG_HOME", "/cfg/");
    const ScopedEnv state("XDG_STATE_HOME", "/st");
    const ScopedEnv cache("XDG_CACHE_HOME", "/ca/");
    EXPECT_EQ(XdgBaseDirectory(XdgBase::kConfig), "/cfg");
    EXPECT_EQ(XdgBaseDirectory(XdgBase::kState), "/st");
    EXPECT_EQ(XdgBaseDirectory(XdgBase::kCache), "/ca");
  }
  // Relative and empty values are ignored.
  const ScopedEnv config("XDG_CONFIG_HOME", "relative/dir");
  const ScopedEnv state("XDG_STATE_HOME", "");
  EXPECT_EQ(XdgBaseDirectory(XdgBase::kConfig), "/home/u/.config");
  EXPECT_EQ(XdgBaseDirectory(XdgBase::kState), "/home/u/.local/state");
}

TEST(ProgramFilePathTest, BesideAWritableExecutableElsePerUser) {
  const test_files::TempDir portable;
  const ScopedEnv config("XDG_CONFIG_HOME", "/home/u/.config");
  const ScopedEnv state("XDG_STATE_HOME", "/home/u/state");
  // A portable copy or a build tree: exactly the sibling of the executable.
  EXPECT_EQ(ProgramFilePath(portable.path() + "/dorvane", ".INI", XdgBase::kConfig),
            portable.path() + "/dorvane.INI");
  // An existing extension is replaced: "dorvane.bin" gives "dorvane.LOG", not "dorvane.bin.LOG".
  EXPECT_EQ(ProgramFilePath(portable.path() + "/dorvane.bin", ".LOG", XdgBase::kState),
            portable.path() + "/dorvane.LOG");
  // Installed: the same names under the user's directories, also for root.
  EXPECT_EQ(ProgramFilePath("/usr/bin/dorvane", ".INI", XdgBase::kConfig),
            "/home/u/.config/dorvane/dorvane.INI");
  EXPECT_EQ(ProgramFilePath("/usr/local/bin/dorvane", ".LOG", XdgBase::kState),
            "/home/u/state/dorvane/dorvane.LOG");
  EXPECT_FALSE(IsPortableProgramDirectory("/usr/bin/"));
}

TEST(ProgramFilePathTest, ReadOnlyDirectoryIsNotPortable) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes to a read-only directory; run as a user";
  const test_files::TempDir dir;
  const ScopedEnv config("XDG_CONFIG_HOME", "/home/u/.config");
  chmod(dir.path().c_str(), 0555);
  EXPECT_EQ(ProgramFilePath(dir.path() + "/dorvane", ".INI", XdgBase::kConfig),
            "/home/u/.config/dorvane/dorvane.INI");
  // With the write bit back the same directory counts as portable, so the earlier answer must not
  // be remembered for it.
  chmod(dir.path().c_str(), 0755);
  EXPECT_EQ(ProgramFilePath(dir.path() + "/dorvane", ".INI", XdgBase::kConfig),
            dir.path() + "/dorvane.INI");
}

TEST(MakeDirectoriesTest, MakesMissingParentsPrivately) {
  const test_files::TempDir dir;
  const std::string deep = dir.path() + "/a/b/c";
  EXPECT_EQ(MakeDirectories(deep), 0);
  struct stat st;
  // An assertion, because the mode below is meaningless if stat did not fill the structure.
  ASSERT_EQ(stat(deep.c_str(), &st), 0);
  // Owner access only, whatever wider access the usual umask would leave.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(MakeDirectories(deep), 0);  // already there
  const std::string file = dir.path() + "/f";
  std::ofstream(file) << "x";
  // A regular file in the middle of the path is reported through the returned errno value, and
  // success is 0.
  EXPECT_EQ(MakeDirectories(file + "/sub"), ENOTDIR);
}

}  // namespace
}  // namespace dorvane
