#include "metadata/crw.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "metadata/tag_list.h"
#include "test_files.h"

namespace dorvane {
namespace {

using Bytes = std::vector<std::uint8_t>;
using Lines = std::vector<std::string>;

void Put16(Bytes& out, std::uint32_t value, bool big) {
  const auto hi = static_cast<std::uint8_t>(value >> 8);
  const auto lo = static_cast<std::uint8_t>(value);
  out.insert(out.end(), big ? std::initializer_list<std::uint8_t>{hi, lo}
                            : std::initializer_list<std::uint8_t>{lo, hi});
}

void Put32(Bytes& out, std::uint32_t value, bool big) {
  Put16(out, big ? value >> 16 : value & 0xFFFF, big);
  Put16(out, big ? value & 0xFFFF : value >> 16, big);
}

// A CIFF heap built in memory: record data first, then the table (count and
// 10-byte entries), then the table offset in the last four bytes.
class Heap {
 public:
  Heap& Raw(std::uint16_t tag, Bytes data) { return Add({.tag = tag, .bytes = std::move(data)}); }
  Heap& Shorts(std::uint16_t tag, std::vector<std::uint16_t> values) {
    return Add({.tag = tag, .shorts = std::move(values)});
  }
  Heap& Longs(std::uint16_t tag, std::vector<std::uint32_t> values) {
    return Add({.tag = tag, .longs = std::move(values)});
  }
  // Eight bytes stored in the entry itself (the caller's tag sets bit 14).
  Heap& InEntry(std::uint16_t tag, Bytes eight) {
    return Add({.tag = tag, .bytes = std::move(eight), .inEntry = true});
  }
  Heap& Nested(std::uint16_t tag, Heap child) {
    return Add({.tag = tag, .child = std::make_shared<Heap>(std::move(child))});
  }
  // An entry with a size and an offset of the caller's choosing and no data.
  Heap& Pointer(std::uint16_t tag, std::uint32_t size, std::uint32_t offset) {
    return Add({.tag = tag, .pointer = true, .size = size, .offset = offset});
  }

  Bytes Build(bool big) const {
    Bytes data;
    Bytes table;
    Put16(table, static_cast<std::uint32_t>(entries_.size()), big);
    for (const Entry& entry : entries_) {
      Put16(table, entry.tag, big);
      if (entry.pointer) {
        Put32(table, entry.size, big);
        Put32(table, entry.offset, big);
      } else if (entry.inEntry) {
        table.insert(table.end(), entry.bytes.begin(), entry.bytes.end());
      } else {
        Bytes record = entry.child ? entry.child->Build(big) : entry.bytes;
        for (std::uint16_t v : entry.shorts) Put16(record, v, big);
        for (std::uint32_t v : entry.longs) Put32(record, v, big);
        Put32(table, static_cast<std::uint32_t>(record.size()), big);
        Put32(table, static_cast<std::uint32_t>(data.size()), big);
        data.insert(data.end(), record.begin(), record.end());
      }
    }
    const auto tableOffset = static_cast<std::uint32_t>(data.size());
    data.insert(data.end(), table.begin(), table.end());
    Put32(data, tableOffset, big);
    return data;
  }

