#include "metadata/tiff.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "metadata/image_stream.h"
#include "metadata/tag_list.h"
#include "test_files.h"

namespace dorvane {
namespace {

using dorvane::test_files::BytesFile;

using Bytes = std::vector<unsigned char>;
using R = std::pair<std::uint32_t, std::uint32_t>;  // numerator, denominator

constexpr std::uint16_t kByte = 1, kAscii = 2, kShort = 3, kLong = 4, kRational = 5, kUndefined = 7,
                        kSLong = 9, kSRational = 10;

// A TIFF structure built in memory: optional junk before the header (so that
// the header, and with it `baseOffset`, is not at 0), the header "II*\0" or
// "MM\0*", one IFD right behind it and then the out-of-line values in the
// order their entries were added.
class IfdFixture {
 public:
  explicit IfdFixture(bool bigEndian, std::size_t lead = 0) : big_(bigEndian), lead_(lead) {}

  bool BigEndian() const { return big_; }
  std::int64_t BaseOffset() const { return std::int64_t(lead_); }
  std::int64_t IfdPosition() const { return BaseOffset() + 8; }
  std::int64_t EntriesEnd() const { return IfdPosition() + 2 + 12 * std::int64_t(entries_.size()); }

  // An entry whose value field holds the given bytes as they stand.
  IfdFixture& Raw(std::uint16_t tag, std::uint16_t type, std::uint32_t count,
                  std::array<unsigned char, 4> field) {
    entries_.push_back({tag, type, count, field, {}, false});
    return *this;
  }
  // An entry whose value field holds a 32-bit number in the fixture's order.
  IfdFixture& Field32(std::uint16_t tag, std::uint16_t type, std::uint32_t count,
                      std::uint32_t value) {
    const Bytes b = U32s({value});
    return Raw(tag, type, count, {b[0], b[1], b[2], b[3]});
  }
  // An entry whose value field holds two 16-bit numbers in the fixture's order.
  IfdFixture& Field16(std::uint16_t tag, std::uint16_t type, std::uint32_t count,
                      std::uint16_t first, std::uint16_t second = 0) {
    const Bytes b = U16s({first, second});
    return Raw(tag, type, count, {b[0], b[1], b[2], b[3]});
  }
  // An entry whose values lie out of line; its value field gets their offset.
  IfdFixture& Data(std::uint16_t tag, std::uint16_t type, std::uint32_t count, Bytes data) {
    entries_.push_back({tag, type, count, {}, std::move(data), true});
    return *this;
  }
  IfdFixture& Ascii(std::uint16_t tag, const std::string& text) {  // NUL added
    Bytes data(text.begin(), text.end());
    data.push_back(0);
    return Data(tag, kAscii, std::uint32_t(data.size()), data);
  }
  IfdFixture& Rationals(std::uint16_t tag, std::uint16_t type, const std::vector<R>& values) {
    Bytes data;
    for (const auto& [n, d] : values) {
      for (unsigned char c : U32s({n, d})) data.push_back(c);
    }
    return Data(tag, type, std::uint32_t(values.size()), data);
  }

  Bytes U16s(std::initializer_list<std::uint16_t> values) const {
    Bytes out;
    for (std::uint16_t v : values) {
      const auto hi = static_cast<unsigned char>(v >> 8), lo = static_cast<unsigned char>(v);
      out.insert(out.end(), big_ ? std::initializer_list<unsigned char>{hi, lo}
                                 : std::initializer_list<unsigned char>{lo, hi});
    }
    return out;
  }
  Bytes U32s(std::initializer_list<std::uint32_t> values) const {
    Bytes out;
    for (std::uint32_t v : values) {
      for (int i = 0; i < 4; ++i) {
        const int shift = big_ ? 24 - 8 * i : 8 * i;
        out.push_back(static_cast<unsigned char>(v >> shift));
      }
    }
    return out;
  }

  Bytes Build() const {
    Bytes out(lead_, 0xEE);
    const Bytes header = big_ ? Bytes{'M', 'M', 0, 42} : Bytes{'I', 'I', 42, 0};
    out.insert(out.end(), header.begin(), header.end());
    Append(out, U32s({8}));
    Append(out, U16s({std::uint16_t(entries_.size())}));
    std::uint32_t dataOffset = std::uint32_t(8 + 2 + 12 * entries_.size() + 4);
    Bytes data;
    for (const Entry& e : entries_) {
      Append(out, U16s({e.tag, e.type}));
      Append(out, U32s({e.count}));
      if (e.outOfLine) {
        Append(out, U32s({dataOffset + std::uint32_t(data.size())}));
        Append(data, e.data);
      } else {
        out.insert(out.end(), e.field.begin(), e.field.end());
      }
    }
    Append(out, U32s({0}));  // next IFD: none
    Append(out, data);
    return out;
  }

