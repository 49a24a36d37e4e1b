// The cost of the date sources, per file, over a folder of small JPEG files
// with the page cache warm: "Default" is the run's read today (the
// date-only read, wide); "All" asks every source of "all" in order through
// FileDates, with the folder's listing shared as a run shares it (listed
// once per iteration). Both read the date's text as a date. "dated" files
// have a shooting date, so "All" must cost what "Default" costs; "undated"
// files have none and no sidecar, so every source is asked; "takeout" files
// have none either but a Takeout sidecar each, the third source of the
// list. Counters: time and read system calls (pread) per file.
//   sources_bench [--files=N] (default 5000) and Google Benchmark's options
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "exif_jpeg.h"
#include "metadata/image_stream.h"
#include "metadata/reader.h"
#include "sources/file_dates.h"
#include "sources/name_date.h"

namespace {

namespace fs = std::filesystem;

int g_files = 5000;

// A folder of `count` files made once per kind and kept for the run.
class Folder {
 public:
  Folder(const std::string& kind, int count) {
    dir_ = fs::temp_directory_path() / ("dorvane-sources-bench-" + kind);
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    const std::string jpeg =
        dorvane::test_files::ExifJpeg(kind == "dated" ? "2008:05:30 15:56:01" : "");
    for (int i = 0; i < count; ++i) {
      const std::string name = "DSC_" + std::to_string(100000 + i) + ".jpg";
      Write(name, jpeg);
      if (kind == "takeout") {
        Write(name + ".supplemental-metadata.json",
              R"({"photoTakenTime": {"timestamp": "1600000000"}})");
      }
      files_.push_back((dir_ / name).string());
    }
  }
  ~Folder() {
    std::error_code ignored;
    fs::remove_all(dir_, ignored);
  }
  const std::vector<std::string>& files() const { return files_; }

 private:
  void Write(const std::string& name, const std::string& bytes) const {
    std::ofstream out(dir_ / name, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }

  fs::path dir_;
  std::vector<std::string> files_;
};

const Folder& FolderOf(const std::string& kind) {
  static const Folder dated("dated", g_files);
  static const Folder undated("undated", g_files);
  static const Folder takeout("takeout", g_files);
  return kind == "dated" ? dated : kind == "undated" ? undated : takeout;
}

void Report(benchmark::State& state, std::size_t files, std::uint64_t reads, std::int64_t dates) {
  const double perIteration = static_cast<double>(files);
  state.counters["time/file"] = benchmark::Counter(
      perIteration, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["preads/file"] = benchmark::Counter(static_cast<double>(reads) / perIteration,
                                                     benchmark::Counter::kAvgIterations);
  state.counters["dates/file"] = benchmark::Counter(static_cast<double>(dates) / perIteration,
                                                    benchmark::Counter::kAvgIterations);
}

void Default(benchmark::State& state, const std::string& kind) {
  const std::vector<std::string>& files = FolderOf(kind).files();
  dorvane::TagList tags;
  std::uint64_t reads = 0;
  std::int64_t dates = 0;
  for (auto _ : state) {
    for (const std::string& file : files) {
      const std::uint64_t before = dorvane::ImageStream::ReadCallCount();
      dorvane::ImageStream stream;
      benchmark::DoNotOptimize(
          dorvane::ReadShootingDateTags(file, stream, tags, nullptr, dorvane::ReadMode::kWide));
      reads += dorvane::ImageStream::ReadCallCount() - before;
      // The run reads the date's text as a date, as FileDates does.
      dorvane::SourceDate date;
      if (dorvane::ParseExifDateText(tags.Values("36867"), date)) ++dates;
    }
  }
  Report(state, files.size(), reads, dates);
}

void All(benchmark::State& state, const std::string& kind) {
  const std::vector<std::string>& files = FolderOf(kind).files();
  const int lastYear = dorvane::LastFileNameYear();
  std::uint64_t reads = 0;
  std::int64_t dates = 0;
  for (auto _ : state) {
    dorvane::DirectoryListings listings;
    for (const std::string& file : files) {
      const std::uint64_t before = dorvane::ImageStream::ReadCallCount();
      dorvane::ImageStream stream;
      dorvane::FileDates sources(file, stream, &listings,
                                 {dorvane::ReadMode::kWide, lastYear, false});
      dorvane::SourceDate date;
      if (sources.FindFirst(dorvane::AllDateSources(), date) >= 0) ++dates;
      reads += dorvane::ImageStream::ReadCallCount() - before;
    }
  }
  Report(state, files.size(), reads, dates);
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--files=", 8) == 0) g_files = std::atoi(argv[i] + 8);
  }
  for (const char* kind : {"dated", "undated", "takeout"}) {
    benchmark::RegisterBenchmark((std::string("Default/") + kind).c_str(), Default, kind)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark((std::string("All/") + kind).c_str(), All, kind)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