 private:
  struct Entry {
    std::uint16_t tag = 0;
    Bytes bytes = {};
    std::vector<std::uint16_t> shorts = {};
    std::vector<std::uint32_t> longs = {};
    std::shared_ptr<Heap> child = nullptr;
    bool inEntry = false;
    bool pointer = false;
    std::uint32_t size = 0;
    std::uint32_t offset = 0;
  };
  Heap& Add(Entry entry) {
    entries_.push_back(std::move(entry));
    return *this;
  }
  std::vector<Entry> entries_;
};

constexpr std::uint32_t kHeaderLength = 26;

// Byte order, header length, "HEAPCCDR", the rest of the 26-byte header, then
// the root heap.
Bytes CrwFile(bool big, const Heap& root, const char* signature = "HEAPCCDR") {
  Bytes file = big ? Bytes{'M', 'M'} : Bytes{'I', 'I'};
  Put32(file, kHeaderLength, big);
  file.insert(file.end(), signature, signature + 8);
  file.resize(kHeaderLength, 0);
  const Bytes heap = root.Build(big);
  file.insert(file.end(), heap.begin(), heap.end());
  return file;
}

// Reads the bytes as a CRW file; answers the flag and leaves the lines in `tags`.
bool ReadBytes(const Bytes& bytes, TagList& tags) {
  const test_files::BytesFile file(bytes);
  return ReadCrwTags(file.path(), tags);
}

Lines ReadLines(const Bytes& bytes) {
  TagList tags;
  EXPECT_TRUE(ReadBytes(bytes, tags));
  return tags.Lines();
}

Lines ReadHeap(const Heap& heap, bool big = false) { return ReadLines(CrwFile(big, heap)); }

const char* OrderName(bool big) { return big ? "MM" : "II"; }

TEST(CrwTest, RejectsWhatIsNotACiffFile) {
  const Heap withDate = Heap().Longs(0x180E, {0});
  Bytes shortHeader = {'M', 'M', 0, 0, 0, 26, 'H', 'E', 'A', 'P'};
  Bytes badOrder = CrwFile(true, withDate);
  badOrder[0] = 'M';
  badOrder[1] = 'I';
  const struct {
    const char* name;
    Bytes bytes;
  } cases[] = {
      {"HEAPCCDX", CrwFile(true, withDate, "HEAPCCDX")},
      {"lower-case signature", CrwFile(false, withDate, "heapccdr")},
      {"byte order MI", badOrder},
      {"file ends inside the signature", shortHeader},
      {"one byte", Bytes{'I'}},
      {"empty file", Bytes{}},
  };
  for (const auto& c : cases) {
    TagList tags;
    tags.Add("stale=line");
    EXPECT_FALSE(ReadBytes(c.bytes, tags)) << c.name;
    EXPECT_EQ(tags.Count(), 0) << c.name;
  }

  TagList tags;
  tags.Add("stale=line");
  EXPECT_FALSE(
      ReadCrwTags((std::filesystem::path(testing::TempDir()) / "no-such.crw").string(), tags));
  EXPECT_EQ(tags.Count(), 0);
  tags.Add("stale=line");
  EXPECT_FALSE(ReadCrwTags(testing::TempDir(), tags)) << "a directory";
  EXPECT_EQ(tags.Count(), 0);
}

// Every record kind in one file, with nested heaps, read depth first and in
// table order in both byte orders.
TEST(CrwTest, ReadsRecordsDepthFirstInTableOrder) {
  const Heap shot = Heap().Shorts(0x102A, {0, 32, 160, 0, 160, 224, 0xFFF4, 5});
  const Heap image = Heap()
                         .Longs(0x1810, {3072, 2048, 0, 90})
                         .Nested(0x2804, shot)
                         .Longs(0x180E, {1272721507, 0xFFFFFF88});
  std::vector<std::uint16_t> settings(26, 0);
  settings[16] = 0x4000 + 400;
  settings[23] = 55;
  settings[24] = 18;
  settings[25] = 1;
  const Heap root = Heap()
                        .Raw(0x080A, Bytes{'C', 'a', 'n', 'o', 'n', 0, 'E', 'O', 'S', ' ', 'D', 0})
                        .Nested(0x300A, image)
                        .Raw(0x0032, Bytes{1, 2, 3, 4})
                        .Shorts(0x102D, settings);
  for (bool big : {false, true}) {
    Bytes eight = big ? Bytes{0, 0, 0, 50, 0, 0, 0, 0} : Bytes{0, 0, 50, 0, 0, 0, 0, 0};
    Heap file = root;
    file.InEntry(0x5029, eight);
    EXPECT_EQ(ReadHeap(file, big),
              (Lines{"271=Canon", "272=EOS D", "256=3072", "257=2048", "274=6", "AutoISO=200",
                     "BaseISO=100", "33437=5.7", "33434=1/120", "37380=-0.3", "CN:4.7=5",
                     "36867=2010/05/01 13:45:07", "CameraISO=400", "CN:1.23=55", "CN:1.24=18",
                     "CN:1.25=1", "37386=50mm", "34855=400"}))
        << OrderName(big);
  }
}

TEST(CrwTest, CapturedTimeIsAPlainCalendarComputation) {
  const struct {
    std::uint32_t seconds;
    const char* text;
  } cases[] = {
      {0, "1970/01/01 00:00:00"},           {4294967295u, "2106/02/07 06:28:15"},
      {2147483648u, "2038/01/19 03:14:08"},  // past the signed 32-bit range
      {951868799, "2000/02/29 23:59:59"},   {1068485966, "2003/11/10 17:39:26"},
  };
  for (const auto& c : cases) {
    for (bool big : {false, true}) {
      EXPECT_EQ(ReadHeap(Heap().Longs(0x180E, {c.seconds}), big),
                Lines{std::string("36867=") + c.text})
          << c.seconds << " " << OrderName(big);
    }
  }
}

TEST(CrwTest, RotationGivesOrientation) {
  const struct {
    std::uint32_t rotation;
    const char* orientation;
  } cases[] = {{90, "274=6"},
               {270, "274=8"},
               {180, "274=3"},
               {0, "274=1"},
               {static_cast<std::uint32_t>(-90), "274=1"},
               {360, "274=1"}};
  for (const auto& c : cases) {
    EXPECT_EQ(ReadHeap(Heap().Longs(0x1810, {1, 2, 0, c.rotation}), true),
              (Lines{"256=1", "257=2", c.orientation}))
        << c.rotation;
  }
}

TEST(CrwTest, MakeAndModel) {
  const struct {
    const char* name;
    Bytes data;
    Lines lines;
  } cases[] = {
      {"two texts", {'A', 'B', 0, 'C', 'D', 0}, {"271=AB", "272=CD"}},
      {"no NUL", {'A', 'B', 'C'}, {"271=ABC", "272="}},
      {"size 0", {}, {"271=", "272="}},
      {"model without NUL", {'A', 0, 'B'}, {"271=A", "272=B"}},
      {"third text ignored", {'A', 0, 'B', 0, 'C'}, {"271=A", "272=B"}},
      {"bytes above 0x7F", {'C', 0xE9, 0, 0xFF}, {"271=C\xC3\xA9", "272=\xC3\xBF"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReadHeap(Heap().Raw(0x080A, c.data)), c.lines) << c.name;
  }
}

// A declared size beyond the end of the file reads nothing and allocates
// nothing; the rest of the file is still read.
TEST(CrwTest, MakeAndModelCutShortGivesNothing) {
  for (std::uint32_t size : {0xFFFFFFFFu, 0x7FFFFFFFu, 40u}) {
    EXPECT_EQ(ReadHeap(Heap().Pointer(0x080A, size, 0).Longs(0x180E, {0})),
              Lines{"36867=1970/01/01 00:00:00"})
        << size;
  }
}

TEST(CrwTest, CameraIsoSetting) {
  const struct {
    std::uint16_t code;
    const char* cameraIso;
  } cases[] = {{0x4640, "1600"}, {0xC000 + 200, "200"}, {15, ""},    {0x7FFF, ""},
               {16, "50"},       {17, "100"},           {20, "800"}, {21, ""}};
  for (const auto& c : cases) {
    std::vector<std::uint16_t> settings(26, 0);
    settings[16] = c.code;
    TagList tags;
    ASSERT_TRUE(ReadBytes(CrwFile(false, Heap().Shorts(0x102D, settings)), tags));
    EXPECT_EQ(tags.IndexOfName("CameraISO") != -1, *c.cameraIso != '\0') << c.code;
    EXPECT_EQ(tags.Values("CameraISO"), c.cameraIso) << c.code;
    EXPECT_EQ(tags.Values("34855"), c.cameraIso) << c.code;
  }
}

TEST(CrwTest, IsoSpeedFromCameraSettingOrShotInfo) {
  std::vector<std::uint16_t> iso400(26, 0);
  iso400[16] = 0x4000 + 400;
  std::vector<std::uint16_t> noIso(26, 0);
  // Shot info: index 1 = 32 gives AutoISO=200, index 2 = 160 gives BaseISO=100.
  const std::vector<std::uint16_t> auto200 = {0, 32, 160, 0, 0, 0, 0, 0};
  const std::vector<std::uint16_t> auto100 = {0, 0, 160, 0, 0, 0, 0, 0};
  const struct {
    const char* name;
    Heap heap;
    const char* iso;
  } cases[] = {
      {"camera setting wins", Heap().Shorts(0x102A, auto200).Shorts(0x102D, iso400), "400"},
      {"base times auto", Heap().Shorts(0x102D, noIso).Shorts(0x102A, auto200), "200"},
      {"base alone", Heap().Shorts(0x102A, auto100), "100"},
      {"no ISO record", Heap().Longs(0x180E, {0}), ""},
  };
  for (const auto& c : cases) {
    TagList tags;
    ASSERT_TRUE(ReadBytes(CrwFile(true, c.heap), tags));
    EXPECT_EQ(tags.Values("34855"), c.iso) << c.name;
    EXPECT_EQ(tags.IndexOfName("34855") == tags.Count() - 1, *c.iso != '\0') << c.name;
  }
}

TEST(CrwTest, ShotInfoValues) {
  const struct {
    std::uint16_t aperture, exposure;
    std::int16_t bias;
    const char* fNumber;
    const char* time;
    const char* biasText;
  } cases[] = {
      {160, 224, 0, "33437=5.7", "33434=1/120", "37380=0.0"},
      {172, 256, -12, "33437=6.3", "33434=1/250", "37380=-0.3"},
      {0, 213, 20, "33437=1.0", "33434=1/100", "37380=+0.7"},
      {0, 96, 32, "33437=1.0", "33434=1/8", "37380=+1.0"},
      {0, 64, 0, "33437=1.0", "33434=1/4", "37380=0.0"},
      {0, 32, 0, "33437=1.0", "33434=0.5", "37380=0.0"},
      {0, 0, 0, "33437=1.0", "33434=1.0", "37380=0.0"},
      // Index 5 is unsigned: 0xFFE0 is a very short time, not 2 seconds.
      {0, 0xFFE0, 0, "33437=1.0", "33434=0.0", "37380=0.0"},
  };
  for (const auto& c : cases) {
    for (bool big : {false, true}) {
      const std::vector<std::uint16_t> s = {
          0, 0, 160, 0, c.aperture, c.exposure, static_cast<std::uint16_t>(c.bias), 3};
      EXPECT_EQ(ReadHeap(Heap().Shorts(0x102A, s), big),
                (Lines{"AutoISO=100", "BaseISO=100", c.fNumber, c.time, c.biasText, "CN:4.7=3",
                       "34855=100"}))
          << c.exposure << " " << OrderName(big);
    }
  }
}

// Codes from a damaged file can ask for figures that have no 32-bit value;
// those lines are left out and the rest of the record is still read.
TEST(CrwTest, ShotInfoFiguresBeyondThirtyTwoBitsAreLeftOut) {
  const std::vector<std::uint16_t> s = {0, 0xFFFF, 0xFFFF, 0, 0xFFFF, 2048, 0, 1};
  EXPECT_EQ(ReadHeap(Heap().Shorts(0x102A, s)), (Lines{"33437=inf", "37380=0.0", "CN:4.7=1"}));
}

TEST(CrwTest, FocalLengthOnlyInTheEntry) {
  EXPECT_EQ(ReadHeap(Heap().InEntry(0x5029, Bytes{0, 0, 0, 50, 0, 0, 0, 0}), true),
            Lines{"37386=50mm"});
  EXPECT_EQ(ReadHeap(Heap().InEntry(0x5029, Bytes{0, 0, 50, 0, 0, 0, 0, 0}), false),
            Lines{"37386=50mm"});
  // The focal length in heap data, and the other records in the entry, are skipped.
  EXPECT_EQ(ReadHeap(Heap()
                         .Shorts(0x1029, {0, 50, 0, 0})
                         .InEntry(0x580E, Bytes{0, 0, 0, 0, 0, 0, 0, 0})
                         .InEntry(0x480A, Bytes{'A', 0, 'B', 0, 0, 0, 0, 0})),
            Lines{});
}

// A heap that contains itself, many times over, must end quickly and keep
// what it read; so must a table that claims more entries than the file holds
// or lies past the end of the file.
TEST(CrwTest, DamagedHeapsEnd) {
  // Eight entries that each name the root heap itself (offset 0, the root's
  // own length), then a record: without bounds this is 8 to the power of the
  // depth.
  Heap loop;
  const Heap probe = Heap().Longs(0x180E, {0});
  const std::uint32_t rootLength = static_cast<std::uint32_t>(probe.Build(false).size()) + 8 * 10;
  for (int i = 0; i < 8; ++i) loop.Pointer(static_cast<std::uint16_t>(0x300A), rootLength, 0);
  loop.Longs(0x180E, {0});
  const Bytes file = CrwFile(false, loop);
  ASSERT_EQ(file.size() - kHeaderLength, rootLength);
  TagList tags;
  ASSERT_TRUE(ReadBytes(file, tags));
  ASSERT_GT(tags.Count(), 0);
  EXPECT_EQ(tags[0], "36867=1970/01/01 00:00:00");

  // Entry count 0xFFFF with the table at the end of the file.
  Bytes huge = CrwFile(true, Heap().Longs(0x180E, {0}));
  const std::size_t countAt = kHeaderLength + 4;  // right after the 4-byte record
  huge[countAt] = 0xFF;
  huge[countAt + 1] = 0xFF;
  EXPECT_EQ(ReadLines(huge), Lines{"36867=1970/01/01 00:00:00"});

  // Table offset past the end of the file: no entries.
  Bytes farTable = CrwFile(true, Heap().Longs(0x180E, {0}));
  farTable[farTable.size() - 4] = 0x7F;
  EXPECT_EQ(ReadLines(farTable), Lines{});
}

TEST(CrwTest, CorpusSampleGivesTheReferenceDate) {
  DORVANE_REQUIRE_CORPUS();
  const std::string corpus = test_files::CorpusDir();
  std::string reference;
  for (const std::string& line : test_files::ReadLines(corpus + "/reference-dates.tsv")) {
    if (line.starts_with("peers/CanonRaw.crw\t")) reference = line.substr(line.find('\t') + 1);
  }
  ASSERT_EQ(reference.size(), 19u);
  reference[4] = '/';
  reference[7] = '/';

  TagList tags;
  ASSERT_TRUE(ReadCrwTags(corpus + "/peers/CanonRaw.crw", tags));
  EXPECT_EQ(tags.Values("36867"), reference);
  EXPECT_EQ(reference, "2003/11/10 17:39:26");
  EXPECT_EQ(tags.Values("271"), "Canon");
}

// Every prefix of the sample is read without fault: one that ends inside the
// signature is refused, any longer one reads what its heaps still hold.
TEST(CrwTest, EveryPrefixOfTheCorpusSampleEndsCleanly) {
  DORVANE_REQUIRE_CORPUS();
  const Bytes whole = test_files::ReadBytes(test_files::CorpusDir() + "/peers/CanonRaw.crw");
  ASSERT_GT(whole.size(), 14u);
  for (std::size_t length = 0; length < whole.size(); ++length) {
    TagList tags;
    const bool ok =
        ReadBytes(Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length)), tags);
    EXPECT_EQ(ok, length >= 14) << length;
    if (!ok) {
      EXPECT_EQ(tags.Count(), 0) << length;
    }
  }
}

}  // namespace
}  // namespace dorvane