 private:
  struct Entry {
    std::uint16_t tag, type;
    std::uint32_t count;
    std::array<unsigned char, 4> field;
    Bytes data;
    bool outOfLine;
  };
  static void Append(Bytes& out, const Bytes& more) {
    out.insert(out.end(), more.begin(), more.end());
  }

  bool big_;
  std::size_t lead_;
  std::vector<Entry> entries_;
};

struct WalkResult {
  std::vector<std::string> lines;
  std::int64_t end;  // stream position after the walk
};

WalkResult Walk(const Bytes& bytes, std::int64_t ifdAt, std::int64_t baseOffset, bool bigEndian,
                std::string_view prefix) {
  BytesFile file(bytes);
  ImageStream stream;
  EXPECT_TRUE(stream.Open(file.path()));
  stream.Seek(ifdAt);
  TagList tags;
  ReadIfdTags(stream, baseOffset, bigEndian, tags, prefix);
  return {tags.Lines(), stream.Position()};
}

// Walks the fixture and checks that the stream ends at the next-IFD field.
std::vector<std::string> WalkFixture(const IfdFixture& f, std::string_view prefix) {
  const WalkResult result = Walk(f.Build(), f.IfdPosition(), f.BaseOffset(), f.BigEndian(), prefix);
  EXPECT_EQ(result.end, f.EntriesEnd()) << "stream not left at the next-IFD offset";
  return result.lines;
}

struct Case {
  const char* name;
  std::string prefix;
  std::function<void(IfdFixture&)> build;
  std::vector<std::string> want;
};

// Every case is walked in both byte orders; the fixture encodes its numbers in
// the order it is built for, so the expected lines are the same.
void RunCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    for (const bool big : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (big ? " (MM)" : " (II)"));
      IfdFixture f(big);
      c.build(f);
      EXPECT_EQ(WalkFixture(f, c.prefix), c.want);
    }
  }
}

// A signed rational as the two 32-bit patterns stored in the file.
R S(std::int32_t n, std::int32_t d) { return {std::uint32_t(n), std::uint32_t(d)}; }

