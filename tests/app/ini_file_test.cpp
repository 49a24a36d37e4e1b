/*
 * Exercises IniFile and ParseIniInteger on a real file in a scratch directory. A test puts a text
 * there or leaves the file out, reads it through the typed getters or writes through the object,
 * and compares the values or the bytes on disk. Together they fix three rules: names match without
 * regard to letter case, a value that does not parse gives the caller's default, and a write
 * leaves unrelated lines alone.
 */
#include "app/ini_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>

#include "test_files.h"

namespace dorvane {
namespace {

class IniFileTest : public ::testing::Test {
 protected:
  void Put(const std::string& text) { scratch_.Write("Dorvane.INI", text); }
  std::string Get() const { return test_files::ReadAll(path_); }

  // Declared before path_, which is built from it: members are initialized in the order they are
  // declared.
  test_files::TempDir scratch_;
  const std::string path_ = scratch_.path() + "/Dorvane.INI";
};

TEST_F(IniFileTest, MissingFileGivesDefaults) {
  const IniFile ini(path_);
  EXPECT_EQ(ini.ReadInteger("General", "WinLeft", 100), 100);
  EXPECT_EQ(ini.ReadString("Option", "FileExt", ".jpg"), ".jpg");
  EXPECT_FALSE(ini.ReadBool("General", "OptSubDir", false));
  EXPECT_TRUE(ini.ReadBool("General", "OptSubDir", true));
}

TEST_F(IniFileTest, ReadsValuesOfEachType) {
  // CRLF and plain LF line ends, blanks around a key and its value, and a section name in lower
  // case must all be accepted.
  Put("; comment\r\n[General]\r\nWinLeft=-12\r\n WinTop = 0x20 \r\nImgSrcDir=/tmp/a b/\r\n"
      "OptSubDir=5\r\nOptLog=yes\r\nWinWidth=12abc\r\nWinHeight=$10\r\n"
      "[option]\nfileext=.jpg.JPEG\n");
  const IniFile ini(path_);
  EXPECT_EQ(ini.ReadInteger("General", "WinLeft", 100), -12);
  // 0x20 is 2 * 16 = 32; the "$10" below is hexadecimal too and gives 16.
  EXPECT_EQ(ini.ReadInteger("General", "WinTop", 100), 32);
  EXPECT_EQ(ini.ReadInteger("General", "WinWidth", 400), 400);  // not an integer
  EXPECT_EQ(ini.ReadInteger("General", "WinHeight", 400), 16);
  EXPECT_EQ(ini.ReadString("General", "ImgSrcDir", ""), "/tmp/a b/");
  EXPECT_TRUE(ini.ReadBool("General", "OptSubDir", false));  // non-zero integer
  EXPECT_FALSE(ini.ReadBool("General", "OptLog", false));    // not an integer: default
  EXPECT_TRUE(ini.ReadBool("General", "OptLog", true));
  EXPECT_EQ(ini.ReadString("Option", "FileExt", ".jpg"), ".jpg.JPEG");  // names ignore case
  EXPECT_EQ(ini.ReadString("Option", "WinLeft", "none"), "none");       // other section
}

TEST_F(IniFileTest, IntegerTexts) {
  struct Case {
    const char* text;
    bool ok;
    int value;
  };
  // The range is that of a 32-bit int: 2147483647 passes, one more is refused rather than wrapped.
  // The least value is written as a subtraction because 2147483648 does not fit an int before the
  // minus sign applies.
  const Case cases[] = {
      {"0", true, 0},
      {"1", true, 1},
      {"-1", true, -1},
      {"+7", true, 7},
      {"2147483647", true, 2147483647},
      {"-2147483648", true, -2147483647 - 1},
      {"2147483648", false, 0},
      {"", false, 0},
      {"-", false, 0},
      {"yes", false, 0},
      {"1.5", false, 0},
      {"$ff", true, 255},
      {"0x", false, 0},
      {"99999999999999999999", false, 0},
  };
  for (const Case& c : cases) {
    int value = 12345;
    EXPECT_EQ(ParseIniInteger(c.text, value), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
}

TEST_F(IniFileTest, WritesNewKeysInOrderOfWriting) {
  IniFile ini(path_);
  EXPECT_TRUE(ini.WriteInteger("General", "WinLeft", 100));
  ini.WriteInteger("General", "WinTop", -5);
  ini.WriteString("General", "ImgSrcDir", "/photos/");
  ini.WriteBool("General", "OptSubDir", true);
  ini.WriteBool("General", "OptLog", false);
  ini.WriteString("Option", "FileExt", ".jpg");
  // A section header appears with the first key written to it, and booleans are stored as 1 and 0.
  EXPECT_EQ(Get(),
            "[General]\nWinLeft=100\nWinTop=-5\nImgSrcDir=/photos/\nOptSubDir=1\nOptLog=0\n"
            "[Option]\nFileExt=.jpg\n");
}

TEST_F(IniFileTest, UpdatesInPlaceAndKeepsUnknownLines) {
  Put("; kept comment\n[Option]\nFileExt=.png\nOther=x\n\n[General]\nWinTop=3\nMine=keep\n\n"
      "[Extra]\nA=1\n");
  IniFile ini(path_);
  ini.WriteInteger("General", "WinLeft", 7);  // new key: after the last key of its section
  ini.WriteInteger("general", "WINTOP", 9);   // existing key: replaced where it stands
  ini.WriteString("Option", "FileExt", ".jpg");
  // The replaced line takes the caller's spelling, WINTOP, while the header keeps its own. WinLeft
  // lands before the blank line that closes its section.
  EXPECT_EQ(Get(),
            "; kept comment\n[Option]\nFileExt=.jpg\nOther=x\n\n[General]\nWINTOP=9\nMine=keep\n"
            "WinLeft=7\n\n[Extra]\nA=1\n");
  EXPECT_EQ(ini.ReadInteger("General", "WinTop", 0), 9);
}

TEST_F(IniFileTest, ManyValuesInOneWriteAndAFailedWriteKeepsTheOldFile) {
  Put("; kept\n[General]\nWinTop=3\n");
  IniFile ini(path_);
  // The result counts as true on failure, so false means the write went through. The child below
  // likewise exits with 0 exactly when its write failed.
  EXPECT_FALSE(ini.WriteValues(
      {{"General", "WinLeft", "7"}, {"General", "WinTop", "9"}, {"Option", "FileExt", ".jpg"}}));
  const std::string written = "; kept\n[General]\nWinTop=9\nWinLeft=7\n[Option]\nFileExt=.jpg\n";
  EXPECT_EQ(Get(), written);

  // The disk fills up in the middle of the write (a file size limit stands in
  // for it, in a child so that the limit stays there): the old file stays.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Writing past the size limit raises SIGXFSZ, which would kill the child; once ignored, the
    // write fails with an error that WriteValues can report.
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{8, 8};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(3);
    _exit(ini.WriteValues({{"General", "ImgSrcDir", std::string(100, 'd')}}) ? 0 : 4);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  EXPECT_EQ(Get(), written);
  // The INI file is the only entry: a temporary file left by the failed write would make it two.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(scratch_.path()), {}), 1);
}

TEST_F(IniFileTest, UnwritableFileIsReportedToTheCaller) {
  IniFile ini(scratch_.path() + "/missing-dir/x.INI");
  EXPECT_FALSE(ini.WriteInteger("General", "WinLeft", 1));
  // The value that could not be written is not kept in memory either.
  EXPECT_EQ(ini.ReadInteger("General", "WinLeft", 100), 100);
}

}  // namespace
}  // namespace dorvane
