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

}  // namespace dorvane::test_files