TEST(ReadIfdTags, TypeRules) {
  RunCases({
      {"SHORT in the value field",
       "",
       [](IfdFixture& f) {
         f.Field16(274, kShort, 1, 6, 9).Field16(530, kShort, 2, 6, 7).Field16(1, kShort, 1, 65535);
       },
       {"274=6", "530=6,7", "1=65535"}},
      {"SHORT out of line",
       "",
       [](IfdFixture& f) {
         f.Data(258, kShort, 3, f.U16s({8, 16, 65535}));
       },
       {"258=8,16,65535"}},
      {"LONG single is signed, lists unsigned",
       "",
       [](IfdFixture& f) {
         f.Field32(34665, kLong, 1, 0x80000000u).Data(330, kLong, 2, f.U32s({1, 0xFFFFFFFFu}));
       },
       {"34665=-2147483648", "330=1,4294967295"}},
      {"SLONG",
       "",
       [](IfdFixture& f) {
         f.Field32(1, kSLong, 1, std::uint32_t(-5))
             .Data(2, kSLong, 2, f.U32s({std::uint32_t(-1), 7}));
       },
       {"1=-5", "2=-1,7"}},
      {"ASCII in the value field and out of line",
       "",
       [](IfdFixture& f) {
         f.Raw(1, kAscii, 2, {'N', 0, 'X', 0})
             .Raw(2, kAscii, 1, {'A', 'B', 0, 0})  // all 4 field bytes count up to the NUL
             .Raw(3, kAscii, 4, {'W', 'E', 'S', 'T'})
             .Ascii(271, "Canon")
             .Data(272, kAscii, 6, {'A', 'B', 'C', 'D', 'E', 'F'});  // no NUL
       },
       {"1=N", "2=AB", "3=WEST", "271=Canon", "272=ABCDEF"}},
      {"ASCII trimmed, blank adds nothing",
       "",
       [](IfdFixture& f) {
         f.Raw(1, kAscii, 4, {' ', ' ', ' ', ' '}).Ascii(2, "\t Nikon \r\n").Ascii(3, "\x01\x1f  ");
       },
       {"2=Nikon"}},
      {"ASCII decodes code page 932",
       "",
       [](IfdFixture& f) { f.Ascii(271, "\x83\x4a\x83\x81\x83\x89"); },
       {"271=\xE3\x82\xAB\xE3\x83\xA1\xE3\x83\xA9"}},
      {"BYTE",
       "GPS:",
       [](IfdFixture& f) {
         f.Raw(0, kByte, 4, {2, 2, 0, 0})
             .Raw(5, kByte, 1, {255, 9, 9, 9})
             .Raw(6, kByte, 0, {1, 2, 3, 4})
             .Data(7, kByte, 8, {1, 2, 3, 4, 5, 6, 7, 8});  // longer than the field: no line
       },
       {"GPS:0=2,2,0,0", "GPS:5=255"}},
      {"UNDEFINED",
       "",
       [](IfdFixture& f) {
         f.Raw(36864, kUndefined, 4, {'0', '2', '3', '0'})
             .Raw(40960, kUndefined, 4, {'0', '1', '0', '0'})
             .Raw(37121, kUndefined, 4, {1, 2, 3, 0})
             .Field32(41728, kUndefined, 1, 3)
             .Field32(37510, kUndefined, 264, 1234);  // offset of the comment
       },
       {"36864=0230", "40960=0100", "37121=1,2,3,0", "41728=3", "37510=1234"}},
      {"maker note offset whatever the type, nothing read there",
       "",
       [](IfdFixture& f) {
         f.Field32(37500, kUndefined, 5000, 1234).Field32(37500, kAscii, 20, 4321);
       },
       {"37500=1234", "37500=4321"}},
      {"types without text",
       "",
       [](IfdFixture& f) {
         f.Raw(1, 0, 1, {1, 0, 0, 0})
             .Raw(2, 6, 1, {1, 0, 0, 0})                      // SBYTE
             .Raw(3, 8, 1, {1, 0, 0, 0})                      // SSHORT
             .Raw(4, 11, 1, {0, 0, 0x80, 0x3F})               // FLOAT
             .Data(5, 12, 1, {0, 0, 0, 0, 0, 0, 0xF0, 0x3F})  // DOUBLE
             .Field32(6, 13, 1, 8);                           // IFD
       },
       {}},
  });
}

TEST(ReadIfdTags, RationalNotations) {
  struct Row {
    std::uint16_t tag;
    const char* prefix;
    std::vector<R> values;
    const char* want;
  };
  const std::vector<Row> rows = {
      // General: whole numbers, 1/x below 0.25001, reduced fractions.
      {282, "", {{0, 0}}, "282=0"},
      {282, "", {{5, 0}}, "282=0"},
      {282, "", {{0, 5}}, "282=0"},
      {33434, "", {{1, 250}}, "33434=1/250"},
      {33434, "", {{10, 1250}}, "33434=1/125"},
      {33434, "", {{1, 4}}, "33434=1/4"},
      {33434, "", {{1, 3}}, "33434=1/3"},
      {33434, "", {{3, 1000}}, "33434=1/333"},
      {33434, "", {{3, 10}}, "33434=3/10"},
      {282, "", {{25, 10}}, "282=5/2"},
      {282, "", {{72, 1}, {300, 10}}, "282=72,30"},
      {282, "", {{4294967295u, 1}}, "282=4294967295"},
      {282, "", {{1, 4294967295u}}, "282=1/0"},  // the reciprocal's low 32 bits
      // GPS: eight decimals for every tag, tried before the EXIF rules.
      {2, "GPS:", {{35, 1}, {39, 1}, {1050, 100}}, "GPS:2=35.00000000,39.00000000,10.50000000"},
      {6, "GPS:", {{0, 1}}, "GPS:6=0.00000000"},
      {33437, "GPS:", {{28, 10}}, "GPS:33437=2.80000000"},
      {2, "gps:", {{35, 1}}, "gps:2=35"},  // the prefix compares exactly
      // FNumber and FocalLength under any other prefix.
      {33437, "", {{28, 10}, {56, 10}}, "33437=2.8,5.6"},
      {33437, "S0:", {{0, 0}}, "S0:33437=0.0"},
      {37386, "", {{245, 10}}, "37386=25mm"},
      {37386, "", {{0, 1}}, "37386=0mm"},
  };
  for (const Row& row : rows) {
    for (const bool big : {false, true}) {
      SCOPED_TRACE(std::string(row.want) + (big ? " (MM)" : " (II)"));
      IfdFixture f(big);
      f.Rationals(row.tag, kRational, row.values);
      EXPECT_EQ(WalkFixture(f, row.prefix), std::vector<std::string>{row.want});
    }
  }
}

