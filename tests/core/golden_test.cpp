// The reader over the real sample corpus: every file's whole tag dump, or
// its rejection, is kept under tests/golden/ (regenerate.sh rewrites them),
// and every shooting date the reader finds must be the reference date.
// Also the `dorvane-cli tags` command, whose output the golden files are.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "metadata/reader.h"
#include "metadata/tag_list.h"

namespace dorvane {
namespace {

namespace fs = std::filesystem;

std::string CorpusDir() {
  const char* dir = std::getenv("DORVANE_CORPUS_DIR");
  return dir != nullptr && *dir != '\0' ? dir : DORVANE_CORPUS_DIR;
}
std::string GoldenDir() { return std::string(DORVANE_TESTS_DIR) + "/golden"; }

std::vector<std::string> ReadLines(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

struct CorpusFile {
  std::string name;       // relative to the corpus, "peers/Canon.jpg"
  std::string reference;  // "2003:12:04 06:46:52", or "-" for none
};

// The files listed in reference-dates.tsv, in its order.
std::vector<CorpusFile> CorpusFiles() {
  std::vector<CorpusFile> files;
  const std::vector<std::string> lines = ReadLines(CorpusDir() + "/reference-dates.tsv");
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::size_t tab = lines[i].find('\t');
    if (tab == std::string::npos) continue;
    files.push_back({lines[i].substr(0, tab), lines[i].substr(tab + 1)});
  }
  return files;
}

// The reference date in the reader's form: "/" between the date fields.
std::string Slashed(std::string date) {
  if (date.size() == 19) date[4] = date[7] = '/';
  return date;
}

class Golden : public ::testing::TestWithParam<CorpusFile> {};

TEST_P(Golden, ReaderOutputMatchesTheGoldenDump) {
  const CorpusFile& file = GetParam();
  const std::vector<std::string> golden = ReadLines(GoldenDir() + "/" + file.name + ".txt");
  ASSERT_FALSE(golden.empty()) << "no golden dump for " << file.name << "; run tests/golden/regenerate.sh";

  TagList tags;
  const bool ok = ReadImageTags(CorpusDir() + "/" + file.name, tags);
  if (golden[0].starts_with("rejected: ")) {
    const std::string rule = golden[0].substr(10);
    EXPECT_FALSE(rule.empty() || rule.starts_with("TODO")) << "the rule that rejects it is not named";
    EXPECT_EQ(golden.size(), 1u);
    EXPECT_FALSE(ok) << "the golden file says: " << golden[0];
    EXPECT_EQ(tags.Count(), 0);
    return;
  }
  EXPECT_TRUE(ok);
  EXPECT_EQ(tags.Lines(), golden);

  // Every line with key 36867 carries the date the reference reader finds.
  for (const std::string& line : tags.Lines()) {
    if (!line.starts_with("36867=")) continue;
    EXPECT_NE(file.reference, "-") << "the reference finds no date, the reader finds " << line;
    EXPECT_EQ(line.substr(6), Slashed(file.reference));
  }
}

std::string TestName(const ::testing::TestParamInfo<CorpusFile>& info) {
  std::string name = info.param.name;
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Corpus, Golden, ::testing::ValuesIn(CorpusFiles()), TestName);

TEST(GoldenCorpus, EveryFileHasAReferenceAndAGoldenDump) {
  std::map<std::string, bool> listed;
  for (const CorpusFile& file : CorpusFiles()) listed[file.name] = true;
  ASSERT_FALSE(listed.empty()) << "no corpus at " << CorpusDir();
  std::size_t files = 0;
  for (const char* group : {"peers", "cameras"}) {
    for (const auto& entry : fs::directory_iterator(CorpusDir() + "/" + group)) {
      const std::string name = std::string(group) + "/" + entry.path().filename().string();
      EXPECT_TRUE(listed.count(name)) << name << " is not in reference-dates.tsv";
      EXPECT_TRUE(fs::exists(GoldenDir() + "/" + name + ".txt")) << name << " has no golden dump";
      ++files;
    }
  }
  EXPECT_EQ(files, listed.size());
}

// dorvane-cli tags, run with its stdout and stderr caught in files.
struct CliRun {
  int exitCode;
  std::string out;
  std::string err;
};

CliRun RunTags(const std::string& arguments) {
  char dir[] = "/tmp/dorvane-tags-XXXXXX";
  const std::string base = mkdtemp(dir);
  const std::string command = std::string("'") + DORVANE_CLI_PATH + "' tags " + arguments + " >" +
                              base + "/out 2>" + base + "/err";
  const int status = std::system(command.c_str());
  CliRun run{WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadAll(base + "/out"),
             ReadAll(base + "/err")};
  fs::remove_all(base);
  return run;
}

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

TEST(TagsCommand, PrintsOneFileAsItsGoldenDump) {
  const CliRun run = RunTags(Quoted(CorpusDir() + "/peers/Canon.jpg"));
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out, ReadAll(GoldenDir() + "/peers/Canon.jpg.txt"));
  EXPECT_EQ(run.err, "");
}

TEST(TagsCommand, ARejectedFileIsNamedOnStderrAndExitsWith1) {
  const std::string path = CorpusDir() + "/peers/AFCP.jpg";
  const CliRun run = RunTags(Quoted(path));
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "dorvane-cli tags: " + path + ": no metadata could be read\n");
}

TEST(TagsCommand, SeveralFilesEachUnderAHeader) {
  const std::string canon = CorpusDir() + "/peers/Canon.jpg";
  const std::string afcp = CorpusDir() + "/peers/AFCP.jpg";
  const std::string crw = CorpusDir() + "/peers/CanonRaw.crw";
  CliRun run = RunTags(Quoted(canon) + " " + Quoted(crw));
  EXPECT_EQ(run.exitCode, 0);
  EXPECT_EQ(run.out, "== " + canon + "\n" + ReadAll(GoldenDir() + "/peers/Canon.jpg.txt") +
                         "== " + crw + "\n" + ReadAll(GoldenDir() + "/peers/CanonRaw.crw.txt"));

  run = RunTags(Quoted(afcp) + " " + Quoted(canon));
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "== " + afcp + "\n== " + canon + "\n" +
                         ReadAll(GoldenDir() + "/peers/Canon.jpg.txt"));
  EXPECT_EQ(run.err, "dorvane-cli tags: " + afcp + ": no metadata could be read\n");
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
    EXPECT_EQ(run.err, c.message + "Run 'dorvane-cli tags --help' for the options.\n") << c.arguments;
  }
  const CliRun help = RunTags("--help");
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_TRUE(help.out.starts_with("usage: dorvane-cli tags [--] FILE...\n"));
}

}  // namespace
}  // namespace dorvane
