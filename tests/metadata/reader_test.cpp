#include "metadata/reader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include "metadata/file_format.h"
#include "metadata/jpeg.h"
#include "metadata/tag_list.h"
#include "test_files.h"

namespace dorvane {
namespace {

using test_files::TempDir;
using Bytes = std::vector<unsigned char>;
using Lines = std::vector<std::string>;

constexpr std::uint16_t kAscii = 2, kShort = 3, kLong = 4, kRational = 5, kSLong = 9;

// Bytes written at chosen offsets, in one byte order; gaps stay zero.
class Layout {
 public:
  explicit Layout(bool bigEndian = false) : big_(bigEndian) {}

  Layout& Put(std::size_t at, const Bytes& bytes) {
    if (bytes_.size() < at + bytes.size()) bytes_.resize(at + bytes.size());
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes_[at + i] = bytes[i];
    return *this;
  }
  Layout& Text(std::size_t at, const std::string& text) {
    return Put(at, Bytes(text.begin(), text.end()));
  }
  Layout& U16(std::size_t at, std::uint32_t v) {
    const auto hi = static_cast<unsigned char>(v >> 8), lo = static_cast<unsigned char>(v);
    return Put(at, big_ ? Bytes{hi, lo} : Bytes{lo, hi});
  }
  Layout& U32(std::size_t at, std::uint32_t v) {
    Bytes b(4);
    for (int i = 0; i < 4; ++i)
      b[std::size_t(big_ ? 3 - i : i)] = static_cast<unsigned char>(v >> (8 * i));
    return Put(at, b);
  }
  // Grows the layout to `size` bytes.
  Layout& Size(std::size_t size) {
    if (bytes_.size() < size) bytes_.resize(size);
    return *this;
  }

  // One TIFF directory at `at`: the entry count, 12-byte entries and a zero
  // next-IFD link. `value` is the value field: an offset, or an inline
  // number (a single SHORT stands in the field's first two bytes).
  struct Entry {
    std::uint16_t tag, type;
    std::uint32_t count, value;
  };
  Layout& Ifd(std::size_t at, std::initializer_list<Entry> entries) {
    U16(at, std::uint32_t(entries.size()));
    std::size_t p = at + 2;
    for (const Entry& e : entries) {
      U16(p, e.tag).U16(p + 2, e.type).U32(p + 4, e.count);
      if (e.type == kShort && e.count == 1) {
        U16(p + 8, e.value).U16(p + 10, 0);
      } else {
        U32(p + 8, e.value);
      }
      p += 12;
    }
    return U32(p, 0);
  }
  Layout& TiffHeader(std::uint32_t magic = 42, std::uint32_t ifd0 = 8) {
    Text(0, big_ ? "MM" : "II");
    return U16(2, magic).U32(4, ifd0);
  }

  const Bytes& bytes() const { return bytes_; }

