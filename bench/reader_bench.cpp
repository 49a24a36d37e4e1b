// ReadImageTags over every file of the sample corpus, grouped by format, with
// the page cache warm: microseconds per file and read system calls (pread)
// per file. "ReadImageTags/..." reads with the strict rules, "WideRead/..."
// wide (the default of the window and the command line); "all" reads the
// whole corpus once per iteration, "strictly-dated" the files the strict
// rules date, which must cost the same in both modes.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "corpus.h"
#include "metadata/image_stream.h"
#include "metadata/reader.h"
#include "metadata/tag_list.h"

namespace {

namespace fs = std::filesystem;
using dorvane::test_files::CorpusDir;

// The corpus's image files by lower-case extension ("jpg", "cr2", ...).
std::map<std::string, std::vector<std::string>> CorpusByFormat() {
  std::map<std::string, std::vector<std::string>> groups;
  for (const auto& entry : fs::recursive_directory_iterator(CorpusDir())) {
    if (!entry.is_regular_file()) continue;
    std::string extension = entry.path().extension().string();
    if (extension == ".md" || extension == ".tsv" || extension.empty()) continue;
    extension.erase(0, 1);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    groups[extension].push_back(entry.path().string());
  }
  for (auto& [format, files] : groups) std::sort(files.begin(), files.end());
  return groups;
}

void ReadFiles(benchmark::State& state, const std::vector<std::string>& files,
               dorvane::ReadMode mode) {
  dorvane::TagList tags;
  std::uint64_t reads = 0;
  std::int64_t dates = 0;
  for (auto _ : state) {
    for (const std::string& file : files) {
      const std::uint64_t before = dorvane::ImageStream::ReadCallCount();
      benchmark::DoNotOptimize(dorvane::ReadImageTags(file, tags, mode));
      reads += dorvane::ImageStream::ReadCallCount() - before;
      if (tags.IndexOfName("36867") >= 0) ++dates;
    }
  }
  const double perIteration = static_cast<double>(files.size());
  state.counters["files"] = perIteration;
  // Time per file: the inverse of files per second.
  state.counters["time/file"] = benchmark::Counter(
      perIteration, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["preads/file"] = benchmark::Counter(static_cast<double>(reads) / perIteration,
                                                     benchmark::Counter::kAvgIterations);
  state.counters["dates/file"] = benchmark::Counter(static_cast<double>(dates) / perIteration,
                                                    benchmark::Counter::kAvgIterations);
}

// A camera-sized JPEG: a corpus JPEG followed by 6 MB of image data, so that
// the reads a full-size file costs show.
std::string LargeJpeg(const std::string& source) {
  const fs::path path = fs::temp_directory_path() / "dorvane-reader-bench-large.jpg";
  fs::copy_file(source, path, fs::copy_options::overwrite_existing);
  std::FILE* out = std::fopen(path.c_str(), "ab");
  const std::vector<char> block(1 << 20, '\x5A');
  for (int i = 0; out != nullptr && i < 6; ++i) std::fwrite(block.data(), 1, block.size(), out);
  if (out != nullptr) std::fclose(out);
  return path.string();
}

// A 2 GB movie whose "moov" stands behind its "mdat", as cameras write them:
// a sparse file, so that it takes no room on the disk.
std::string SparseMovie() {
  const fs::path path = fs::temp_directory_path() / "dorvane-reader-bench-sparse.mov";
  const std::int64_t mdatSize = std::int64_t{2} << 30;
  std::vector<unsigned char> head = {0,   0,   0, 20, 'f', 't', 'y', 'p', 'q', 't',
                                     ' ', ' ', 0, 0,  0,   0,   'q', 't', ' ', ' '};
  // "mdat" with a 64-bit size that counts its 16-byte header.
  for (const char c : {'\0', '\0', '\0', '\1', 'm', 'd', 'a', 't'}) {
    head.push_back(static_cast<unsigned char>(c));
  }
  for (int shift = 56; shift >= 0; shift -= 8) {
    head.push_back(static_cast<unsigned char>(mdatSize >> shift));
  }
  // "moov" holding a version 0 "mvhd" created 2021-07-04 18:30:05 UTC.
  std::vector<unsigned char> moov = {
      0, 0, 0, 8 + 108, 'm',  'o',  'o',  'v',  0,    0,    0,    108,  'm', 'v', 'h',  'd',
      0, 0, 0, 0,       0xDD, 0x07, 0xAE, 0xAD, 0xDD, 0x07, 0xAE, 0xAD, 0,   0,   0x03, 0xE8};
  moov.resize(8 + 108);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return path.string();
  const off_t moovAt = static_cast<off_t>(20 + mdatSize);  // behind the mdat
  bool ok = ::pwrite(fd, head.data(), head.size(), 0) == static_cast<ssize_t>(head.size()) &&
            ::pwrite(fd, moov.data(), moov.size(), moovAt) == static_cast<ssize_t>(moov.size());
  ::close(fd);
  if (!ok) std::fputs("reader_bench: the sparse movie could not be written\n", stderr);
  return path.string();
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (!dorvane::test_files::HasCorpus()) {
    std::printf("reader_bench: %s\n", dorvane::test_files::kNoCorpus);
    return 0;
  }
  const auto groups = CorpusByFormat();
  std::vector<std::string> all;
  using dorvane::ReadMode;
  const auto add = [](const std::string& name, std::vector<std::string> files, ReadMode mode) {
    benchmark::RegisterBenchmark(name.c_str(),
                                 [files = std::move(files), mode](benchmark::State& state) {
                                   ReadFiles(state, files, mode);
                                 });
  };
  for (const auto& [format, files] : groups) {
    all.insert(all.end(), files.begin(), files.end());
    add("ReadImageTags/" + format, files, ReadMode::kStrict);
  }
  add("ReadImageTags/all", all, ReadMode::kStrict);
  for (const auto& [format, files] : groups) add("WideRead/" + format, files, ReadMode::kWide);
  add("WideRead/all", all, ReadMode::kWide);
  std::vector<std::string> dated;
  for (const std::string& file : all) {
    dorvane::TagList tags;
    if (dorvane::ReadImageTags(file, tags) && tags.IndexOfName("36867") >= 0) {
      dated.push_back(file);
    }
  }
  add("ReadImageTags/strictly-dated", dated, ReadMode::kStrict);
  add("WideRead/strictly-dated", dated, ReadMode::kWide);
  const std::string large = LargeJpeg(CorpusDir() + "/cameras/Canon_40D.jpg");
  add("ReadImageTags/jpg-6MB", {large}, ReadMode::kStrict);
  add("WideRead/jpg-6MB", {large}, ReadMode::kWide);
  const std::string movie = SparseMovie();
  add("WideRead/mov-2GB-moov-at-end", {movie}, ReadMode::kWide);
  benchmark::RunSpecifiedBenchmarks();
  fs::remove(large);
  fs::remove(movie);
  benchmark::Shutdown();
  return 0;
}
