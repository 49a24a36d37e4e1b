// The wide read: today's containers, built from bytes, and the wide corpus
// against the dates an independent reader finds.
#include "metadata/wide_reader.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "metadata/movie.h"
#include "metadata/png.h"
#include "metadata/reader.h"
#include "metadata/tag_list.h"
#include "support/utc_time.h"
#include "test_files.h"

namespace dorvane {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;
using test_files::CorpusDir;
using test_files::ReadLines;
using test_files::TempDir;

// The default date of DatedTiff as the reader lists it, with slashes in the date part.
constexpr const char* kDate = "2019/03/10 02:30:00";

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
// A string literal passed here becomes a std::string first and so ends at its first NUL.
Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }
Bytes Be16(std::uint32_t v) {
  return {static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)};
}
Bytes Be32(std::uint32_t v) {
  return {static_cast<unsigned char>(v >> 24), static_cast<unsigned char>(v >> 16),
          static_cast<unsigned char>(v >> 8), static_cast<unsigned char>(v)};
}
Bytes Le32(std::uint32_t v) {
  return {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8),
          static_cast<unsigned char>(v >> 16), static_cast<unsigned char>(v >> 24)};
}
// A big-endian number of 0, 4 or 8 bytes.
Bytes BeSized(std::uint64_t v, int bytes) {
  Bytes out;
  // Writes the highest byte first. Zero bytes gives an empty result, which is how a field of width
  // 0 disappears from a box; bits above the width are dropped.
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
  return out;
}

// A big-endian TIFF structure whose IFD0 holds one entry: DateTimeOriginal.
Bytes DatedTiff(const std::string& date = "2019:03:10 02:30:00") {
  // The value offset 26 is fixed by the layout: 8 header bytes, 2 for the entry count, 12 for the
  // entry and 4 for the next-IFD offset. The count includes the final NUL, so the default date has
  // 20 bytes and the whole structure 46. A date of three characters or fewer would belong in the
  // entry itself, not behind an offset.
  Bytes tiff = Concat({Text("MM"), Be16(42), Be32(8), Be16(1), Be16(36867), Be16(2),
                       Be32(static_cast<std::uint32_t>(date.size() + 1)), Be32(26), Be32(0),
                       Text(date), Bytes{0}});
  return tiff;
}

// The size field counts its own 8 header bytes as well as the payload.
Bytes Box(const std::string& type, const Bytes& payload) {
  return Concat({Be32(static_cast<std::uint32_t>(8 + payload.size())), Text(type), payload});
}
// A box with a 64-bit size.
Bytes LargeBox(const std::string& type, const Bytes& payload) {
  // A 32-bit size of 1 announces that the real size follows the type as 8 bytes, so the header
  // grows to 16 bytes and the size counts all of them.
  return Concat({Be32(1), Text(type), BeSized(16 + payload.size(), 8), payload});
}
// Puts one version byte and three zero flag bytes before the payload, so the box's own fields
// start 12 bytes in.
Bytes FullBox(const std::string& type, std::uint8_t version, const Bytes& payload) {
  return Box(type, Concat({Bytes{version, 0, 0, 0}, payload}));
}

// Writes test files into its own temporary directory. Opening with "wb" replaces a file of the
// same name, so table tests can reuse one name as long as they read each file before writing the
// next.
struct Written {
  TempDir dir;
  std::string Write(const std::string& name, const Bytes& bytes) {
    const std::string path = dir.path() + "/" + name;
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (!bytes.empty()) std::fwrite(bytes.data(), 1, bytes.size(), out);
    std::fclose(out);
    return path;
  }
};

// The date a read in `mode` finds; "-" when it finds none, "failed" when the
// read fails. The date-only read must agree.
std::string DateOf(const std::string& path, ReadMode mode) {
  TagList tags;
  TagList dateTags;
  const bool read = ReadImageTags(path, tags, mode);
  // Each file that passes through here is read twice, into separate lists, so all the container
  // tests also check that the date-only read succeeds, fails and dates exactly as the full read
  // does.
  EXPECT_EQ(ReadShootingDateTags(path, dateTags, mode), read) << path;
  EXPECT_EQ(dateTags.Values("36867"), tags.Values("36867")) << path;
  if (!read) {
    // A failed read must not leave tags behind from whatever it parsed before giving up.
    EXPECT_EQ(tags.Count(), 0);
    return "failed";
  }
  const std::string date = tags.Values("36867");
  return date.empty() ? "-" : date;
}