 private:
  bool big_;
  Bytes bytes_;
};

// The TIFF structure most cases use: IFD0 with the make and the Exif IFD
// pointer, and the Exif IFD with the shooting date.
Bytes SampleTiff(bool bigEndian = false, std::uint32_t magic = 42) {
  Layout t(bigEndian);
  t.TiffHeader(magic)
      .Ifd(8, {{271, kAscii, 6, 200}, {34665, kLong, 1, 100}})
      .Ifd(100, {{36867, kAscii, 20, 220}})
      .Text(200, std::string("Canon\0", 6))
      .Text(220, std::string("2018:03:23 11:47:00\0", 20));
  return t.bytes();
}
const Lines kSampleLines = {"271=Canon", "34665=100", "36867=2018/03/23 11:47:00"};

Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// SOI, an optional JFIF APP0 segment of length 16, and the Exif APP1 segment
// holding `tiff`. The TIFF header stands at 12, or at 30 behind the APP0.
Bytes Jpeg(const Bytes& tiff, bool app0 = false) {
  const std::size_t length = 2 + 6 + tiff.size();
  Bytes out = {0xFF, 0xD8};
  if (app0) {
    out = Concat({out, {0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0}});
  }
  return Concat({out,
                 {0xFF, 0xE1, static_cast<unsigned char>(length >> 8),
                  static_cast<unsigned char>(length), 'E', 'x', 'i', 'f', 0, 0},
                 tiff});
}

// A RAF file: the header, the raw header directory at 100 (when given) and
// the preview JPEG at 400.
Bytes Raf(const Bytes& preview, const Bytes& rawDirectory, std::uint32_t previewOffset = 400) {
  Layout f(true);
  f.Text(0, "FUJIFILMCCD-RAW 0201FF383501")
      .U32(84, previewOffset)
      .U32(88, std::uint32_t(preview.size()))
      .U32(92, rawDirectory.empty() ? 0 : 100)
      .Put(100, rawDirectory)
      .Put(400, preview);
  return f.bytes();
}

// A RAF raw header directory: the count, then type, size, data records.
Bytes RafDirectory(std::uint32_t count,
                   std::initializer_list<std::pair<std::uint16_t, Bytes>> records) {
  Layout d(true);
  d.U32(0, count);
  std::size_t p = 4;
  for (const auto& [type, data] : records) {
    d.U16(p, type).U16(p + 2, std::uint32_t(data.size())).Put(p + 4, data);
    p += 4 + data.size();
  }
  return d.Size(p).bytes();
}

std::size_t X3fHeaderSize(std::uint32_t major, std::uint32_t minor) {
  const std::uint32_t v = major * 10 + minor;
  return v >= 40 ? 768 : v >= 23 ? 264 : 232;
}

// An X3F file: the header with the given version and image size, the preview
// section header and the preview JPEG.
Bytes X3f(std::uint32_t major, std::uint32_t minor, std::uint32_t width, std::uint32_t height,
          std::uint32_t rotation, const Bytes& preview, bool withSection = true) {
  const std::size_t header = X3fHeaderSize(major, minor);
  const std::size_t dims = major * 10 + minor >= 40 ? 40 : 28;
  Layout f(false);
  f.Text(0, "FOVb")
      .U16(4, minor)
      .U16(6, major)
      .U32(dims, width)
      .U32(dims + 4, height)
      .U32(dims + 8, rotation);
  if (withSection) f.Text(header, "SECi");
  return f.Put(header + 28, preview).bytes();
}

// A HEIF file in the one layout the reader accepts: "ftyp" of 24 bytes, a
// "meta" box of 16, and "mdat" holding the Exif item, optionally behind a
// block of `skipped` bytes announced by its length.
Bytes Heic(const Bytes& tiff, std::uint32_t ftypSize = 24, std::uint32_t exifOffset = 6,
           std::uint32_t skipped = 0) {
  Layout f(true);
  f.U32(0, ftypSize).Text(4, "ftypheic").U32(24, 16).Text(28, "meta");
  f.U32(40, std::uint32_t(16 + 10 + tiff.size())).Text(44, "mdat");
  std::size_t at = 56;
  if (skipped > 0) {
    f.U32(at, skipped);
    at += 4 + skipped;
  }
  f.U32(at, exifOffset).Text(at + 4, std::string("Exif\0\0", 6)).Put(at + 10, tiff);
  return f.bytes();
}

struct Outcome {
  bool ok;
  Lines lines;
};

Outcome Read(const std::string& path) {
  TagList tags;
  tags.Add("left=over");
  const bool ok = ReadImageTags(path, tags);
  return {ok, tags.Lines()};
}

Lines Join(std::initializer_list<Lines> parts) {
  Lines out;
  for (const Lines& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(ReadImageTags, MissingPathsAndDirectoriesFailWithAnEmptyList) {
  TempDir dir;
  mkdir((dir.path() + "/album.jpg").c_str(), 0700);
  mkdir((dir.path() + "/album.crw").c_str(), 0700);
  for (const std::string& path : {dir.path() + "/missing.jpg", std::string(), dir.path(),
                                  dir.path() + "/album.jpg", dir.path() + "/album.crw"}) {
    const Outcome out = Read(path);
    EXPECT_FALSE(out.ok) << path;
    EXPECT_TRUE(out.lines.empty()) << path;
  }
}

TEST(ReadImageTags, FindsTheTiffHeaderInEveryContainer) {
  const Bytes rawDirectory =
      RafDirectory(2, {{0x100, {1, 2, 3}}, {0x111, {0x0F, 0xA0, 0x17, 0x70}}});
  const struct {
    const char* name;
    Bytes bytes;
    Lines lines;
  } cases[] = {
      {"photo.tif", SampleTiff(), kSampleLines},
      {"photo", SampleTiff(true), kSampleLines},               // no extension: bare TIFF
      {"IMG_0001.JPG", Jpeg(SampleTiff()), kSampleLines},      // TIFF header at 12
      {"a.jpeg", Jpeg(SampleTiff(true), true), kSampleLines},  // at 30, behind APP0
      {"b.jpe", Jpeg(SampleTiff()), kSampleLines},
      {"c.heic", Heic(SampleTiff(true)), kSampleLines},
      {"c2.HEIC", Heic(SampleTiff(), 24, 6, 12), kSampleLines},  // behind a skipped block
      {"d.nef", SampleTiff(true), kSampleLines},
      {"e.nrw", SampleTiff(), kSampleLines},
      {"f.cr2", SampleTiff(), kSampleLines},
      {"g.rw2", SampleTiff(false, 85), kSampleLines},
      {"h.raw", SampleTiff(false, 85), kSampleLines},
      {"i.orf", SampleTiff(false, 0x4F52), kSampleLines},  // "IIRO"
      {"j.ORF", SampleTiff(false, 0x5352), kSampleLines},  // "IIRS"
      {"k.raf", Raf(Jpeg(SampleTiff(true)), rawDirectory),
       Join({kSampleLines, {"CFA:257=4000", "CFA:256=6000"}})},
      {"l.raf", Raf(Jpeg(SampleTiff()), {}), kSampleLines},  // no raw header directory
      {"m.x3f", X3f(2, 3, 2640, 1760, 0, Jpeg(SampleTiff())),
       Join({{"FOVbVer=2.3", "X3F:256=2640", "X3F:257=1760"}, kSampleLines})},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const Outcome out = Read(dir.Write(c.name, c.bytes));
    EXPECT_TRUE(out.ok) << c.name;
    EXPECT_EQ(out.lines, c.lines) << c.name;
  }
}

TEST(ReadImageTags, RejectsFilesOutsideTheContainerLayouts) {
  const Bytes tiff = SampleTiff();
  const Bytes jpeg = Jpeg(tiff);
  Bytes dqtFirst = jpeg;
  dqtFirst[3] = 0xDB;
  Bytes app0ThenDqt = Jpeg(tiff, true);
  app0ThenDqt[21] = 0xDB;
  Bytes noExif = jpeg;
  noExif[6] = 'X';
  Bytes badOrder = tiff;
  badOrder[1] = 'M';
  const struct {
    const char* name;
    const char* file;
    Bytes bytes;
  } cases[] = {
      {"first segment neither APP0 nor APP1", "a.jpg", dqtFirst},
      {"APP0 followed by no APP1", "a.jpg", app0ThenDqt},
      {"APP1 without the Exif identifier", "a.jpg", noExif},
      {"a JPEG cut inside SOI", "a.jpg", {0xFF, 0xD8, 0xFF}},
      {"a JPEG read as bare TIFF by its extension", "photo.jpeg.bak", jpeg},
      {"a bare TIFF under a JPEG extension", "a.jpg", tiff},
      {"byte order neither II nor MM", "a.tif", badOrder},
      {"an empty file", "a.tif", {}},
      {"RW2 with magic 42", "a.rw2", tiff},
      {"ORF with magic 42", "a.orf", tiff},
      {"NEF with magic 85", "a.nef", SampleTiff(false, 85)},
      {"RAF without its signature", "a.raf", Bytes(500, 0)},
      {"RAF with preview offset 0", "a.raf", Raf(jpeg, {}, 0)},
      {"RAF raw header directory with no records", "a.raf", Raf(jpeg, RafDirectory(0, {}))},
      {"RAF preview with APP0 before APP1", "a.raf", Raf(Jpeg(tiff, true), {})},
      {"X3F without FOVb", "a.x3f", Bytes(400, 0)},
      {"X3F without the SECi section", "a.x3f", X3f(2, 3, 1, 1, 0, jpeg, false)},
      {"HEIF whose ftyp is not 24 bytes", "a.heic", Heic(tiff, 28)},
      {"HEIF whose Exif offset is not 6", "a.heic", Heic(tiff, 24, 4)},
      {"HEIF with two blocks to skip", "a.heic", Heic(tiff, 24, 8, 12)},
      {"HEIF read from a JPEG", "a.heic", jpeg},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const Outcome out = Read(dir.Write(c.file, c.bytes));
    EXPECT_FALSE(out.ok) << c.name;
    EXPECT_TRUE(out.lines.empty()) << c.name;
  }
}

// The strict rule for the Exif segment, on the one segment walk: APP1 first,
// or behind one APP0 where a JPEG file allows it; no fill bytes and no
// marker without a length before it; the segments' lengths taken as
// written (an APP0 length is followed where it points, an APP1 length is
// never looked at); a preview inside a RAF or X3F file walked from its own
// SOI.
TEST(LocateJpegExif, KeepsToTheStrictLayout) {
  const Bytes soi = {0xFF, 0xD8};
  // A segment with the length `length` (its own two bytes and the body's,
  // when it is right) and `body`.
  const auto segment = [](unsigned char code, std::uint16_t length, const Bytes& body) {
    const auto high = static_cast<unsigned char>(length >> 8);
    const auto low = static_cast<unsigned char>(length);
    return Concat({{0xFF, code, high, low}, body});
  };
  const Bytes exifBody = {'E', 'x', 'i', 'f', 0, 0, 'I', 'I', 42, 0};
  const Bytes jfifBody = {'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0};
  const auto app1 = [&](std::uint16_t length) { return segment(0xE1, length, exifBody); };
  const auto app0 = [&](std::uint16_t length) { return segment(0xE0, length, jfifBody); };
  const Bytes exif = app1(12);
  const Bytes jfif = app0(16);
  const Bytes dqt = {0xFF, 0xDB, 0x00, 0x04, 0x00, 0x00};
  const Bytes preview(400, 0);
  constexpr auto kFile = ExifPlacement::kAfterOptionalApp0;
  constexpr auto kPreview = ExifPlacement::kRightAfterSoi;
  const struct {
    const char* name;
    Bytes bytes;
    std::int64_t start;
    ExifPlacement placement;
    std::int64_t tiff;  // -1: not located
  } cases[] = {
      {"APP1 first", Concat({soi, exif}), 0, kFile, 12},
      {"APP0, then APP1", Concat({soi, jfif, exif}), 0, kFile, 30},
      {"APP0, then APP1, in a preview", Concat({soi, jfif, exif}), 0, kPreview, -1},
      {"APP0, then something else", Concat({soi, jfif, dqt, exif}), 0, kFile, -1},
      {"two APP0", Concat({soi, jfif, jfif, exif}), 0, kFile, -1},
      {"something else first", Concat({soi, dqt, exif}), 0, kFile, -1},
      {"a fill byte before APP1", Concat({soi, {0xFF}, exif}), 0, kFile, -1},
      {"a fill byte behind APP0", Concat({soi, jfif, {0xFF}, exif}), 0, kFile, -1},
      {"TEM before APP1", Concat({soi, {0xFF, 0x01}, exif}), 0, kFile, -1},
      {"APP1 longer than the file", Concat({soi, app1(0xFFF0)}), 0, kFile, 12},
      {"APP1 of length 0", Concat({soi, app1(0)}), 0, kFile, 12},
      {"APP0 of length 0", Concat({soi, app0(0), exif}), 0, kFile, -1},
      {"APP0 longer than the file", Concat({soi, app0(0xFFF0), exif}), 0, kFile, -1},
      {"APP1 without the Exif identifier", Concat({soi, {0xFF, 0xE1, 0, 8, 'E', 'x', 'i', 'F'}}), 0,
       kFile, -1},
      {"cut inside the identifier", Concat({soi, {0xFF, 0xE1, 0, 8, 'E', 'x'}}), 0, kFile, -1},
      {"a preview at 400", Concat({preview, soi, exif}), 400, kPreview, 412},
      {"a preview looked for at 0", Concat({preview, soi, exif}), 0, kPreview, -1},
  };
  for (const auto& c : cases) {
    ImageStream stream;
    stream.OpenBytes(c.bytes);
    stream.Seek(c.start);
    std::int64_t tiff = -1;
    const bool found = LocateJpegExif(stream, c.placement, tiff);
    EXPECT_EQ(found, c.tiff >= 0) << c.name;
    if (!found) continue;
    EXPECT_EQ(tiff, c.tiff) << c.name;
    EXPECT_EQ(stream.Position(), c.tiff) << c.name;
  }
}

TEST(ReadImageTags, X3fVersionsPlaceTheHeaderAndTheImageSize) {
  const Bytes preview = Jpeg(SampleTiff());
  const struct {
    std::uint32_t major, minor, width, height, rotation;
    Lines head;
  } cases[] = {
      {2, 2, 300, 200, 0, {"FOVbVer=2.2", "X3F:256=300", "X3F:257=200"}},   // header 232
      {2, 3, 300, 200, 90, {"FOVbVer=2.3", "X3F:256=200", "X3F:257=300"}},  // 264, swapped
      {3, 0, 300, 200, 180, {"FOVbVer=3.0", "X3F:256=300", "X3F:257=200"}},
      {4, 0, 300, 200, 270, {"FOVbVer=4.0", "X3F:256=200", "X3F:257=300"}},  // 768, at 40
      {2, 3, 0, 200, 0, {"FOVbVer=2.3"}},
      {2, 3, 0x80000000u, 200, 0, {"FOVbVer=2.3"}},  // negative as a signed number
  };
  for (const auto& c : cases) {
    TempDir dir;
    const Outcome out =
        Read(dir.Write("a.x3f", X3f(c.major, c.minor, c.width, c.height, c.rotation, preview)));
    EXPECT_TRUE(out.ok) << c.major << "." << c.minor;
    EXPECT_EQ(out.lines, Join({c.head, kSampleLines})) << c.major << "." << c.minor;
  }
}

// IFD0 with the Exif IFD pointer written in several shapes.
TEST(ReadImageTags, APointerThatIsNotPositiveSkipsItsDirectory) {
  const struct {
    const char* name;
    Layout::Entry pointer;
    std::string line;
  } cases[] = {
      {"zero", {34665, kLong, 1, 0}, "34665=0"},
      {"negative", {34665, kSLong, 1, 0xFFFFFFF6u}, "34665=-10"},
      {"beyond the signed range", {34665, kLong, 1, 0x80000000u}, "34665=-2147483648"},
      {"not a number", {34665, kAscii, 4, 0x00636261}, "34665=abc"},
  };
  for (const auto& c : cases) {
    Layout t;
    t.TiffHeader().Ifd(8, {{271, kAscii, 6, 200}, c.pointer}).Ifd(100, {{36867, kAscii, 20, 220}});
    t.Text(200, std::string("Canon\0", 6)).Text(220, std::string("2018:03:23 11:47:00\0", 20));
    TempDir dir;
    const Outcome out = Read(dir.Write("a.tif", t.bytes()));
    EXPECT_TRUE(out.ok) << c.name;
    EXPECT_EQ(out.lines, (Lines{"271=Canon", c.line})) << c.name;
  }
}

// A JPEG whose TIFF structure has SubIFDs, a maker note and a GPS IFD: the
// lines come out in the fixed order, and the SubIFD's JPEG offset is a file
// position while every other offset counts from the TIFF header at 12.
class ReadImageTagsDirectories : public ::testing::Test {
 protected:
  static constexpr std::size_t kBase = 12;
  static constexpr std::uint32_t kEmbeddedJpeg = 700;  // file position

  Layout Tiff(const std::string& subIfds, const Bytes& embedded, std::uint32_t compression = 6) {
    Layout t;
    t.TiffHeader()
        .Ifd(8, {{271, kAscii, 6, 200},
                 {330, kAscii, std::uint32_t(std::max<std::size_t>(subIfds.size() + 1, 5)), 240},
                 {34665, kLong, 1, 100},
                 {34853, kLong, 1, 500}})
        .Ifd(100, {{36867, kAscii, 20, 220}})
        .Text(200, std::string("Canon\0", 6))
        .Text(220, std::string("2018:03:23 11:47:00\0", 20))
        .Text(240, subIfds)
        .Ifd(300, {{259, kShort, 1, compression},
                   {513, kLong, 1, kEmbeddedJpeg},
                   {514, kLong, 1, std::uint32_t(embedded.size())}})
        .Ifd(400, {{256, kLong, 1, 77}})
        .Ifd(450, {{256, kLong, 1, 88}})
        .Ifd(500, {{1, kAscii, 2, 'N'}, {2, kRational, 2, 600}})
        .U32(600, 35)
        .U32(604, 1)
        .U32(608, 39)
        .U32(612, 1)
        .Put(kEmbeddedJpeg - kBase, embedded);
    return t;
  }
  Outcome ReadJpeg(const Layout& tiff) { return Read(dir_.Write("a.jpg", Jpeg(tiff.bytes()))); }

  // The IFD0 and Exif lines, and the GPS lines: a latitude of two values is
  // no coordinate the derived pass can rewrite, so it stays as it stands.
  Lines Head(const std::string& subIfds) const {
    return {"271=Canon", "330=" + subIfds, "34665=100", "34853=500", "36867=2018/03/23 11:47:00"};
  }
  const Lines gps_ = {"GPS:1=N", "GPS:2=35.00000000,39.00000000"};
  TempDir dir_;
};

TEST_F(ReadImageTagsDirectories, WalksSubIfdsAndTakesTheFrameSizeOfTheFirst) {
  // DHT (skipped by its length), a segment whose length is 0 (steps back
  // onto its own length bytes and goes on), then the frame header.
  const Bytes embedded = {0xFF, 0xD8, 0xFF, 0xC4, 0x00, 0x05, 0xFF, 0xC0, 0xFF, 0xE2, 0x00,
                          0x00, 0xFF, 0xC0, 0x00, 0x11, 0x08, 0x0F, 0xA0, 0x17, 0x70, 0x03};
  const Lines s0 = {"S0:259=6", "S0:513=700", "S0:514=22", "SOF:256=6000", "SOF:257=4000"};
  Outcome out = ReadJpeg(Tiff("300,400,450", embedded));
  EXPECT_TRUE(out.ok);
  EXPECT_EQ(out.lines, Join({Head("300,400,450"), s0, {"S1:256=77", "S2:256=88"}, gps_}));

  out = ReadJpeg(Tiff("0,400", embedded));
  EXPECT_EQ(out.lines, Join({Head("0,400"), {"S1:256=77"}, gps_}));

  out = ReadJpeg(Tiff("300,x,450", embedded, 1));  // not JPEG-compressed: no scan
  EXPECT_EQ(out.lines,
            Join({Head("300,x,450"), {"S0:259=1", "S0:513=700", "S0:514=22", "S2:256=88"}, gps_}));
}

TEST_F(ReadImageTagsDirectories, TheFrameScanEndsWithoutASizeWhenThereIsNone) {
  const Lines s0 = {"S0:259=6", "S0:513=700"};
  const struct {
    const char* name;
    Bytes embedded;
  } cases[] = {
      {"height 0", {0xFF, 0xD8, 0xFF, 0xC0, 0x00, 0x11, 0x08, 0x00, 0x00, 0x17, 0x70}},
      {"no frame header before the end", {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x04, 0x01, 0x02, 0xFF}},
      {"a length running past the end", {0xFF, 0xD8, 0xFF, 0xE1, 0xFF, 0xFF, 0x00}},
      {"a marker whose length the end of the file cuts off", {0xFF, 0xD8, 0xFF, 0x05}},
      {"a frame header cut after its marker", {0xFF, 0xD8, 0xFF, 0xC0, 0x00}},
  };
  for (const auto& c : cases) {
    const Outcome out = ReadJpeg(Tiff("300", c.embedded));
    EXPECT_TRUE(out.ok) << c.name;
    EXPECT_EQ(out.lines,
              Join({Head("300"), s0, {"S0:514=" + std::to_string(c.embedded.size())}, gps_}))
        << c.name;
  }
}

// A bare TIFF with a maker note at 300: the Nikon layout is read only in
// NEF files, the Canon one only in CR2 files.
Bytes WithMakerNote(const Bytes& note) {
  Layout t;
  t.TiffHeader()
      .Ifd(8, {{34665, kLong, 1, 100}})
      .Ifd(100, {{36867, kAscii, 20, 220}, {37500, kLong, 1, 300}})
      .Text(220, std::string("2018:03:23 11:47:00\0", 20))
      .Put(300, note);
  return t.bytes();
}
const Lines kMakerHead = {"34665=100", "36867=2018/03/23 11:47:00", "37500=300"};

Bytes NikonNote(const char* signature) {
  Layout n;
  n.Text(0, signature).Put(5, {0, 2, 0x10, 0, 0}).Text(10, "II").U16(12, 42).U32(14, 8);
  n.Ifd(18, {{5, kShort, 1, 7}, {6, kAscii, 8, 40}}).Text(50, std::string("NORMAL\0\0", 8));
  return n.bytes();
}

TEST(ReadImageTags, ReadsTheNikonMakerNoteOnlyInNefFiles) {
  const Lines nikon = {"NK:5=7", "NK:6=NORMAL"};
  const struct {
    const char* file;
    const char* signature;
    Lines tail;
  } cases[] = {
      {"a.nef", "Nikon", nikon}, {"a.NRW", "Nikon", nikon}, {"a.jpg.tif", "Nikon", {}},
      {"a.cr2", "Nikon", {}},    {"a.nef", "Nixon", {}},  // no signature: the note is skipped, the
                                                          // read goes on
  };
  for (const auto& c : cases) {
    TempDir dir;
    const Outcome out = Read(dir.Write(c.file, WithMakerNote(NikonNote(c.signature))));
    EXPECT_TRUE(out.ok) << c.file;
    EXPECT_EQ(out.lines, Join({kMakerHead, c.tail})) << c.file << " " << c.signature;
  }
  // A ".jpg" file with a Nikon maker note gets no "NK:" lines either.
  TempDir dir;
  Bytes tiff = WithMakerNote(NikonNote("Nikon"));
  const Outcome out = Read(dir.Write("a.jpg", Jpeg(tiff)));
  EXPECT_TRUE(out.ok);
  EXPECT_EQ(out.lines, kMakerHead);
}

// Canon entries: tag, type, count, value at a file position.
Bytes CanonNote(std::initializer_list<Layout::Entry> entries) {
  Layout n;
  n.Ifd(0, entries);
  return n.bytes();
}

TEST(ReadImageTags, ReadsTheCanonArraysOfTags1And4InCr2Files) {
  TempDir dir;
  Layout values;
  values.Put(600 - 300, {}).U16(300, 10).U16(302, 20).U16(304, 30).U16(320, 5).U16(322, 6);
  Bytes note = CanonNote({{1, kShort, 3, 600},
                          {2, kShort, 2, 600},
                          {3, kShort, 1, 600},
                          {4, kShort, 2, 620},
                          {5, kShort, 3, 600}});  // tag 5 ends the note
  note.resize(300);
  note.insert(note.end(), values.bytes().begin() + 300, values.bytes().end());
  const Lines canon = {"CN:1=3,3,600", "CN:1.0=10", "CN:1.1=20", "CN:1.2=30",
                       "CN:4=3,2,620", "CN:4.0=5",  "CN:4.1=6"};
  Outcome out = Read(dir.Write("a.cr2", WithMakerNote(note)));
  EXPECT_TRUE(out.ok);
  EXPECT_EQ(out.lines, Join({kMakerHead, canon}));

  out = Read(dir.Write("a.nef", WithMakerNote(note)));
  EXPECT_EQ(out.lines, kMakerHead);

  // Tag 1 of another type is skipped; a tag above 4 stops the note.
  out = Read(dir.Write(
      "b.cr2",
      WithMakerNote(CanonNote({{1, kLong, 3, 600}, {6, kShort, 2, 620}, {4, kShort, 2, 620}}))));
  EXPECT_EQ(out.lines, kMakerHead);
}

TEST(ReadImageTags, CanonArrayCountsStopAtTheEndOfTheFile) {
  TempDir dir;
  // Counts of 2^31 - 1 and 2^32 - 1 (negative as a signed number), repeated.
  const Bytes file = WithMakerNote(CanonNote(
      {{1, kShort, 0x7FFFFFFF, 300}, {1, kShort, 0x7FFFFFFF, 8}, {4, kShort, 0xFFFFFFFF, 300}}));
  const Outcome out = Read(dir.Write("a.cr2", file));
  ASSERT_TRUE(out.ok);
  // The first array runs from 300 to the end of the file, the second from 8;
  // the third count is negative and lists nothing. (How far all arrays
  // together may go is the read's output budget: OutputBudget tests.)
  const std::size_t fromNote = (file.size() - 300 + 1) / 2;
  const std::size_t fromStart = (file.size() - 8 + 1) / 2;
  const auto canonLines =
      std::count_if(out.lines.begin(), out.lines.end(),
                    [](const std::string& line) { return line.starts_with("CN:"); });
  ASSERT_EQ(std::size_t(canonLines), 3 + fromNote + fromStart);
  EXPECT_EQ(out.lines[3], "CN:1=3,2147483647,300");
  EXPECT_EQ(out.lines[4 + fromNote], "CN:1=3,2147483647,8");
  EXPECT_EQ(out.lines[3 + 2 + fromNote + fromStart], "CN:4=3,4294967295,300");
}

TEST(ReadImageTags, RafRawDimensionsRecord) {
  const Bytes preview = Jpeg(SampleTiff(true));
  const struct {
    const char* name;
    Bytes directory;
    Lines tail;
  } cases[] = {
      {"found after another record",
       RafDirectory(3, {{0x100, {1, 2, 3}}, {0x111, {0x0F, 0xA0, 0x17, 0x70}}, {0x112, {1}}}),
       {"CFA:257=4000", "CFA:256=6000"}},
      {"of size 8: nothing, and the directory ends",
       RafDirectory(2, {{0x111, Bytes(8, 1)}, {0x111, {0, 1, 0, 2}}}),
       {}},
      {"a type 0 ends the directory", RafDirectory(2, {{0, {1, 2}}, {0x111, {0, 1, 0, 2}}}), {}},
      {"a count larger than the file", RafDirectory(0x7FFFFFFF, {{0x100, {1, 2}}}), {}},
      {"a count negative as a signed number",
       RafDirectory(0x80000000u, {{0x111, {0, 1, 0, 2}}}),
       {}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const Outcome out = Read(dir.Write("a.raf", Raf(preview, c.directory)));
    EXPECT_TRUE(out.ok) << c.name;
    EXPECT_EQ(out.lines, Join({kSampleLines, c.tail})) << c.name;
  }
}

TEST(ReadImageTags, TheDerivedPassRunsOnceAndRewritesAReadableCoordinate) {
  Layout t;
  t.TiffHeader()
      .Ifd(8, {{274, kShort, 1, 6}, {34853, kLong, 1, 100}})
      .Ifd(100, {{3, kAscii, 2, 'E'}, {4, kRational, 3, 200}})
      .U32(200, 139)
      .U32(204, 1)
      .U32(208, 45)
      .U32(212, 1)
      .U32(216, 0)
      .U32(220, 1);
  TempDir dir;
  const Outcome out = Read(dir.Write("a.jpg", Jpeg(t.bytes())));
  EXPECT_TRUE(out.ok);
  EXPECT_EQ(out.lines, (Lines{"274=6", "34853=100", "GPS:3=E", "GPS:4=139.75000000 (E139°45′0.00″)",
                              "274L=左上・縦(6)"}));
}

TEST(ReadImageTags, ASecondReadKeepsNothingOfTheFirst) {
  TempDir dir;
  const std::string x3f = dir.Write("a.x3f", X3f(2, 3, 30, 20, 0, Jpeg(SampleTiff())));
  const std::string tif = dir.Write("b.tif", SampleTiff());
  TagList tags;
  ASSERT_TRUE(ReadImageTags(x3f, tags));
  ASSERT_TRUE(ReadImageTags(tif, tags));
  EXPECT_EQ(tags.Lines(), kSampleLines);
  ASSERT_TRUE(ReadImageTags(x3f, tags));
  EXPECT_FALSE(ReadImageTags(dir.path() + "/missing.tif", tags));
  EXPECT_EQ(tags.Count(), 0);
}

// The one table of extensions answers every reader alike: the default list
// of a run keeps its order (the order a folder's files are collected in),
// and each extension names one format, in any letter case.
TEST(FileFormats, OneTableForEveryReader) {
  EXPECT_EQ(KnownExtensions(ReadMode::kStrict),
            ".jpg.jpeg.jpe.heic.nef.nrw.cr2.crw.raf.x3f.rw2.raw.orf"
            ".tif.tiff.dng.arw.sr2.srf.pef.srw.3fr.erf.kdc.dcr.mef.mos");
  EXPECT_EQ(KnownExtensions(ReadMode::kWide),
            KnownExtensions(ReadMode::kStrict) + ".heif.hif.avif.cr3.png.webp.jxl.mp4.mov.m4v.3gp");
  struct Case {
    const char* extension;
    FileFormat format;
  };
  const Case cases[] = {
      {".JPG", FileFormat::kJpeg},  {".jpe", FileFormat::kJpeg}, {".heic", FileFormat::kHeic},
      {".AVIF", FileFormat::kHeif}, {".nrw", FileFormat::kNef},  {".orf", FileFormat::kTiff},
      {".dng", FileFormat::kTiff},  {".cr3", FileFormat::kCr3},  {".Mov", FileFormat::kMovie},
      {".3gp", FileFormat::kMovie}, {".txt", FileFormat::kNone}, {"", FileFormat::kNone},
      {".jp", FileFormat::kNone},
  };
  for (const Case& c : cases) EXPECT_EQ(FileFormatOf(c.extension), c.format) << c.extension;
}

}  // namespace
}  // namespace dorvane
