// ReadImageTags over every file of the sample corpus, grouped by format, with
// the page cache warm: microseconds per file and read system calls (pread)
// per file. "ReadImageTags/all" reads the whole corpus once per iteration.
#include <benchmark/benchmark.h>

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

void ReadFiles(benchmark::State& state, const std::vector<std::string>& files) {
  dorvane::TagList tags;
  std::uint64_t reads = 0;
  std::int64_t dates = 0;
  for (auto _ : state) {
    for (const std::string& file : files) {
      const std::uint64_t before = dorvane::ImageStream::ReadCallCount();
      benchmark::DoNotOptimize(dorvane::ReadImageTags(file, tags));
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

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (!dorvane::test_files::HasCorpus()) {
    std::printf("reader_bench: %s\n", dorvane::test_files::kNoCorpus);
    return 0;
  }
  const auto groups = CorpusByFormat();
  std::vector<std::string> all;
  for (const auto& [format, files] : groups) {
    all.insert(all.end(), files.begin(), files.end());
    benchmark::RegisterBenchmark(
        ("ReadImageTags/" + format).c_str(),
        [files = files](benchmark::State& state) { ReadFiles(state, files); });
  }
  benchmark::RegisterBenchmark("ReadImageTags/all",
                               [all](benchmark::State& state) { ReadFiles(state, all); });
  const std::string large = LargeJpeg(CorpusDir() + "/cameras/Canon_40D.jpg");
  benchmark::RegisterBenchmark("ReadImageTags/jpg-6MB",
                               [large](benchmark::State& state) { ReadFiles(state, {large}); });
  benchmark::RunSpecifiedBenchmarks();
  fs::remove(large);
  benchmark::Shutdown();
  return 0;
}