TEST(ReadIfdTags, SignedRationals) {
  RunCases({
      {"exposure bias",
       "",
       [](IfdFixture& f) {
         f.Rationals(37380, kSRational, {S(-2, 3)})
             .Rationals(37380, kSRational, {S(0, 3)})
             .Rationals(37380, kSRational, {S(1, 3), S(3, 0)});
       },
       {"37380=-0.7", "37380=0.0", "37380=+0.3,0.0"}},
      {"other signed rationals",
       "",
       [](IfdFixture& f) {
         f.Rationals(37377, kSRational, {S(-1, 3), S(1, -3), S(6, -3), S(-6, 3), S(0, 5)})
             .Rationals(37377, kSRational, {S(10, 1250), S(-10, -1250), S(25, 10)})
             .Rationals(37377, kSRational, {S(INT32_MIN, -1), S(1, INT32_MIN)});
       },
       {"37377=-1/3,1/-3,-2,-2,0", "37377=1/125,1/125,5/2", "37377=-2147483648,1/-2147483648"}},
  });
}

TEST(ReadIfdTags, NikonLensText) {
  const auto lens = [](std::vector<R> values) {
    return [values](IfdFixture& f) { f.Rationals(132, kRational, values); };
  };
  RunCases({
      {"zoom", "NK:", lens({{18, 1}, {55, 1}, {35, 10}, {56, 10}}), {"NK:132=18-55mm F/3.5-5.6"}},
      {"prime, rounded focal length",
       "NK:",
       lens({{495, 10}, {50, 1}, {18, 10}, {18, 10}}),
       {"NK:132=50mm F/1.8"}},
      {"three values stay a list", "NK:", lens({{18, 1}, {55, 1}, {35, 10}}), {"NK:132=18,55,3.5"}},
      {"unknown aperture leaves its field empty",
       "NK:",
       lens({{18, 1}, {55, 1}, {0, 0}, {56, 10}}),
       {"NK:132=18-55mm F/-5.6"}},
      {"unknown value keeps its separator", "NK:", lens({{0, 0}, {55, 1}}), {"NK:132=,55"}},
      {"values after the fourth are appended",
       "NK:",
       lens({{18, 1}, {55, 1}, {35, 10}, {56, 10}, {40, 10}}),
       {"NK:132=18-55mm F/3.5-5.6,4.0"}},
      {"other prefix: general rule",
       "",
       lens({{18, 1}, {55, 1}, {35, 10}, {56, 10}}),
       {"132=18,55,7/2,28/5"}},
  });
}

TEST(ReadIfdTags, ShootingDate) {
  RunCases({
      {"EXIF date gets slashes",
       "",
       [](IfdFixture& f) { f.Ascii(36867, "2018:03:23 11:47:00"); },
       {"36867=2018/03/23 11:47:00"}},
      {"20 characters before trimming: not rewritten",
       "",
       [](IfdFixture& f) { f.Ascii(36867, "2018:03:23 11:47:00 "); },
       {"36867=2018:03:23 11:47:00"}},
      {"blank date rewritten, then trimmed",
       "",
       [](IfdFixture& f) { f.Ascii(36867, "    :  :     :  :  "); },
       {"36867=/  /     :  :"}},
      {"any prefix",
       "S0:",
       [](IfdFixture& f) { f.Ascii(36867, "2018:03:23 11:47:00"); },
       {"S0:36867=2018/03/23 11:47:00"}},
      {"other date tags keep their colons",
       "",
       [](IfdFixture& f) { f.Ascii(306, "2018:03:23 11:47:00"); },
       {"306=2018:03:23 11:47:00"}},
      // A double-byte digit: 20 bytes, 19 characters. Counting or indexing
      // bytes instead of characters gets this wrong.
      {"characters, not bytes",
       "",
       [](IfdFixture& f) {
         f.Ascii(36867,
                 "\x82\x51"
                 "018:03:23 11:47:00");
       },
       {"36867=\xEF\xBC\x92"
        "018/03/23 11:47:00"}},
  });
}

