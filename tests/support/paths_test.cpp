#include "support/paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace dorvane {
namespace {

TEST(LongPathName, AddsThePrefixFrom260Characters) {
  const std::string p259 = "C:\\" + std::string(256, 'a');
  EXPECT_EQ(LongPathName(p259), p259);
  const std::string p260 = p259 + "b";
  EXPECT_EQ(LongPathName(p260), "\\\\?\\" + p260);
  const std::string unc = "\\\\server\\share\\" + std::string(285, 'd');
  EXPECT_EQ(LongPathName(unc), "\\\\?\\UNC\\server\\share\\" + std::string(285, 'd'));
  // Counted in UTF-16 units, not bytes: 200 kanji are 600 bytes but 200 units.
  std::string kanji;
  for (int i = 0; i < 200; ++i) kanji += "写";
  EXPECT_EQ(LongPathName(kanji), kanji);
}

TEST(FileExtensionOf, TakesTheTextFromTheLastDotOfTheName) {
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
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MatchExtensionList(c.ext, c.list), c.want) << c.ext << " in " << c.list;
  }
}

TEST(PathExists, FollowsLinksAndReportsAttributes) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("dorvane-path-" + std::to_string(getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::ofstream(dir / "a.jpg") << "x";
  std::ofstream(dir / ".hidden") << "x";
  fs::create_symlink("a.jpg", dir / "link.jpg");
  fs::create_symlink("missing.jpg", dir / "dangling.jpg");

  EXPECT_FALSE(PathExists(""));
  EXPECT_TRUE(PathExists(dir.string()));
  EXPECT_TRUE(PathExists((dir / "a.jpg").string()));
  EXPECT_TRUE(PathExists((dir / "link.jpg").string()));  // a relative target
  EXPECT_FALSE(PathExists((dir / "dangling.jpg").string()));
  EXPECT_EQ(PathAttributes((dir / "nothing").string()), -1);

  EXPECT_EQ(PathAttributes(dir.string()) & kAttrDirectory, kAttrDirectory);
  EXPECT_EQ(PathAttributes((dir / "a.jpg").string()), kAttrNormal);
  EXPECT_EQ(PathAttributes((dir / ".hidden").string()) & kAttrHidden, kAttrHidden);
  chmod((dir / "a.jpg").c_str(), 0444);
  EXPECT_EQ(PathAttributes((dir / "link.jpg").string()), kAttrReadOnly);
  fs::remove_all(dir);
}

TEST(ExecutableSiblingPathTest, ReplacesOrAppendsTheExtension) {
  const std::string log = ExecutableSiblingPath(".LOG");
  EXPECT_TRUE(log.ends_with("/support_tests.LOG")) << log;
  EXPECT_EQ(log.front(), '/');
}

}  // namespace
}  // namespace dorvane
