// The reader over the real sample corpus: every file's whole tag dump, or
// its rejection, is kept under tests/golden/ (regenerate.sh rewrites them),
// and every shooting date the reader finds must be the reference date.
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
#include "test_files.h"

namespace dorvane {
namespace {

namespace fs = std::filesystem;
using test_files::CorpusDir;
using test_files::GoldenDir;
using test_files::ReadAll;
using test_files::ReadLines;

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
  ASSERT_FALSE(golden.empty()) << "no golden dump for " << file.name
                               << "; run tests/golden/regenerate.sh";

  TagList tags;
  const bool ok = ReadImageTags(CorpusDir() + "/" + file.name, tags);
  if (golden[0].starts_with("rejected: ")) {
    const std::string rule = golden[0].substr(10);
    EXPECT_FALSE(rule.empty() || rule.starts_with("TODO"))
        << "the rule that rejects it is not named";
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

}  // namespace
}  // namespace dorvane
