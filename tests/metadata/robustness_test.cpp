// Bad input gets a clean answer: truncated and corrupted samples, the inputs
// fuzzing found, and a check that reading never changes a file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iostream>
#include <iterator>
#include <ostream>
#include <string>
#include <vector>

#include "metadata/reader.h"
#include "metadata/tag_list.h"
#include "test_files.h"

namespace dorvane {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;
using test_files::CorpusDir;
using test_files::ReadBytes;

// A scratch copy of a sample under a name with the sample's extension, which
// the tests cut and patch in place.
class ScratchCopy {
 public:
  ScratchCopy(const Bytes& bytes, const std::string& extension)
      : path_(dir_.Write("sample" + extension, bytes)),
        fd_(open(path_.c_str(), O_RDWR | O_CLOEXEC)) {
    EXPECT_GE(fd_, 0) << path_;
  }
  ~ScratchCopy() { close(fd_); }
  ScratchCopy(const ScratchCopy&) = delete;
  ScratchCopy& operator=(const ScratchCopy&) = delete;
  void Truncate(std::size_t size) const { EXPECT_EQ(ftruncate(fd_, off_t(size)), 0); }
  void Patch(std::size_t at, unsigned char byte) const {
    EXPECT_EQ(pwrite(fd_, &byte, 1, off_t(at)), 1);
  }
  const std::string& path() const { return path_; }

