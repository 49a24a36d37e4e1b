// Small helpers the tests share: scratch files, file contents, the sample
// corpus and times.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "corpus.h"
#include "exif_jpeg.h"

// The first statement of a test that reads the sample corpus: skips the test
// when there is none. The test's name must hold "Corpus" (see corpus.h).
#define DORVANE_REQUIRE_CORPUS() \
  if (!::dorvane::test_files::HasCorpus()) GTEST_SKIP() << ::dorvane::test_files::kNoCorpus

namespace dorvane::test_files {

// A scratch file holding `bytes`, removed when it goes.
class BytesFile {
 public:
  explicit BytesFile(const std::vector<unsigned char>& bytes) {
    char name[] = "/tmp/dorvane-test-XXXXXX";
    const int fd = mkstemp(name);
    path_ = name;
    if (!bytes.empty()) {
      EXPECT_EQ(write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }
    close(fd);
  }
  ~BytesFile() { std::remove(path_.c_str()); }
  BytesFile(const BytesFile&) = delete;
  BytesFile& operator=(const BytesFile&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// A scratch directory, removed with everything in it when it goes.
class TempDir {
 public:
  TempDir() {
    char name[] = "/tmp/dorvane-test-XXXXXX";
    const char* made = mkdtemp(name);
    EXPECT_NE(made, nullptr);
    path_ = made != nullptr ? made : "";
  }
  ~TempDir() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// The whole content of a file; empty when it cannot be read.
inline std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The lines of a text file, without their line ends.
inline std::vector<std::string> ReadLines(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The golden tag dumps of the corpus files.
inline std::string GoldenDir() { return std::string(DORVANE_TESTS_DIR) + "/golden"; }

// Seconds since the epoch of a UTC calendar time.
inline time_t Utc(int year, int month, int day, int hour, int minute, int second) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  return timegm(&tm);
}

}  // namespace dorvane::test_files
