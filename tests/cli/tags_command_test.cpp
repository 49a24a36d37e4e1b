// The `dorvane-cli tags` command, whose output the golden dumps are.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "test_files.h"

namespace dorvane {
namespace {

namespace fs = std::filesystem;
using test_files::CorpusDir;
using test_files::GoldenDir;
using test_files::ReadAll;

using CliRun = test_files::CommandRun;

// dorvane-cli tags ARGUMENTS, after `runner` ("setpriv ..." to run it as
// another user).
CliRun RunTags(const std::string& arguments, const std::string& runner = "") {
  // The runner goes straight in front of the quoted program path, so a non-empty one must end with
  // a space, as the setpriv case below does.
  return test_files::RunCommand(runner + "'" + DORVANE_CLI_PATH + "' tags " + arguments);
}

// Single quotes keep spaces and newlines in a path as one shell argument. The path itself must not
// hold a single quote, which would end the quoting early.
std::string Quoted(const std::string& path) { return "'" + path + "'"; }

TEST(TagsCommand, PrintsOneCorpusFileAsItsGoldenDump) {
  DORVANE_REQUIRE_CORPUS();
  const CliRun run = RunTags(Quoted(CorpusDir() + "/peers/Canon.jpg"));
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out, ReadAll(GoldenDir() + "/peers/Canon.jpg.txt"));
  EXPECT_EQ(run.err, "");
}

TEST(TagsCommand, ARejectedCorpusFileIsNamedOnStderrAndExitsWith1) {
  DORVANE_REQUIRE_CORPUS();
  const std::string path = CorpusDir() + "/peers/AFCP.jpg";
  const CliRun run = RunTags(Quoted(path));
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "dorvane-cli tags: " + path + ": no metadata could be read\n");
}

TEST(TagsCommand, SeveralCorpusFilesEachUnderAHeader) {
  DORVANE_REQUIRE_CORPUS();
  const std::string canon = CorpusDir() + "/peers/Canon.jpg";
  const std::string afcp = CorpusDir() + "/peers/AFCP.jpg";
  const std::string crw = CorpusDir() + "/peers/CanonRaw.crw";
  CliRun run = RunTags(Quoted(canon) + " " + Quoted(crw));
  EXPECT_EQ(run.exitCode, 0);
  // With more than one file each dump gets a "== path" line above it; the single-file test expects
  // none.
  EXPECT_EQ(run.out, "== " + canon + "\n" + ReadAll(GoldenDir() + "/peers/Canon.jpg.txt") +
                         "== " + crw + "\n" + ReadAll(GoldenDir() + "/peers/CanonRaw.crw.txt"));

  // A rejected file does not stop the run: its header stands with nothing below it, the next file
  // is still dumped, and the exit code is 1 although one file was read.
  run = RunTags(Quoted(afcp) + " " + Quoted(canon));
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out,
            "== " + afcp + "\n== " + canon + "\n" + ReadAll(GoldenDir() + "/peers/Canon.jpg.txt"));
  EXPECT_EQ(run.err, "dorvane-cli tags: " + afcp + ": no metadata could be read\n");
}

TEST(TagsCommand, CorpusMovieIsReadWideAndRejectedWithStrict) {
  DORVANE_REQUIRE_CORPUS();
  const std::string movie = CorpusDir() + "/wide/keys-offset.mov";
  const CliRun wide = RunTags("'" + movie + "'");
  EXPECT_EQ(wide.exitCode, 0);
  // TZ is not set by the test: compare everything but the local date line.
  EXPECT_TRUE(
      wide.out.starts_with("MOV:CreateDate=2022-03-04T23:09:11Z\n"
                           "MOV:ModifyDate=2022-03-04T23:09:11Z\n"
                           "MOV:Duration=1.000\n"
                           "MOV:CreationDate=2022-03-05T08:09:10+0900\n36867="))
      << wide.out;
  // The same movie that was just read with exit code 0 must now give no output at all, so the
  // option alone makes the difference.
  const CliRun strict = RunTags("--strict '" + movie + "'");
  EXPECT_EQ(strict.exitCode, 1);
  EXPECT_EQ(strict.out, "");
}

// A little-endian TIFF whose IFD0 holds the given ASCII entries, each value
// stored after the IFD.
std::string TiffWithAsciiEntries(const std::vector<std::pair<int, std::string>>& entries) {
  const auto u16 = [](std::string& out, unsigned v) {
    out += static_cast<char>(v & 0xFF);
    out += static_cast<char>(v >> 8);
  };
  const auto u32 = [&u16](std::string& out, unsigned v) {
    u16(out, v & 0xFFFF);
    u16(out, v >> 16);
  };
  std::string file = "II*";
  // Added separately because a string literal assigned to std::string ends at its first NUL. The
  // four bytes are the byte order "II" and the number 42.
  file += '\0';
  u32(file, 8);
  std::string values;
  // Offsets count from the start of the file: 8 header bytes, a 2-byte entry count, 12 bytes for
  // each entry and a 4-byte next-IFD offset. Three entries put the first value at 8 + 2 + 36 + 4 =
  // 50.
  const unsigned valuesAt = 8 + 2 + 12 * static_cast<unsigned>(entries.size()) + 4;
  u16(file, static_cast<unsigned>(entries.size()));
  for (const auto& [tag, text] : entries) {
    u16(file, static_cast<unsigned>(tag));
    u16(file, 2);  // ASCII
    // The count includes the closing NUL. TIFF keeps values of up to four bytes inside the entry,
    // so texts passed here need at least four characters for an offset to be right.
    u32(file, static_cast<unsigned>(text.size() + 1));
    // Taken before the text is appended, so it points at this text's first byte. A first text of
    // 35 characters and its NUL put the second at 50 + 36 = 86.
    u32(file, valuesAt + static_cast<unsigned>(values.size()));
    values += text;
    values += '\0';
  }
  // A next-IFD offset of zero ends the chain.
  u32(file, 0);
  return file + values;
}

