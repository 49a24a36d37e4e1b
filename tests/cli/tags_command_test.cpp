// The `dorvane-cli tags` command, whose output the golden dumps are.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "test_files.h"

namespace dorvane {
namespace {

namespace fs = std::filesystem;
using test_files::CorpusDir;
using test_files::GoldenDir;
using test_files::ReadAll;

using CliRun = test_files::CommandRun;

// dorvane-cli tags ARGUMENTS.
CliRun RunTags(const std::string& arguments) {
  return test_files::RunCommand(std::string("'") + DORVANE_CLI_PATH + "' tags " + arguments);
}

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
  EXPECT_EQ(run.out, "== " + canon + "\n" + ReadAll(GoldenDir() + "/peers/Canon.jpg.txt") +
                         "== " + crw + "\n" + ReadAll(GoldenDir() + "/peers/CanonRaw.crw.txt"));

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
  const CliRun strict = RunTags("--strict '" + movie + "'");
  EXPECT_EQ(strict.exitCode, 1);
  EXPECT_EQ(strict.out, "");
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
  const CliRun help = RunTags("--help");
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_TRUE(help.out.starts_with("usage: dorvane-cli tags [--strict] [--] FILE...\n"));
}

}  // namespace
}  // namespace dorvane
