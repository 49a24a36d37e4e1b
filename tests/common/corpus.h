// Where the sample corpus is, for the GoogleTest and the Qt Test programs
// alike (this header needs neither).
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace dorvane::test_files {

// The sample corpus: $DORVANE_CORPUS (or the older name $DORVANE_CORPUS_DIR),
// else ../shared/corpus beside the clone.
inline std::string CorpusDir() {
  for (const char* name : {"DORVANE_CORPUS", "DORVANE_CORPUS_DIR"}) {
    const char* dir = std::getenv(name);
    if (dir != nullptr && *dir != '\0') return dir;
  }
  return DORVANE_DEFAULT_CORPUS;
}

// Whether the tests that read the corpus can run. A clone has no corpus
// beside it; those tests are then skipped. A corpus named in the environment
// counts as present, so that a wrong name fails them instead.
inline bool HasCorpus() {
  const char* set = std::getenv("DORVANE_CORPUS");
  if (set == nullptr || *set == '\0') set = std::getenv("DORVANE_CORPUS_DIR");
  return (set != nullptr && *set != '\0') || std::filesystem::is_directory(CorpusDir());
}

// Why a corpus test was skipped. Every such test has "Corpus" in its name, so
// that scripts/test.sh can leave them all out with one line.
inline constexpr const char* kNoCorpus =
    "no sample corpus: set DORVANE_CORPUS or put it at ../shared/corpus";

// The date a row of the corpus's sources/reference.tsv expects, in Tokyo
// time, as this program answers it today. The table's row for the Pixel name
// was written when Pixel names were read as the local clock; they are UTC
// (the phone's own clock in UTC), so its 05:06:07 is 14:06:07 in Tokyo.
inline std::string SourcesReferenceExpected(const std::string& file, const std::string& list,
                                            const std::string& expected) {
  if (file == "PXL_20220304_050607123.jpg" && list == "name" && expected == "2022/03/04 05:06:07") {
    return "2022/03/04 14:06:07";
  }
  return expected;
}

}  // namespace dorvane::test_files