TEST(ReadIfdTags, HostileCountsAndOffsets) {
  RunCases({
      // A count of 2^31 or more is negative: the value field is used and no
      // list is read.
      {"count 2^31 takes the value field",
       "",
       [](IfdFixture& f) {
         f.Field16(1, kShort, 0x80000000u, 6, 7)
             .Field32(2, kLong, 0x80000000u, 0xFFFFFFFFu)
             .Field32(3, kSLong, 0xFFFFFFFFu, std::uint32_t(-5))
             .Raw(4, kAscii, 0xFFFFFFFFu, {'A', 'B', 0, 0})
             .Field32(5, kRational, 0x80000000u, 8)
             .Field32(6, kSRational, 0xFFFFFFFFu, 8)
             .Raw(7, kByte, 0x80000000u, {1, 2, 3, 4});
       },
       {"1=6", "2=-1", "3=-5", "4=AB"}},
      // Counts of 2^31 - 1: the walk stops at the end of the file instead of
      // allocating or listing two billion values.
      {"ASCII declaring 2 GB",
       "",
       [](IfdFixture& f) {
         f.Data(271, kAscii, 0x7FFFFFFFu, {'H', 'i', 0, 'x'});
       },
       {"271=Hi"}},
      {"ASCII without NUL running to the end of the file",
       "",
       [](IfdFixture& f) {
         f.Data(271, kAscii, 0x7FFFFFFFu, {'H', 'e', 'l', 'l', 'o'});
       },
       {"271=Hello"}},
      {"SHORT list stops at the end of the file",
       "",
       [](IfdFixture& f) {
         f.Data(258, kShort, 0x7FFFFFFFu, f.U16s({1, 2, 3}));
       },
       {"258=1,2,3"}},
      {"LONG list, last value cut short reads 0",
       "",
       [](IfdFixture& f) {
         Bytes data = f.U32s({7, 9});
         data.pop_back();
         f.Data(273, kLong, 0x7FFFFFFFu, data);
       },
       {"273=7,0"}},
      {"RATIONAL cut inside a value",
       "GPS:",
       [](IfdFixture& f) {
         Bytes data = f.U32s({1, 4, 5});  // the second value's denominator is missing
         f.Data(2, kRational, 3, data);
       },
       {"GPS:2=0.25000000,0.00000000"}},
      // Offsets past the end of the file: nothing there to list.
      {"offsets past the end",
       "",
       [](IfdFixture& f) {
         f.Field32(33434, kRational, 1, 0x7FFFFFF0u)
             .Field32(37377, kSRational, 1, 0xFFFFFFF0u)
             .Field32(271, kAscii, 20, 0xFFFFFFF0u)
             .Field32(258, kShort, 3, 0xFFFFFFF0u)
             .Field32(273, kLong, 2, 0x80000000u)
             .Field32(274, kShort, 1, 0);  // a plain entry after them still counts
       },
       {"274=0"}},
  });
}

TEST(ReadIfdTags, OffsetsCountFromBaseOffset) {
  for (const bool big : {false, true}) {
    SCOPED_TRACE(big ? "MM" : "II");
    IfdFixture f(big, 16);
    f.Data(258, kShort, 3, f.U16s({8, 8, 8})).Ascii(271, "Canon");
    // 16 + 0xFFFFFFF8 wraps to 8 in 32 bits, which would read this very IFD.
    f.Field32(33434, kRational, 1, 0xFFFFFFF8u);
    EXPECT_EQ(WalkFixture(f, ""), (std::vector<std::string>{"258=8,8,8", "271=Canon"}));
  }
}

