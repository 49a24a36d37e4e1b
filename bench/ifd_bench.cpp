// Cost of walking one IFD: a 50-entry directory of the mix an Exif IFD holds
// (short and long numbers in the value field, rationals, texts and lists out
// of line), read from a file on disk.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "metadata/image_stream.h"
#include "metadata/tag_list.h"
#include "metadata/tiff.h"

namespace {

using Bytes = std::vector<unsigned char>;

constexpr int kEntries = 50;
constexpr std::int64_t kIfdPosition = 8;  // right behind the little-endian header

void Put16(Bytes& out, std::uint32_t v) {
  out.push_back(static_cast<unsigned char>(v));
  out.push_back(static_cast<unsigned char>(v >> 8));
}

void Put32(Bytes& out, std::uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<unsigned char>(v >> shift));
}

// A little-endian TIFF structure with one IFD of kEntries entries: 14 SHORT
// and 8 LONG in the value field, 4 BYTE, 4 UNDEFINED, 8 RATIONAL and 4
// SRATIONAL out of line, 6 ASCII texts out of line and 2 SHORT lists.
Bytes BuildIfdFile() {
  struct Entry {
    std::uint16_t tag, type;
    std::uint32_t count;
    Bytes data;  // out of line when longer than 4 bytes
  };
  std::vector<Entry> entries;
  const auto inline32 = [](std::uint32_t v) {
    Bytes b;
    Put32(b, v);
    return b;
  };
  const auto ascii = [](std::uint16_t tag, const std::string& text) {
    Bytes b(text.begin(), text.end());
    b.push_back(0);
    return Entry{tag, 2, static_cast<std::uint32_t>(b.size()), b};
  };
  const auto rational = [](std::uint16_t tag, std::uint16_t type, std::uint32_t n,
                           std::uint32_t d) {
    Bytes b;
    Put32(b, n);
    Put32(b, d);
    return Entry{tag, type, 1, b};
  };
  for (std::uint16_t i = 0; i < 14; ++i)
    entries.push_back({std::uint16_t(256 + i), 3, 1, inline32(6)});
  for (std::uint16_t i = 0; i < 8; ++i)
    entries.push_back({std::uint16_t(300 + i), 4, 1, inline32(1000u * i)});
  for (std::uint16_t i = 0; i < 4; ++i)
    entries.push_back({std::uint16_t(400 + i), 1, 4, {2, 3, 0, 0}});
  entries.push_back({36864, 7, 4, {'0', '2', '3', '0'}});
  entries.push_back({40960, 7, 4, {'0', '1', '0', '0'}});
  entries.push_back({37121, 7, 4, {1, 2, 3, 0}});
  entries.push_back({41728, 7, 1, inline32(3)});
  entries.push_back(rational(33434, 5, 10, 1250));
  entries.push_back(rational(33437, 5, 28, 10));
  entries.push_back(rational(37386, 5, 245, 10));
  entries.push_back(rational(282, 5, 300, 1));
  entries.push_back(rational(283, 5, 300, 1));
  entries.push_back(rational(37378, 5, 4, 1));
  entries.push_back(rational(41486, 5, 3, 1000));
  entries.push_back(rational(41487, 5, 25, 10));
  entries.push_back(rational(37380, 10, std::uint32_t(-2), 3));
  entries.push_back(rational(37377, 10, 8, 1));
  entries.push_back(rational(37379, 10, std::uint32_t(-1), 3));
  entries.push_back(rational(37382, 10, 6, std::uint32_t(-3)));
  entries.push_back(ascii(271, "NIKON CORPORATION"));
  entries.push_back(ascii(272, "NIKON D750"));
  entries.push_back(ascii(305, "Ver.1.10"));
  entries.push_back(ascii(306, "2018:03:23 11:47:00"));
  entries.push_back(ascii(36867, "2018:03:23 11:47:00"));
  entries.push_back(ascii(36868, "2018:03:23 11:47:00"));
  entries.push_back({258, 3, 3, {8, 0, 8, 0, 8, 0}});
  entries.push_back({530, 3, 4, {2, 0, 1, 0, 2, 0, 1, 0}});

  Bytes out = {'I', 'I', 42, 0};
  Put32(out, static_cast<std::uint32_t>(kIfdPosition));
  Put16(out, static_cast<std::uint32_t>(entries.size()));
  std::uint32_t dataOffset = static_cast<std::uint32_t>(kIfdPosition + 2 + 12 * entries.size() + 4);
  Bytes data;
  for (const Entry& e : entries) {
    Put16(out, e.tag);
    Put16(out, e.type);
    Put32(out, e.count);
    if (e.data.size() > 4) {
      Put32(out, dataOffset + static_cast<std::uint32_t>(data.size()));
      data.insert(data.end(), e.data.begin(), e.data.end());
    } else {
      Bytes field = e.data;
      field.resize(4, 0);
      out.insert(out.end(), field.begin(), field.end());
    }
  }
  Put32(out, 0);
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

// The fixture file, written once and removed at exit.
class IfdFile {
 public:
  IfdFile() {
    char name[] = "/tmp/dorvane-ifd-bench-XXXXXX";
    const int fd = mkstemp(name);
    path_ = name;
    const Bytes bytes = BuildIfdFile();
    if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
      std::fprintf(stderr, "cannot write %s\n", name);
    }
    if (fd >= 0) close(fd);
  }
  ~IfdFile() { std::remove(path_.c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

const IfdFile& File() {
  static const IfdFile file;
  return file;
}

void Finish(benchmark::State& state, std::uint64_t readCalls) {
  state.SetItemsProcessed(state.iterations() * kEntries);
  state.counters["reads/walk"] =
      benchmark::Counter(static_cast<double>(readCalls), benchmark::Counter::kAvgIterations);
}

// The whole cost a reader pays per IFD when it opens the file for it: open,
// seek, walk, close.
void BM_IfdWalkOpenEachTime(benchmark::State& state) {
  const std::string& path = File().path();
  dorvane::TagList tags;
  const std::uint64_t readsBefore = dorvane::ImageStream::ReadCallCount();
  for (auto _ : state) {
    dorvane::ImageStream stream;
    if (!stream.Open(path)) {
      state.SkipWithError("cannot open the fixture");
      break;
    }
    tags.Clear();
    stream.Seek(kIfdPosition);
    dorvane::ReadIfdTags(stream, 0, false, tags, "");
    stream.Close();
    benchmark::DoNotOptimize(tags.Count());
  }
  Finish(state, dorvane::ImageStream::ReadCallCount() - readsBefore);
  if (tags.Count() != 50) state.SkipWithError("the walk did not give 50 lines");
}
BENCHMARK(BM_IfdWalkOpenEachTime);

// The walk alone, on a stream already open (as for the second and later IFDs
// of one file).
void BM_IfdWalkOpenStream(benchmark::State& state) {
  dorvane::ImageStream stream;
  if (!stream.Open(File().path())) {
    state.SkipWithError("cannot open the fixture");
    return;
  }
  dorvane::TagList tags;
  const std::uint64_t readsBefore = dorvane::ImageStream::ReadCallCount();
  for (auto _ : state) {
    tags.Clear();
    stream.Seek(kIfdPosition);
    dorvane::ReadIfdTags(stream, 0, false, tags, "");
    benchmark::DoNotOptimize(tags.Count());
  }
  Finish(state, dorvane::ImageStream::ReadCallCount() - readsBefore);
  if (tags.Count() != 50) state.SkipWithError("the walk did not give 50 lines");
}
BENCHMARK(BM_IfdWalkOpenStream);

}  // namespace

BENCHMARK_MAIN();
