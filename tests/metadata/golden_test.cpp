// The reader over the real sample corpus: every file's whole tag dump, or
// its rejection, is kept under tests/golden/ (regenerate.sh rewrites them),
// and every shooting date the reader finds must be the reference date.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

// The corpus files that have a golden dump, relative to the corpus
// ("peers/Canon.jpg"). The dumps are part of the tree, so the tests are the
// same whether or not the corpus is there.
std::vector<std::string> GoldenFiles() {
  std::vector<std::string> names;
  for (const char* group : {"peers", "cameras"}) {
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(GoldenDir() + "/" + group, ignored)) {
      const std::string name = entry.path().filename().string();
      if (name.ends_with(".txt"))
        names.push_back(std::string(group) + "/" + name.substr(0, name.size() - 4));
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

// reference-dates.tsv: the file relative to the corpus, then the date the
// reference reader finds ("2003:12:04 06:46:52"), or "-" for none.
std::map<std::string, std::string> ReferenceDates() {
  std::map<std::string, std::string> dates;
  const std::vector<std::string> lines = ReadLines(CorpusDir() + "/reference-dates.tsv");
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::size_t tab = lines[i].find('\t');
    if (tab != std::string::npos) dates[lines[i].substr(0, tab)] = lines[i].substr(tab + 1);
  }
  return dates;
}

// The reference date in the reader's form: "/" between the date fields.
std::string Slashed(std::string date) {
  if (date.size() == 19) date[4] = date[7] = '/';
  return date;
}

class Golden : public ::testing::TestWithParam<std::string> {};

TEST_P(Golden, ReaderOutputMatchesTheGoldenDump) {
  DORVANE_REQUIRE_CORPUS();
  const std::string& name = GetParam();
  const std::vector<std::string> golden = ReadLines(GoldenDir() + "/" + name + ".txt");
  ASSERT_FALSE(golden.empty()) << "empty golden dump for " << name
                               << "; run tests/golden/regenerate.sh";
  static const std::map<std::string, std::string> references = ReferenceDates();
  const auto reference = references.find(name);
  ASSERT_NE(reference, references.end()) << name << " is not in reference-dates.tsv";

  TagList tags;
  const bool ok = ReadImageTags(CorpusDir() + "/" + name, tags);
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
    EXPECT_NE(reference->second, "-") << "the reference finds no date, the reader finds " << line;
    EXPECT_EQ(line.substr(6), Slashed(reference->second));
  }
}

std::string TestName(const ::testing::TestParamInfo<std::string>& info) {
  std::string name = info.param;
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

INSTANTIATE_TEST_SUITE_P(Corpus, Golden, ::testing::ValuesIn(GoldenFiles()), TestName);

// The corpus, reference-dates.tsv and the golden dumps list the same files.
TEST(GoldenCorpus, EveryFileHasAReferenceAndAGoldenDump) {
  DORVANE_REQUIRE_CORPUS();
  const std::map<std::string, std::string> references = ReferenceDates();
  ASSERT_FALSE(references.empty()) << "no reference-dates.tsv in " << CorpusDir();
  std::vector<std::string> files;
  for (const char* group : {"peers", "cameras"}) {
    for (const auto& entry : fs::directory_iterator(CorpusDir() + "/" + group)) {
      const std::string name = std::string(group) + "/" + entry.path().filename().string();
      EXPECT_TRUE(references.count(name)) << name << " is not in reference-dates.tsv";
      files.push_back(name);
    }
  }
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files, GoldenFiles()) << "the golden dumps are not those of the corpus files";
  EXPECT_EQ(files.size(), references.size());
}

}  // namespace
}  // namespace dorvane