 private:
  test_files::TempDir dir_;
  std::string path_;
  int fd_;
};

// A read answers true or false, never crashes, and a false leaves nothing.
// The date-only read the timestamp run uses must give the same answer and
// the same date on every input, damaged ones included.
void ExpectCleanAnswer(const std::string& path, const std::string& what,
                       ReadMode mode = ReadMode::kStrict) {
  TagList tags;
  const bool read = ReadImageTags(path, tags, mode);
  if (!read) {
    EXPECT_EQ(tags.Count(), 0) << what;
  }
  TagList dateTags;
  EXPECT_EQ(ReadShootingDateTags(path, dateTags, mode), read) << what;
  EXPECT_EQ(dateTags.Values("36867"), tags.Values("36867")) << what;
}

// A sample the tests cut and flip: one of the sample corpus, or one of the
// fuzz step's own seeds (fuzz/seeds/, written by fuzz/make_seeds.py), which
// every clone has, so that a clone without the corpus still tries every
// container the reader handles.
struct Sample {
  bool seed;
  std::string name;  // below the corpus ("peers/Canon.jpg") or the seeds
};

void PrintTo(const Sample& sample, std::ostream* out) {
  *out << (sample.seed ? "fuzz/seeds/" : "corpus/") << sample.name;
}

std::string SeedDir() { return std::string(DORVANE_TESTS_DIR) + "/../fuzz/seeds"; }

std::vector<Sample> CorpusSamples(std::initializer_list<const char*> names) {
  std::vector<Sample> samples;
  for (const char* name : names) samples.push_back({false, name});
  return samples;
}

// Every seed, in the order of their names.
std::vector<Sample> SeedSamples() {
  std::vector<Sample> samples;
  for (const auto& entry : fs::directory_iterator(SeedDir())) {
    samples.push_back({true, entry.path().filename().string()});
  }
  std::sort(samples.begin(), samples.end(),
            [](const Sample& a, const Sample& b) { return a.name < b.name; });
  return samples;
}

Bytes SampleBytes(const Sample& sample) {
  return ReadBytes(sample.seed ? SeedDir() + "/" + sample.name : CorpusDir() + "/" + sample.name);
}

// The samples of today's formats are read wide ("wide/" in the corpus,
// "wide-" among the seeds), the others as the strict rules read them.
ReadMode ModeFor(const Sample& sample) {
  return sample.name.starts_with(sample.seed ? "wide-" : "wide/") ? ReadMode::kWide
                                                                  : ReadMode::kStrict;
}

std::string SampleName(const ::testing::TestParamInfo<Sample>& info) {
  std::string name = fs::path(info.param.name).filename().string();
  for (char& c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return name;
}

// One sample of every container the reader handles, one test each.
class TruncatedSample : public ::testing::TestWithParam<Sample> {};

TEST_P(TruncatedSample, EveryPrefixGetsACleanAnswer) {
  if (!GetParam().seed) DORVANE_REQUIRE_CORPUS();
  const std::string sample = GetParam().name;
  const Bytes bytes = SampleBytes(GetParam());
  ASSERT_FALSE(bytes.empty()) << sample;
  ScratchCopy copy(bytes, fs::path(sample).extension().string());
  const ReadMode mode = ModeFor(GetParam());
  TagList tags;
  ASSERT_TRUE(ReadImageTags(copy.path(), tags, mode)) << sample;
  for (std::size_t size = bytes.size(); size-- > 0;) {
    copy.Truncate(size);
    ExpectCleanAnswer(copy.path(), sample + " cut to " + std::to_string(size), mode);
  }
  // Nothing shorter than a TIFF header (or a box header) can be read.
  for (std::size_t size = 0; size < 8; ++size) {
    copy.Truncate(size);
    EXPECT_FALSE(ReadImageTags(copy.path(), tags, mode)) << sample << " cut to " << size;
  }
}

INSTANTIATE_TEST_SUITE_P(Corpus, TruncatedSample,
                         ::testing::ValuesIn(CorpusSamples(
                             {"peers/Canon.jpg", "peers/GPS.jpg", "peers/Nikon.nef",
                              "peers/CanonRaw.cr2", "peers/CanonRaw.crw", "peers/FujiFilm.raf",
                              "peers/SigmaDP2.x3f", "peers/Panasonic.rw2", "peers/DNG.dng",
                              "wide/CanonRaw.cr3", "wide/QuickTime.mov", "wide/app0-app2-app1.jpg",
                              "wide/encoder-layout.avif", "wide/encoder-layout.heic",
                              "wide/exif-chunk.png", "wide/raw-profile.png", "wide/exif-chunk.webp",
                              "wide/keys-offset.mov", "wide/mvhd-v1.mov"})),
                         SampleName);
INSTANTIATE_TEST_SUITE_P(Seeds, TruncatedSample, ::testing::ValuesIn(SeedSamples()), SampleName);

class CorruptedSample : public ::testing::TestWithParam<Sample> {};

TEST_P(CorruptedSample, EverySingleByteFlipGetsACleanAnswer) {
  if (!GetParam().seed) DORVANE_REQUIRE_CORPUS();
  const std::string sample = GetParam().name;
  const Bytes bytes = SampleBytes(GetParam());
  ASSERT_FALSE(bytes.empty()) << sample;
  ScratchCopy copy(bytes, fs::path(sample).extension().string());
  const ReadMode mode = ModeFor(GetParam());
  for (std::size_t at = 0; at < bytes.size(); ++at) {
    copy.Patch(at, static_cast<unsigned char>(bytes[at] ^ 0xFF));
    ExpectCleanAnswer(copy.path(), sample + " flipped at " + std::to_string(at), mode);
    copy.Patch(at, bytes[at]);
  }
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorruptedSample,
                         ::testing::ValuesIn(CorpusSamples(
                             {"peers/Canon.jpg", "peers/Nikon.nef", "peers/CanonRaw.cr2",
                              "peers/CanonRaw.crw", "peers/SigmaDP2.x3f", "wide/app0-com-app1.jpg",
                              "wide/encoder-layout.heic", "wide/encoder-layout.avif",
                              "wide/raw-profile.png", "wide/exif-chunk.webp",
                              "wide/keys-offset.mov", "wide/mvhd-v1.mov"})),
                         SampleName);
INSTANTIATE_TEST_SUITE_P(Seeds, CorruptedSample, ::testing::ValuesIn(SeedSamples()), SampleName);

// Inputs that once broke a read, kept as they were found. Each is read under
// every extension the reader tells apart.
TEST(Robustness, FuzzFoundInputsGetACleanAnswer) {
  const std::string dir = std::string(DORVANE_TESTS_DIR) + "/regress";
  std::size_t inputs = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (!entry.is_regular_file() || entry.path().extension() == ".md") continue;
    const Bytes bytes = ReadBytes(entry.path().string());
    for (const char* extension :
         {".jpg", ".heic", ".nef", ".cr2", ".crw", ".raf", ".x3f", ".rw2", ".orf", ".tif"}) {
      ScratchCopy copy(bytes, extension);
      ExpectCleanAnswer(copy.path(), entry.path().filename().string() + " as " + extension);
    }
    for (const char* extension :
         {".jpg", ".heic", ".avif", ".cr3", ".png", ".webp", ".jxl", ".mov"}) {
      ScratchCopy copy(bytes, extension);
      ExpectCleanAnswer(copy.path(),
                        entry.path().filename().string() + " as " + extension + " wide",
                        ReadMode::kWide);
    }
    ++inputs;
  }
  std::cout << "[          ] " << inputs << " kept inputs read\n";
}

// The answer each kept input must get, read as the kind of file it broke
// ("-": read, with no date). A sanitizer build stops at the fault itself;
// the answer holds in any build.
TEST(Robustness, FuzzFoundInputsGetTheirAnswer) {
  struct Case {
    const char* file;
    ReadMode mode;
    const char* date;
  } cases[] = {
      // A version 1 movie header's creation time with the top bit set (2^63
      // seconds after 1904): no year a date can show.
      {"movie-header-time-top-bit.mov", ReadMode::kWide, "-"},
      // One in the year 2^31 + 1000: the year no longer fits the count from
      // 1900 plus 1900.
      {"movie-header-year-past-int.mov", ReadMode::kWide, "-"},
  };
  for (const Case& c : cases) {
    const std::string path = std::string(DORVANE_TESTS_DIR) + "/regress/" + c.file;
    ASSERT_TRUE(fs::is_regular_file(path)) << path;
    ExpectCleanAnswer(path, c.file, c.mode);
    TagList tags;
    const bool read = ReadImageTags(path, tags, c.mode);
    const std::string date = tags.Values("36867");
    EXPECT_EQ(!read ? "failed" : date.empty() ? "-" : date, c.date) << c.file;
  }
}

// The fuzz step's own seeds (fuzz/make_seeds.py writes them), one per
// container: each must stay a file the reader reads to its shooting date, or
// fuzzing without the corpus would start from inputs the reader turns away
// early. The "wide-" seeds are read wide; the movie's instant is shown in
// local time, so only its presence is checked.
TEST(Robustness, FuzzSeedsAreReadToTheirShootingDate) {
  std::size_t seeds = 0;
  for (const auto& entry : fs::directory_iterator(SeedDir())) {
    const std::string name = entry.path().filename().string();
    const ReadMode mode = name.starts_with("wide-") ? ReadMode::kWide : ReadMode::kStrict;
    TagList tags;
    EXPECT_TRUE(ReadImageTags(entry.path().string(), tags, mode)) << entry.path();
    if (entry.path().extension() == ".mov") {
      EXPECT_EQ(tags.Values("36867").size(), 19u) << entry.path();
    } else {
      EXPECT_EQ(tags.Values("36867"), "2008/05/30 15:56:01") << entry.path();
    }
    ++seeds;
  }
  EXPECT_GE(seeds, 6u);
}

// The reader opens files for reading only: neither the content nor the
// last-write time of any sample changes.
TEST(Robustness, ReadingLeavesEveryCorpusFileAsItWas) {
  DORVANE_REQUIRE_CORPUS();
  std::size_t files = 0;
  for (const auto& entry : fs::recursive_directory_iterator(CorpusDir())) {
    if (!entry.is_regular_file()) continue;
    const std::string path = entry.path().string();
    struct stat before {};
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    const Bytes content = ReadBytes(path);
    TagList tags;
    ReadImageTags(path, tags);
    struct stat after {};
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec) << path;
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec) << path;
    EXPECT_EQ(ReadBytes(path), content) << path;
    ++files;
  }
  EXPECT_GT(files, 70u);
}

}  // namespace
}  // namespace dorvane