// Fixes the time zone to UTC for one test and restores it afterwards. Movie dates are shown as
// local time, so without this the expected strings would depend on the machine's zone.
class UtcZone : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* zone = std::getenv("TZ");
    // The value is copied before setenv runs, because setenv may invalidate the pointer getenv
    // returned. had_ tells an unset variable from an empty one, so that TearDown can restore
    // either state.
    saved_ = zone != nullptr ? zone : "";
    had_ = zone != nullptr;
    setenv("TZ", "UTC", 1);
    // Changing the variable alone is not enough: tzset makes the C library take over the new zone.
    tzset();
  }
  // Runs even when an ASSERT ends a test early, so a test may change TZ itself without restoring
  // it.
  void TearDown() override {
    if (had_) {
      setenv("TZ", saved_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  Written files_;

 private:
  std::string saved_;
  bool had_ = false;
};

// --- JPEG -------------------------------------------------------------------

Bytes Segment(unsigned char marker, const Bytes& payload) {
  // The length field counts its own 2 bytes but not the marker: the 7 bytes of "scanned" are
  // stored with length 9.
  return Concat(
      {Bytes{0xFF, marker}, Be16(static_cast<std::uint32_t>(payload.size() + 2)), payload});
}
Bytes ExifSegment(const Bytes& tiff) {
  return Segment(0xE1, Concat({Text("Exif"), Bytes{0, 0}, tiff}));
}

using WideJpeg = UtcZone;

// The Exif segment can be reached only by stepping over the earlier segments by their lengths, and
// an APP1 without the Exif identifier must be passed over too. The search ends at SOS. A length of
// 0x4000 runs past these small files, and a length of 1 cannot even cover the length field, so
// both fail the read.
TEST_F(WideJpeg, FindsTheExifSegmentBehindOtherSegments) {
  const Bytes soi = {0xFF, 0xD8};
  const Bytes app0 = Segment(0xE0, Text("JFIF\0\1\1\0\0\1\0\1\0\0"));
  const Bytes com = Segment(0xFE, Text("scanned"));
  const Bytes icc = Segment(0xE2, Text("ICC_PROFILE\0\1\1...."));
  const Bytes xmp = Segment(0xE1, Text("http://ns.adobe.com/xap/1.0/\0<x/>"));
  const Bytes dqt = Segment(0xDB, Bytes(65, 1));
  const Bytes sos = Segment(0xDA, Bytes(10, 0));
  const Bytes exif = ExifSegment(DatedTiff());
  struct Case {
    const char* name;
    Bytes bytes;
    std::string wide;
  } cases[] = {
      {"COM before Exif", Concat({soi, com, exif}), kDate},
      {"APP0, APP2 before Exif", Concat({soi, app0, icc, exif}), kDate},
      {"XMP APP1, DQT before Exif", Concat({soi, xmp, dqt, exif}), kDate},
      {"fill bytes before a marker", Concat({soi, Bytes{0xFF, 0xFF}, com, exif}), kDate},
      {"Exif after SOS", Concat({soi, com, sos, exif}), "failed"},
      {"segment length past the end", Concat({soi, Bytes{0xFF, 0xFE, 0x40, 0}, exif}), "failed"},
      {"segment length below 2", Concat({soi, Bytes{0xFF, 0xFE, 0, 1}, exif}), "failed"},
      {"Exif identifier without its NULs",
       Concat({soi, com, Segment(0xE1, Concat({Text("Exif"), Bytes{0, 1}, DatedTiff()}))}),
       "failed"},
      {"no SOI", Concat({com, exif}), "failed"},
  };
  for (const Case& c : cases) {
    const std::string path = files_.Write("a.jpg", c.bytes);
    EXPECT_EQ(DateOf(path, ReadMode::kWide), c.wide) << c.name;
    // Strict mode fails on every row, including those the wide read dates. It does accept the file
    // of the next test, where the Exif segment directly follows SOI.
    EXPECT_EQ(DateOf(path, ReadMode::kStrict), "failed") << c.name;
  }
}

TEST_F(WideJpeg, AStrictlyDatedFileKeepsItsStrictLines) {
  // The strict read dates it: the wide mode must list exactly the same.
  const std::string path = files_.Write(
      "a.jpg", Concat({Bytes{0xFF, 0xD8}, ExifSegment(DatedTiff()), Segment(0xFE, Text("x"))}));
  TagList strict;
  TagList wide;
  // ASSERT, because two failed reads would leave two empty lists that compare equal.
  ASSERT_TRUE(ReadImageTags(path, strict, ReadMode::kStrict));
  ASSERT_TRUE(ReadImageTags(path, wide, ReadMode::kWide));
  EXPECT_EQ(wide.Lines(), strict.Lines());
}

// --- HEIF -------------------------------------------------------------------

struct HeifLayout {
  // The defaults describe a file the wide read dates. Each layout in the tests below changes only
  // the fields it is about, so a failure points at them.
  std::uint8_t ilocVersion = 1;
  // Widths in bytes of the iloc fields; 0 leaves the field out. Each has to fit in 4 bits, since
  // Heif packs them into one 16-bit word.
  int offsetSize = 4, lengthSize = 4, baseOffsetSize = 0;
  int constructionMethod = 0;  // 1: the item lies in "idat"
  std::uint8_t infeVersion = 2;
  bool largeMdat = false;
  bool splitExtents = false;  // the Exif item in two extents
  std::string handler = "pict";
};

Bytes Infe(std::uint8_t version, std::uint32_t id, const std::string& type) {
  // Version 2 stores the item id in 16 bits and version 3 in 32. The zero word after it is the
  // protection index, and the last byte is an empty item name.
  const Bytes idBytes = version == 2 ? Be16(id) : Be32(id);
  return FullBox("infe", version, Concat({idBytes, Be16(0), Text(type), Bytes{0}}));
}

// An ftyp of 28 bytes (not the strict read's 24), "meta" with "hdlr",
// "iinf" (an image item and the Exif item) and "iloc", then "mdat" or
// "idat" holding the Exif item.
Bytes Heif(const HeifLayout& layout) {
  // The leading 6 is the number of bytes between this field and the TIFF header, here the
  // identifier and its two NULs. The item is 4 + 6 + 46 = 56 bytes long.
  const Bytes item = Concat({Be32(6), Text("Exif"), Bytes{0, 0}, DatedTiff()});
  const Bytes ftyp = Box("ftyp", Concat({Text("heic"), Be32(0), Text("mif1heic")}));
  const Bytes hdlr = FullBox("hdlr", 0, Concat({Be32(0), Text(layout.handler), Bytes(13, 0)}));
  // Item 2 is the Exif item. The iloc box refers to it by the same id, so the two must change
  // together.
  const Bytes iinf = FullBox(
      "iinf", 0,
      Concat({Be16(2), Infe(layout.infeVersion, 1, "hvc1"), Infe(layout.infeVersion, 2, "Exif")}));
  // The iloc box's size does not depend on the offsets, so it is built twice:
  // once to learn the layout, once with the real offsets.
  const auto iloc = [&](std::uint64_t exifOffset) {
    // Version 2 widens the item count and the ids to 32 bits; version 0 has no construction method
    // field at all.
    const bool v2 = layout.ilocVersion == 2;
    const auto id = [&](std::uint32_t v) { return v2 ? Be32(v) : Be16(v); };
    const auto method = [&](int m) {
      return layout.ilocVersion == 0 ? Bytes{} : Be16(static_cast<std::uint32_t>(m));
    };
    // With a base offset field, 2 is stored there and taken off the extent offsets, so a reader
    // that ignores the base lands two bytes early. In the sizing pass the offset is 0 and the
    // subtraction wraps around, which does no harm because only the box's size is used then.
    const std::uint64_t base = layout.baseOffsetSize == 0 ? 0 : 2;  // offsets count from 2
    Bytes exifExtents;
    if (layout.splitExtents) {
      // The first 10 bytes hold the offset field and the identifier, so the second extent holds
      // the 46 bytes of the TIFF structure. A reader that takes only the first extent finds no
      // date.
      exifExtents = Concat({Be16(2), BeSized(exifOffset - base, layout.offsetSize),
                            BeSized(10, layout.lengthSize),
                            BeSized(exifOffset + 10 - base, layout.offsetSize),
                            BeSized(item.size() - 10, layout.lengthSize)});
    } else {
      exifExtents = Concat({Be16(1), BeSized(exifOffset - base, layout.offsetSize),
                            BeSized(item.size(), layout.lengthSize)});
    }
    // Four bits per width, from the top: offset, length, base offset, and an unused nibble. The
    // default widths 4, 4 and 0 give 0x4400.
    const std::uint32_t sizes = static_cast<std::uint32_t>(
        layout.offsetSize << 12 | layout.lengthSize << 8 | layout.baseOffsetSize << 4);
    return FullBox("iloc", layout.ilocVersion,
                   Concat({Be16(sizes), v2 ? Be32(2) : Be16(2),
                           // the image item: one extent at 0 of length 0
                           id(1), method(0), Be16(0), BeSized(0, layout.baseOffsetSize), Be16(1),
                           BeSized(0, layout.offsetSize), BeSized(0, layout.lengthSize),
                           // the Exif item
                           id(2), method(layout.constructionMethod), Be16(0),
                           BeSized(base, layout.baseOffsetSize), exifExtents}));
  };
  const bool inIdat = layout.constructionMethod == 1;
  const auto meta = [&](std::uint64_t exifOffset) {
    return FullBox("meta", 0,
                   Concat({hdlr, iinf, iloc(exifOffset), inIdat ? Box("idat", item) : Bytes{}}));
  };
  // Seven filler bytes keep the item away from the start of the payload, so a reader that ignores
  // the offset cannot find it by luck. With "idat" the filler is all that mdat holds.
  const Bytes mdatPayload = Concat({Bytes(7, 0xAA), inIdat ? Bytes{} : item});
  // Field widths do not depend on the offset's value, so the size found with offset 0 also holds
  // for the final box.
  const std::size_t metaSize = meta(0).size();
  const std::size_t mdatHeader = layout.largeMdat ? 16 : 8;
  // Offsets into "idat" count from the start of its payload, hence 0. Otherwise they count from
  // the start of the file, past ftyp, meta, the mdat header (8 or 16 bytes) and the filler.
  const std::uint64_t exifOffset = inIdat ? 0 : ftyp.size() + metaSize + mdatHeader + 7;
  const Bytes mdat = layout.largeMdat ? LargeBox("mdat", mdatPayload) : Box("mdat", mdatPayload);
  return Concat({ftyp, meta(exifOffset), mdat});
}

using WideHeif = UtcZone;

// Nine combinations of iloc version and field width plus five special layouts, each written under
// four extensions.
TEST_F(WideHeif, FollowsTheItemLocationOfEveryVersionAndFieldSize) {
  std::vector<std::pair<std::string, HeifLayout>> layouts;
  for (const std::uint8_t version : {std::uint8_t{0}, std::uint8_t{1}, std::uint8_t{2}}) {
    for (int size : {0, 4, 8}) {
      HeifLayout layout;
      layout.ilocVersion = version;
      layout.baseOffsetSize = size;
      // Size 0 removes only the base offset field. Offset and length keep their 4 bytes, since an
      // offset of width 0 could not point at the item.
      if (size != 0) layout.offsetSize = layout.lengthSize = size;
      layouts.push_back(
          {"iloc v" + std::to_string(version) + " sizes " + std::to_string(size), layout});
    }
  }
  HeifLayout idat;
  // Relies on the default iloc version 1, because version 0 has nowhere to store the method.
  idat.constructionMethod = 1;
  layouts.push_back({"construction method 1 with idat", idat});
  HeifLayout infe3;
  infe3.infeVersion = 3;
  layouts.push_back({"infe version 3", infe3});
  HeifLayout large;
  large.largeMdat = true;
  layouts.push_back({"64-bit mdat size", large});
  // Works because the item is the last thing in mdat and mdat is the last box, so the file's end
  // is also the item's end.
  HeifLayout toTheEnd;  // a length field of 0 bytes: the extent runs to the file's end
  toTheEnd.lengthSize = 0;
  layouts.push_back({"length size 0", toTheEnd});
  HeifLayout split;
  split.splitExtents = true;
  layouts.push_back({"two extents", split});
  for (const auto& [name, layout] : layouts) {
    for (const char* extension : {".heic", ".heif", ".hif", ".avif"}) {
      const std::string path = files_.Write(std::string("a") + extension, Heif(layout));
      EXPECT_EQ(DateOf(path, ReadMode::kWide), kDate) << name << " " << extension;
      EXPECT_EQ(DateOf(path, ReadMode::kStrict), "failed") << name << " " << extension;
    }
  }
}

// The boxes stay consistent in themselves; only the one named property is unsupported. An offset
// width of 2 is really written with 2 bytes, so the read must fail because of the width, not
// because later fields have shifted.
TEST_F(WideHeif, RejectsWhatItCannotPlace) {
  HeifLayout video;
  video.handler = "vide";
  HeifLayout method2;
  method2.constructionMethod = 2;
  HeifLayout oddSize;
  oddSize.offsetSize = 2;
  const std::pair<const char*, Bytes> cases[] = {
      {"handler other than pict", Heif(video)},
      {"construction method 2", Heif(method2)},
      {"offset size 2", Heif(oddSize)},
  };
  for (const auto& [name, bytes] : cases) {
    EXPECT_EQ(DateOf(files_.Write("a.heic", bytes), ReadMode::kWide), "failed") << name;
  }
  // A meta box that claims more than the file holds.
  Bytes tooLong = Heif(HeifLayout{});
  tooLong[28 + 2] = 0x7F;
  EXPECT_EQ(DateOf(files_.Write("b.heic", tooLong), ReadMode::kWide), "failed");
}

// --- CR3, JPEG XL, WebP -------------------------------------------------------

using WideContainers = UtcZone;

TEST_F(WideContainers, Cr3TakesIfd0AndTheExifIfdFromTheCanonBox) {
  // The 16-byte user type that marks the uuid box as Canon's. It comes first in the payload,
  // before the CMT boxes.
  const Bytes canon = {0x85, 0xc0, 0xb6, 0x87, 0x82, 0x0f, 0x11, 0xe0,
                       0x81, 0x11, 0xf4, 0xce, 0x46, 0x2b, 0x6a, 0x48};
  const Bytes ifd0 = Concat({Text("MM"), Be16(42), Be32(8), Be16(1), Be16(271), Be16(2), Be32(4),
                             Text("Cam\0"), Be32(0)});
  // CMT1 and CMT2 each hold a complete TIFF structure with its own header, so offsets count from
  // the start of that box's payload. The date is only in CMT2 and tag 271 only in CMT1, so both
  // must be read.
  const Bytes uuid = Box("uuid", Concat({canon, Box("CMT1", ifd0), Box("CMT2", DatedTiff())}));
  const Bytes ftyp = Box("ftyp", Concat({Text("crx "), Be32(1), Text("crx isom")}));
  const std::string path = files_.Write("a.cr3", Concat({ftyp, Box("moov", uuid)}));
  EXPECT_EQ(DateOf(path, ReadMode::kWide), kDate);
  TagList tags;
  ASSERT_TRUE(ReadImageTags(path, tags, ReadMode::kWide));
  // The tag from CMT1 has to be listed first, ahead of those from CMT2.
  EXPECT_EQ(tags[0], "271=Cam");
  // Another user type is not Canon's.
  Bytes other = Concat({ftyp, Box("moov", uuid)});
  // Skips the headers of moov and uuid, 8 bytes each, and flips one bit in the first byte of the
  // user type.
  other[ftyp.size() + 8 + 8] ^= 1;
  EXPECT_EQ(DateOf(files_.Write("b.cr3", other), ReadMode::kWide), "failed");
}

// The Exif box starts with a 32-bit offset to the TIFF header: 6 skips the identifier, 0 means the
// header follows at once, and 4000 points beyond the 46 bytes that are there. A bare codestream
// has no boxes and so fails.
TEST_F(WideContainers, JpegXlReadsTheExifBoxOfTheContainerOnly) {
  const Bytes signature = Box("JXL ", Be32(0x0D0A870A));
  const Bytes ftyp = Box("ftyp", Concat({Text("jxl "), Be32(0), Text("jxl ")}));
  const Bytes exif = Box("Exif", Concat({Be32(6), Text("Exif"), Bytes{0, 0}, DatedTiff()}));
  const Bytes codestream = Box("jxlc", Bytes{0xFF, 0x0A, 1, 2, 3});
  EXPECT_EQ(
      DateOf(files_.Write("a.jxl", Concat({signature, ftyp, codestream, exif})), ReadMode::kWide),
      kDate);
  EXPECT_EQ(DateOf(files_.Write("b.jxl", Concat({signature, ftyp,
                                                 Box("Exif", Concat({Be32(0), DatedTiff()}))})),
                   ReadMode::kWide),
            kDate);
  EXPECT_EQ(DateOf(files_.Write("c.jxl", Bytes{0xFF, 0x0A, 1, 2, 3, 4, 5, 6}), ReadMode::kWide),
            "failed");
  EXPECT_EQ(DateOf(files_.Write("d.jxl", Concat({signature, ftyp,
                                                 Box("Exif", Concat({Be32(4000), DatedTiff()}))})),
                   ReadMode::kWide),
            "failed");
}

Bytes Webp(const Bytes& exifPayload) {
  const Bytes vp8x = Concat({Text("VP8X"), Le32(10), Bytes(10, 0)});
  // The chunk length stays 5: RIFF does not count the padding byte, and the reader has to skip it
  // to find the next chunk.
  const Bytes vp8 = Concat({Text("VP8 "), Le32(5), Bytes(5, 0), Bytes{0}});  // padded to even
  const Bytes exif = Concat({Text("EXIF"), Le32(static_cast<std::uint32_t>(exifPayload.size())),
                             exifPayload, exifPayload.size() % 2 ? Bytes{0} : Bytes{}});
  // The RIFF length covers everything after its own field, beginning with "WEBP", which makes it
  // the file size minus 8.
  const Bytes body = Concat({Text("WEBP"), vp8x, vp8, exif});
  return Concat({Text("RIFF"), Le32(static_cast<std::uint32_t>(body.size())), body});
}

TEST_F(WideContainers, WebpReadsTheExifChunkWithOrWithoutItsIdentifier) {
  EXPECT_EQ(DateOf(files_.Write("a.webp", Webp(DatedTiff())), ReadMode::kWide), kDate);
  EXPECT_EQ(DateOf(files_.Write("b.webp", Webp(Concat({Text("Exif"), Bytes{0, 0}, DatedTiff()}))),
                   ReadMode::kWide),
            kDate);
  Bytes riffTooLong = Webp(DatedTiff());
  // Byte 6 is the third byte of the little-endian length at bytes 4 to 7, so 0x10 there adds
  // 1048576 to it, far beyond the file.
  riffTooLong[6] = 0x10;
  EXPECT_EQ(DateOf(files_.Write("c.webp", riffTooLong), ReadMode::kWide), "failed");
  EXPECT_EQ(DateOf(files_.Write("d.webp", Webp(DatedTiff())), ReadMode::kStrict), "failed");
}

// --- PNG --------------------------------------------------------------------

Bytes Chunk(const std::string& type, const Bytes& data) {
  // The length counts the data only. The checksum is written as 0, so these tests pass only while
  // the reader does not verify it.
  return Concat({Be32(static_cast<std::uint32_t>(data.size())), Text(type), data, Be32(0)});
}

Bytes Png(std::initializer_list<Bytes> chunks) {
  Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  // The signature takes 8 bytes and the IHDR chunk 25, so the first chunk passed in starts at byte
  // 33. The test of bad sizes relies on that position.
  out = Concat({out, Chunk("IHDR", Bytes(13, 0))});
  for (const Bytes& chunk : chunks) out = Concat({out, chunk});
  return Concat({out, Chunk("IEND", {})});
}

// The text an editor writes: a name line, the length, hex digits in lines.
std::string RawProfile(const Bytes& bytes) {
  // The length line gives the number of decoded bytes, not of digits. A line break follows every
  // 36 bytes, or 72 digits, so a decoder has to skip breaks inside the data.
  std::string text = "\nexif\n" + std::to_string(bytes.size()) + "\n";
  static const char* digits = "0123456789abcdef";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    text += digits[bytes[i] >> 4];
    text += digits[bytes[i] & 15];
    if (i % 36 == 35) text += '\n';
  }
  return text + "\n";
}

Bytes Deflate(const std::string& text) {
  // compress needs room for the worst case up front. It then sets size to the bytes really
  // written, and the buffer is cut to that.
  uLongf size = compressBound(static_cast<uLong>(text.size()));
  Bytes out(size);
  compress(out.data(), &size, reinterpret_cast<const Bytef*>(text.data()),
           static_cast<uLong>(text.size()));
  out.resize(size);
  return out;
}

using WidePng = UtcZone;

TEST_F(WidePng, ReadsTheExifChunkAndRawProfileText) {
  // The text forms carry the identifier before the TIFF structure, while the eXIf chunk holds the
  // bare structure.
  const Bytes app1 = Concat({Text("Exif"), Bytes{0, 0}, DatedTiff()});
  const std::string profile = RawProfile(app1);
  // The NUL that ends the keyword is added as a char, since it would be lost inside the literal.
  const Bytes exifKey = Text(std::string("Raw profile type exif") + '\0');
  const Bytes app1Key = Text(std::string("Raw profile type APP1") + '\0');
  const Bytes other = Chunk("tEXt", Text(std::string("Comment") + '\0' + "hello"));
  // After the keyword, zTXt has one compression method byte. iTXt has a compression flag, a
  // method, and a language and a translated keyword that each end in NUL; the four zero bytes of
  // the plain row are those fields with both strings empty.
  const std::pair<const char*, Bytes> cases[] = {
      {"eXIf", Png({other, Chunk("eXIf", DatedTiff())})},
      {"tEXt exif", Png({other, Chunk("tEXt", Concat({exifKey, Text(profile)}))})},
      {"tEXt APP1", Png({Chunk("tEXt", Concat({app1Key, Text(profile)}))})},
      {"zTXt", Png({Chunk("zTXt", Concat({exifKey, Bytes{0}, Deflate(profile)}))})},
      {"iTXt compressed",
       Png({Chunk("iTXt", Concat({exifKey, Bytes{1, 0}, Text(std::string("en") + '\0' + '\0'),
                                  Deflate(profile)}))})},
      {"iTXt plain", Png({Chunk("iTXt", Concat({exifKey, Bytes{0, 0, 0, 0}, Text(profile)}))})},
  };
  for (const auto& [name, bytes] : cases) {
    EXPECT_EQ(DateOf(files_.Write("a.png", bytes), ReadMode::kWide), kDate) << name;
    EXPECT_EQ(DateOf(files_.Write("a.png", bytes), ReadMode::kStrict), "failed") << name;
  }
}

TEST_F(WidePng, RejectsBadSizesDamagedTextAndInflationBeyondTheBound) {
  const Bytes exifKey = Text(std::string("Raw profile type exif") + '\0');
  const std::string profile = RawProfile(Concat({Text("Exif"), Bytes{0, 0}, DatedTiff()}));
  Bytes cutDeflate = Deflate(profile);
  cutDeflate.resize(cutDeflate.size() / 2);
  // Far more than the bound once inflated, a few kilobytes as stored.
  const std::string bomb = "\nexif\n99999999\n" + std::string(32 * 1024 * 1024, '0');
  Bytes longChunk = Png({Chunk("eXIf", DatedTiff())});
  // Sets the third byte of the big-endian length at byte 33, which adds 0x4000 = 16384 to it.
  longChunk[33 + 2] = 0x40;  // the eXIf length runs past the file
  // The row with too few digits keeps 60 characters: 9 for the heading and 51 digits, enough for
  // 25 of the 52 bytes announced. The last row has 4 bytes, less than the 8 of a TIFF header.
  const std::pair<const char*, Bytes> cases[] = {
      {"chunk past the end", longChunk},
      {"cut deflate stream", Png({Chunk("zTXt", Concat({exifKey, Bytes{0}, cutDeflate}))})},
      {"inflates beyond the bound",
       Png({Chunk("zTXt", Concat({exifKey, Bytes{0}, Deflate(bomb)}))})},
      {"fewer digits than the length",
       Png({Chunk("tEXt", Concat({exifKey, Text(profile.substr(0, 60))}))})},
      {"not hex", Png({Chunk("tEXt", Concat({exifKey, Text("\nexif\n4\nzzzzzzzz\n")}))})},
      {"eXIf too short", Png({Chunk("eXIf", Bytes{'M', 'M', 0, 42})})},
  };
  for (const auto& [name, bytes] : cases) {
    EXPECT_EQ(DateOf(files_.Write("a.png", bytes), ReadMode::kWide), "failed") << name;
  }
}

// Spaces before the length and digits in either case are accepted. Two bytes where three are
// announced, a length of 0 and a length that is not a number are refused.
TEST(RawProfile, DecodesHexDigitsAcrossLineBreaks) {
  Bytes bytes;
  ASSERT_TRUE(DecodeRawProfile(Text("\nexif\n      3\n0a0B\nff\n"), bytes));
  EXPECT_EQ(bytes, (Bytes{0x0A, 0x0B, 0xFF}));
  EXPECT_FALSE(DecodeRawProfile(Text("\nexif\n3\n0a0b\n"), bytes));
  EXPECT_FALSE(DecodeRawProfile(Text("\nexif\n0\n"), bytes));
  EXPECT_FALSE(DecodeRawProfile(Text("\nexif\nx\n00"), bytes));
}

// --- Movies -----------------------------------------------------------------

Bytes Mvhd(std::uint8_t version, std::uint64_t created) {
  // Version 1 widens both times and the duration to 64 bits, but the time scale stays at 32. A
  // duration of 1200 at 600 units per second is 2 seconds.
  const Bytes times =
      version == 1 ? Concat({BeSized(created, 8), BeSized(created, 8), Be32(600), BeSized(1200, 8)})
                   : Concat({Be32(static_cast<std::uint32_t>(created)),
                             Be32(static_cast<std::uint32_t>(created)), Be32(600), Be32(1200)});
  return FullBox("mvhd", version, Concat({times, Bytes(80, 0)}));
}

Bytes AppleMeta(const std::string& value, bool fullBox) {
  const std::string key = "com.apple.quicktime.creationdate";
  // Entries in ilst name their key by its position, counted from 1. The empty key in front makes
  // the creation date key 2, so a reader that ignores the index or counts from 0 picks the wrong
  // one.
  const Bytes keys =
      FullBox("keys", 0,
              Concat({Be32(2), Be32(8), Text("mdta"),  // an empty key first
                      Be32(static_cast<std::uint32_t>(8 + key.size())), Text("mdta"), Text(key)}));
  const Bytes data = Box("data", Concat({Be32(1), Be32(0), Text(value)}));
  const Bytes ilst =
      Box("ilst", Concat({Be32(static_cast<std::uint32_t>(8 + data.size())), Be32(2), data}));
  const Bytes hdlr = FullBox("hdlr", 0, Concat({Be32(0), Text("mdta"), Bytes(13, 0)}));
  const Bytes children = Concat({hdlr, keys, ilst});
  // QuickTime writes meta as a plain box, ISO files with a version and flags. The children
  // therefore start at byte 8 or 12, and the reader has to tell which.
  return fullBox ? FullBox("meta", 0, children) : Box("meta", children);
}

// 1904 seconds of a UTC time.
std::uint64_t MovieSeconds(int y, int mo, int d, int h, int mi, int s) {
  // 2082844800 is the number of seconds from 1904 to 1970: 24107 days of 86400 seconds.
  return static_cast<std::uint64_t>(UtcSeconds(y, mo, d, h, mi, s) + 2082844800);
}

using WideMovie = UtcZone;

// The Apple key wins only when it is a real date with a UTC offset; otherwise the movie header
// decides. 08:09:10 at +0900 is 23:09:10 UTC on the day before. A movie with either source but no
// usable date reads as "-", while one with neither fails. The oversized mdat swallows the moov
// behind it, so that read fails as well.
TEST_F(WideMovie, TakesTheAppleKeyThenTheMovieHeader) {
  const Bytes ftyp = Box("ftyp", Concat({Text("qt  "), Be32(0), Text("qt  ")}));
  const std::uint64_t header = MovieSeconds(2021, 7, 4, 18, 30, 5);
  const Bytes mdat = Box("mdat", Bytes(64, 0x55));
  struct Case {
    const char* name;
    Bytes bytes;
    std::string date;
  } cases[] = {
      {"mvhd v0", Concat({ftyp, mdat, Box("moov", Mvhd(0, header))}), "2021/07/04 18:30:05"},
      {"mvhd v1", Concat({ftyp, Box("moov", Mvhd(1, header))}), "2021/07/04 18:30:05"},
      {"64-bit mdat before moov",
       Concat({ftyp, LargeBox("mdat", Bytes(64, 0)), Box("moov", Mvhd(0, header))}),
       "2021/07/04 18:30:05"},
      {"Apple key with +0900",
       Concat({ftyp, Box("moov",
                         Concat({Mvhd(0, header), AppleMeta("2022-03-05T08:09:10+0900", false)}))}),
       "2022/03/04 23:09:10"},
      {"Apple key with -05:00 in an ISO meta",
       Concat({ftyp, Box("moov",
                         Concat({Mvhd(0, header), AppleMeta("2022-03-05T08:09:10-05:00", true)}))}),
       "2022/03/05 13:09:10"},
      {"Apple key in UTC",
       Concat({ftyp,
               Box("moov", Concat({Mvhd(0, header), AppleMeta("2022-03-05T08:09:10Z", false)}))}),
       "2022/03/05 08:09:10"},
      {"Apple key without an offset: the header",
       Concat(
           {ftyp, Box("moov", Concat({Mvhd(0, header), AppleMeta("2022-03-05T08:09:10", false)}))}),
       "2021/07/04 18:30:05"},
      {"Apple key not a date: the header",
       Concat({ftyp,
               Box("moov", Concat({Mvhd(0, header), AppleMeta("2022-02-30T08:09:10Z", false)}))}),
       "2021/07/04 18:30:05"},
      {"creation time 0", Concat({ftyp, Box("moov", Mvhd(0, 0))}), "-"},
      {"mvhd v1 time with the top bit set", Concat({ftyp, Box("moov", Mvhd(1, 1ull << 63))}), "-"},
      {"mvhd v1 time of all ones", Concat({ftyp, Box("moov", Mvhd(1, UINT64_MAX))}), "-"},
      {"mvhd v1 time past year 9999", Concat({ftyp, Box("moov", Mvhd(1, 1ull << 40))}), "-"},
      {"mvhd v1 time in a year past 2^31",
       Concat({ftyp, Box("moov", Mvhd(1, 67768009889011200ull))}), "-"},
      {"no moov", Concat({ftyp, mdat}), "failed"},
      {"moov without mvhd", Concat({ftyp, Box("moov", Box("trak", {}))}), "failed"},
      {"Apple key without mvhd",
       Concat({ftyp, Box("moov", AppleMeta("2022-03-05T08:09:10Z", false))}),
       "2022/03/05 08:09:10"},
      {"Apple key not a date, no mvhd", Concat({ftyp, Box("moov", AppleMeta("yesterday", false))}),
       "-"},
      {"mdat past the end",
       Concat({ftyp, Be32(0x7FFFFFFF), Text("mdat"), Box("moov", Mvhd(0, header))}), "failed"},
  };
  // The extension must make no difference to the result.
  for (const Case& c : cases) {
    for (const char* extension : {".mov", ".mp4", ".m4v", ".3gp"}) {
      const std::string path = files_.Write(std::string("a") + extension, c.bytes);
      EXPECT_EQ(DateOf(path, ReadMode::kWide), c.date) << c.name << " " << extension;
      EXPECT_EQ(DateOf(path, ReadMode::kStrict), "failed") << c.name;
    }
  }
}

// The header's unsigned 1904 seconds become signed 1970 seconds, or none
// when they lie beyond the signed range.
TEST(MovieTime, ConvertsWhatASigned64BitCountHolds) {
  constexpr std::uint64_t kOffset = 2082844800;
  // The largest count that still fits: taking off the offset leaves exactly INT64_MAX. One second
  // more must be refused, not wrapped to a negative time.
  constexpr std::uint64_t kLargest = (1ull << 63) - 1 + kOffset;
  const struct {
    std::uint64_t seconds;
    bool converted;
    std::int64_t unixSeconds;
  } cases[] = {
      {0, true, -2082844800},
      {kOffset, true, 0},
      {1ull << 63, true, INT64_MAX - 2082844800 + 1},  // the top bit set
      {kLargest, true, INT64_MAX},
      {kLargest + 1, false, 0},
      {UINT64_MAX, false, 0},
  };
  for (const auto& c : cases) {
    std::int64_t unixSeconds = 0;
    EXPECT_EQ(MovieTimeToUnix(c.seconds, unixSeconds), c.converted) << c.seconds;
    // The output value is compared only after a successful conversion; the 0 in the refused rows
    // is a filler.
    if (c.converted) {
      EXPECT_EQ(unixSeconds, c.unixSeconds) << c.seconds;
    }
  }
}

TEST_F(WideMovie, ShowsTheInstantAsLocalWallClockTime) {
  const std::string path =
      files_.Write("a.mov", Box("moov", Concat({Mvhd(0, MovieSeconds(2021, 7, 4, 18, 30, 5)),
                                                AppleMeta("2022-03-05T08:09:10+0900", false)})));
  // Replaces the UTC set by the fixture, which puts the original zone back afterwards. Tokyo is
  // nine hours ahead of UTC, so the creation date comes out as the same clock time the key holds.
  setenv("TZ", "Asia/Tokyo", 1);
  tzset();
  TagList tags;
  ASSERT_TRUE(ReadImageTags(path, tags, ReadMode::kWide));
  // Only tag 36867 follows the local zone. The header times stay in UTC and the Apple value keeps
  // its own text and offset.
  EXPECT_EQ(tags.Lines(),
            (std::vector<std::string>{"MOV:CreateDate=2021-07-04T18:30:05Z",
                                      "MOV:ModifyDate=2021-07-04T18:30:05Z", "MOV:Duration=2.000",
                                      "MOV:CreationDate=2022-03-05T08:09:10+0900",
                                      "36867=2022/03/05 08:09:10"}));
}

// --- The wide corpus ----------------------------------------------------------

TEST(WideCorpus, EveryFileGetsTheReferenceDate) {
  DORVANE_REQUIRE_CORPUS();
  const std::string dir = CorpusDir() + "/wide";
  // Movies are compared as UTC wall-clock time.
  const char* zone = std::getenv("TZ");
  // Copied before setenv for the same reason as in UtcZone; this test does not use that fixture
  // and restores the zone itself at its end.
  const std::string saved = zone != nullptr ? zone : "";
  setenv("TZ", "UTC", 1);
  tzset();
  const std::vector<std::string> lines = ReadLines(dir + "/reference.tsv");
  ASSERT_GT(lines.size(), 1u);
  // Starts at 1 because the first line is not a sample. In the others the file name stands before
  // the tab and the expected result after it, spelled as DateOf returns it.
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::size_t tab = lines[i].find('\t');
    ASSERT_NE(tab, std::string::npos) << lines[i];
    const std::string name = lines[i].substr(0, tab);
    const std::string expected = lines[i].substr(tab + 1);
    const std::string path = dir + "/" + name;
    const std::string date = DateOf(path, ReadMode::kWide);
    EXPECT_EQ(date, expected) << name;
    // None of them is dated by the strict rules.
    EXPECT_NE(DateOf(path, ReadMode::kStrict).size(), 19u) << name;
  }
  if (zone != nullptr) {
    setenv("TZ", saved.c_str(), 1);
  } else {
    unsetenv("TZ");
  }
  tzset();
}