TEST(TagsCommand, ValuesCannotForgeLinesOrDriveTheTerminal) {
  const test_files::TempDir dir;
  const std::string path = dir.path() + "/forged.tif";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the command opens it.
  std::ofstream(path, std::ios::binary)
      << TiffWithAsciiEntries({{271, "Canon\n36867=1999/01/01 00:00:00\x1b[2J"},
                               {36867, "2023:01:15 10:20:30\n271=Forged"},
                               {272, "back\\slash\ttab"}});
  const CliRun run = RunTags(Quoted(path));
  EXPECT_EQ(run.exitCode, 0) << run.err;
  // Each entry must stay on one line, in the order of the file. Backslashes are doubled so that a
  // real newline, shown as \n, differs from a backslash and an n in the text.
  EXPECT_EQ(run.out,
            "271=Canon\\n36867=1999/01/01 00:00:00\\x1B[2J\n"
            "36867=2023:01:15 10:20:30\\n271=Forged\n"
            "272=back\\\\slash\\ttab\n");
}

TEST(TagsCommand, AFileThatCannotBeReadIsNamedWithTheReason) {
  const test_files::TempDir dir;
  const std::string locked = dir.path() + "/locked.jpg";
  std::ofstream(locked) << "x";
  ASSERT_EQ(chmod(locked.c_str(), 0), 0);
  // Lets the other user pass through the directory, so that the refusal comes from the locked
  // file's own mode.
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  const std::string empty = dir.path() + "/empty.jpg";
  std::ofstream(empty) << "";
  const std::string newline = dir.path() + "/new\nline.jpg";
  struct Case {
    std::string runner, path, message;
  };
  std::vector<Case> cases = {
      {"", dir.path() + "/missing.jpg", "No such file or directory"},
      {"", dir.path(), "Is a directory"},
      {"", empty, "no metadata could be read"},
      {"", newline, "No such file or directory"},
  };
  // Root ignores mode 0, so the case needs a switch to an unprivileged user. The trial run checks
  // that setpriv works and that this user may execute the program; otherwise the failure would not
  // be about the file.
  if (geteuid() == 0 &&
      std::system(("setpriv --reuid=65534 --regid=65534 --clear-groups test -x '" +
                   std::string(DORVANE_CLI_PATH) + "' 2>/dev/null")
                      .c_str()) == 0) {
    cases.push_back(
        {"setpriv --reuid=65534 --regid=65534 --clear-groups ", locked, "Permission denied"});
  } else {
    std::printf("[  NOTE    ] permission case skipped: needs root and setpriv\n");
  }
  for (const Case& c : cases) {
    const CliRun run = RunTags(Quoted(c.path), c.runner);
    EXPECT_EQ(run.exitCode, 1) << c.path;
    EXPECT_EQ(run.out, "") << c.path;
    std::string shown = c.path;
    // The message must stay on one line too, so the newline in the path is expected as a backslash
    // and an n. One replacement is enough for the single newline used here.
    if (const std::size_t at = shown.find('\n'); at != std::string::npos)
      shown.replace(at, 1, "\\n");
    EXPECT_EQ(run.err, "dorvane-cli tags: " + shown + ": " + c.message + "\n");
  }
}

TEST(TagsCommand, ArgumentErrorsExitWith2) {
  const struct {
    std::string arguments;
    std::string message;
  } cases[] = {
      {"", "dorvane-cli tags: no FILE given\n"},
      {"--", "dorvane-cli tags: no FILE given\n"},
      {"--verbose x.jpg", "dorvane-cli tags: unknown option '--verbose'\n"},
      {"-x x.jpg", "dorvane-cli tags: unknown option '-x'\n"},
  };
  for (const auto& c : cases) {
    const CliRun run = RunTags(c.arguments);
    EXPECT_EQ(run.exitCode, 2) << c.arguments;
    EXPECT_EQ(run.out, "") << c.arguments;
    EXPECT_EQ(run.err, c.message + "Run 'dorvane-cli tags --help' for the options.\n")
        << c.arguments;
  }
  // Help that was asked for is a success on stdout, unlike the argument errors, which leave stdout
  // empty.
  const CliRun help = RunTags("--help");
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_TRUE(help.out.starts_with("usage: dorvane-cli tags [--strict] [--] FILE...\n"));
}

}  // namespace
}  // namespace dorvane