TEST(ReadIfdTags, LeavesTheStreamAtTheNextIfdField) {
  // No entries: nothing added, two bytes consumed.
  for (const bool big : {false, true}) {
    IfdFixture empty(big);
    EXPECT_EQ(WalkFixture(empty, ""), std::vector<std::string>{});
  }

  // Truncating a directory with every kind of out-of-line value at every
  // length: the walk never fails, and ends 2 + 12·N bytes after the IFD's
  // start, N being the count as read (0 when the file ends inside it).
  for (const bool big : {false, true}) {
    IfdFixture f(big);
    f.Field16(274, kShort, 1, 6)
        .Ascii(271, "NIKON CORPORATION")
        .Rationals(33434, kRational, {{1, 250}})
        .Data(258, kShort, 3, f.U16s({8, 8, 8}))
        .Rationals(37380, kSRational, {S(-2, 3)})
        .Data(330, kLong, 2, f.U32s({100, 200}));
    const Bytes full = f.Build();
    const std::int64_t ifd = f.IfdPosition();
    for (std::size_t length = 0; length <= full.size(); ++length) {
      SCOPED_TRACE(std::to_string(length) + (big ? " bytes (MM)" : " bytes (II)"));
      const Bytes cut(full.begin(), full.begin() + std::ptrdiff_t(length));
      const WalkResult result = Walk(cut, ifd, 0, big, "");
      const std::int64_t entries = std::int64_t(length) >= ifd + 2 ? 6 : 0;
      EXPECT_EQ(result.end, ifd + 2 + 12 * entries);
      if (length == full.size()) {
        EXPECT_EQ(result.lines,
                  (std::vector<std::string>{"274=6", "271=NIKON CORPORATION", "33434=1/250",
                                            "258=8,8,8", "37380=-0.7", "330=100,200"}));
      }
      // Cut after the first entry and half of the second: the rest reads as
      // tag 0 of type 0 and adds nothing.
      if (std::int64_t(length) == ifd + 2 + 12 + 6) {
        EXPECT_EQ(result.lines, std::vector<std::string>{"274=6"});
      }
    }
  }
}

TEST(ReadIfdTags, DuplicateKeysStayInWalkOrder) {
  IfdFixture f(false);
  f.Field16(274, kShort, 1, 3).Field16(274, kShort, 1, 6);
  BytesFile file(f.Build());
  ImageStream stream;
  ASSERT_TRUE(stream.Open(file.path()));
  TagList tags;
  tags.Add("274=1");
  for (int walk = 0; walk < 2; ++walk) {
    stream.Seek(f.IfdPosition());
    ReadIfdTags(stream, 0, false, tags, "");
  }
  EXPECT_EQ(tags.Lines(), (std::vector<std::string>{"274=1", "274=3", "274=6", "274=3", "274=6"}));
  EXPECT_EQ(tags.Values("274"), "1");
}

}  // namespace
}  // namespace dorvane

namespace dorvane {
namespace {

// Thousands of entries that all list the same long run of values must not
// multiply the file's size into the text: a walk lists at most about the
// file's own bytes of values.
TEST(ReadIfdTags, EntriesSharingValuesStayWithinTheFileSize) {
  constexpr std::uint32_t kEntries = 2000;
  std::vector<unsigned char> bytes = {'I', 'I', 42, 0, 8, 0, 0, 0};
  bytes.push_back(kEntries & 0xFF);
  bytes.push_back(kEntries >> 8);
  for (std::uint32_t i = 0; i < kEntries; ++i) {
    // tag 1000 + i, LONG, count 2^31 - 1, values at offset 8
    const std::uint32_t tag = 1000 + i;
    const unsigned char entry[12] = {static_cast<unsigned char>(tag & 0xFF),
                                     static_cast<unsigned char>(tag >> 8),
                                     4,
                                     0,
                                     0xFF,
                                     0xFF,
                                     0xFF,
                                     0x7F,
                                     8,
                                     0,
                                     0,
                                     0};
    bytes.insert(bytes.end(), entry, entry + 12);
  }
  bytes.resize(bytes.size() + 4);  // the next-IFD offset
  test_files::BytesFile file(bytes);
  ImageStream stream;
  ASSERT_TRUE(stream.Open(file.path()));
  stream.Seek(8);
  TagList tags;
  ReadIfdTags(stream, 0, false, tags, "");
  std::size_t textBytes = 0;
  for (const std::string& line : tags.Lines()) textBytes += line.size();
  // At most (file size + 64 KiB) / 4 values of at most 11 characters each.
  EXPECT_LT(textBytes, (bytes.size() + 65536) / 4 * 11 + 16 * kEntries);
  EXPECT_GT(tags.Count(), 0);
  EXPECT_EQ(stream.Position(), 8 + 2 + 12 * kEntries);
}

}  // namespace
}  // namespace dorvane