TEST(WideCorpus, StrictlyDatedSamplesReadTheSameInBothModes) {
  DORVANE_REQUIRE_CORPUS();
  const std::string dir = CorpusDir();
  const std::vector<std::string> lines = ReadLines(dir + "/reference-dates.tsv");
  for (std::size_t i = 1; i < lines.size(); ++i) {
    const std::size_t tab = lines[i].find('\t');
    if (tab == std::string::npos) continue;
    const std::string path = dir + "/" + lines[i].substr(0, tab);
    std::string reference = lines[i].substr(tab + 1);
    TagList strict;
    TagList wide;
    const bool strictRead = ReadImageTags(path, strict, ReadMode::kStrict);
    const bool wideRead = ReadImageTags(path, wide, ReadMode::kWide);
    // The lists have to match only where the strict read found a date; for other files the wide
    // read may list something else.
    if (strictRead && strict.IndexOfName("36867") >= 0) {
      EXPECT_TRUE(wideRead) << path;
      EXPECT_EQ(wide.Lines(), strict.Lines()) << path;
    }
    // Whatever the wide read dates, it dates as the reference reader does.
    if (wide.IndexOfName("36867") >= 0 && reference.size() == 19) {
      // Puts slashes at the two date separators, as the reader writes them. The length check
      // before it guarantees that both positions exist.
      reference[4] = reference[7] = '/';
      EXPECT_EQ(wide.Values("36867"), reference) << path;
    }
  }
}

}  // namespace
}  // namespace dorvane
