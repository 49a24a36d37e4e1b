/*
 * Builds small JPEG, TIFF, PNG, WebP, HEIF, JPEG XL and movie files in memory around one XMP
 * packet and checks that ReadEmbeddedXmp hands the packet back byte for byte. The byte-order and
 * box helpers feed one builder per container layout. The tests write the built bytes to a
 * temporary directory, read them back by path and pass the packet on to ParseXmpDate. Several
 * malformed cases patch or cut a builder's output at fixed positions, so a change to a builder's
 * layout must be carried over to those positions.
 */
#include "metadata/embedded_xmp.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cerrno>
#include <string>
#include <vector>

#include "sources/xmp.h"
#include "support/lists.h"
#include "test_files.h"

namespace dorvane {
namespace {

// The xmp:CreateDate attribute is the only date in the packet, so it alone decides the calendar
// text that EveryPlace expects. The packet is 301 bytes long, an odd length, which makes Webp add
// its pad byte.
const std::string kPacket =
    "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?><x:xmpmeta xmlns:x='adobe:ns:meta/'>"
    "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description "
    "rdf:about='' xmlns:xmp='http://ns.adobe.com/xap/1.0/' xmp:CreateDate='2019-10-11T12:13:14'/>"
    "</rdf:RDF></x:xmpmeta><?xpacket end='w'?>";

std::string Be32(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16 & 0xFF),
          static_cast<char>(v >> 8 & 0xFF), static_cast<char>(v & 0xFF)};
}
// Keeps the low 16 bits only: Be16(700) gives 0x02 0xBC, and a larger value would lose its upper
// half silently.
std::string Be16(std::uint32_t v) { return {static_cast<char>(v >> 8), static_cast<char>(v)}; }
std::string Le32(std::uint32_t v) {
  return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8 & 0xFF),
          static_cast<char>(v >> 16 & 0xFF), static_cast<char>(v >> 24)};
}
std::string Le16(std::uint32_t v) {
  return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
}

// The size field counts its own eight header bytes, so an empty payload gives a box of size 8.
std::string BoxOf(std::string_view type, std::string_view payload) {
  return Be32(static_cast<std::uint32_t>(8 + payload.size())) + std::string(type) +
         std::string(payload);
}
// The four zero bytes are the version and flags, which puts the version at index 8 of the finished
// box, after size and type. Heif relies on that index.
std::string FullBox(std::string_view type, std::string_view payload) {
  return BoxOf(type, std::string(4, '\0') + std::string(payload));
}

// The length counts its own two bytes but not the marker: "comment" has 7 bytes and is stored as
// 9. Being 16 bits wide, it limits a payload to 65533 bytes.
std::string JpegSegment(unsigned char code, std::string_view payload) {
  return std::string{'\xFF', static_cast<char>(code)} +
         Be16(static_cast<std::uint32_t>(payload.size() + 2)) + std::string(payload);
}

// SOI, a JFIF APP0, a comment, the XMP APP1, a frame header, EOI.
std::string Jpeg(std::string_view packet) {
  // The explicit lengths keep the NUL bytes inside the literals, where a plain C string would stop
  // at the first one. The 29 bytes before the packet are the XMP signature with its closing NUL.
  return std::string("\xFF\xD8", 2) +
         JpegSegment(0xE0, std::string("JFIF\0\1\1\0\0\1\0\1\0\0", 14)) +
         JpegSegment(0xFE, "comment") +
         JpegSegment(0xE1,
                     std::string("http://ns.adobe.com/xap/1.0/\0", 29) + std::string(packet)) +
         JpegSegment(0xC0, std::string("\x08\x00\x10\x00\x10\x01\x01\x11\x00", 9)) +
         std::string("\xFF\xD9", 2);
}

// A TIFF structure whose IFD0 holds a width and tag 700, in either order.
std::string Tiff(bool bigEndian, std::string_view packet, std::uint16_t type = 7) {
  const auto u16 = [&](std::uint32_t v) { return bigEndian ? Be16(v) : Le16(v); };
  const auto u32 = [&](std::uint32_t v) { return bigEndian ? Be32(v) : Le32(v); };
  std::string out = bigEndian ? "MM" : "II";
  out += u16(42) + u32(8) + u16(2);
  // A SHORT is left-justified in the four-byte value field, so the 16 comes first and the zero
  // padding second in both byte orders.
  out += u16(256) + u16(3) + u32(1) + u16(16) + u16(0);
  // The count is in values, and equals the packet's byte size only for one-byte types such as 1
  // and 7. The offset is the 8-byte header, the 2-byte entry count, two 12-byte entries and the
  // 4-byte next-IFD link: the packet starts at 38.
  out +=
      u16(700) + u16(type) + u32(static_cast<std::uint32_t>(packet.size())) + u32(8 + 2 + 24 + 4);
  out += u32(0);
  return out + std::string(packet);
}

// Unlike a box or a JPEG segment, the length here covers the data alone.
std::string PngChunk(std::string_view type, std::string_view data) {
  return Be32(static_cast<std::uint32_t>(data.size())) + std::string(type) + std::string(data) +
         Be32(0);  // CRCs are not checked
}

std::string Png(std::string_view packet, bool compressed) {
  std::string text(packet);
  if (compressed) {
    uLongf size = compressBound(static_cast<uLong>(packet.size()));
    std::string deflated(size, '\0');
    // compress() replaces the worst-case size with the real one, and the resize below drops the
    // unused tail. EXPECT is used because an ASSERT cannot return from a function that has a
    // result.
    EXPECT_EQ(
        compress(reinterpret_cast<Bytef*>(deflated.data()), &size,
                 reinterpret_cast<const Bytef*>(packet.data()), static_cast<uLong>(packet.size())),
        Z_OK);
    deflated.resize(size);
    text = deflated;
  }
  // In the iTXt chunk the keyword and its NUL are followed by the compression flag, the method
  // (0), an empty language tag and an empty translated keyword, then the text. The tEXt chunk
  // ahead of it has to be skipped.
  return std::string("\x89PNG\r\n\x1A\n", 8) +
         PngChunk("IHDR", std::string("\0\0\0\1\0\0\0\1\x08\x02\0\0\0", 13)) +
         PngChunk("tEXt", std::string("Comment\0hello", 13)) +
         PngChunk("iTXt", std::string("XML:com.adobe.xmp\0", 18) +
                              std::string{compressed ? '\1' : '\0', '\0'} + std::string("\0\0", 2) +
                              text) +
         PngChunk("IEND", "");
}

std::string Webp(std::string_view packet) {
  const auto chunk = [](std::string_view code, std::string_view data) {
    std::string out =
        std::string(code) + Le32(static_cast<std::uint32_t>(data.size())) + std::string(data);
    // RIFF chunks start at even offsets, but the size leaves the pad byte out: "abc" is stored
    // with size 3 and takes four bytes.
    if (data.size() % 2 == 1) out += '\0';
    return out;
  };
  const std::string body = Concat(
      {"WEBP", chunk("VP8X", std::string(10, '\0')), chunk("ICCP", "abc"), chunk("XMP ", packet)});
  // The RIFF size counts from "WEBP" on, so it is the file size less 8.
  return Concat({"RIFF", Le32(static_cast<std::uint32_t>(body.size())), body});
}

// ftyp, then meta (hdlr "pict", iinf with an image item and the XMP item,
// iloc placing the XMP item in mdat), then mdat.
std::string Heif(std::string_view packet, std::string_view contentType) {
  const std::string ftyp = BoxOf("ftyp", Concat({"heic", Be32(0), "mif1heic"}));
  const std::string hdlr = FullBox("hdlr", Be32(0) + "pict" + std::string(12, '\0') + '\0');
  const std::string image = FullBox("infe", Be16(1) + Be16(0) + "hvc1" + '\0');
  // Item 2 is the packet: a "mime" item with an empty name, then its content type. The iloc box
  // below refers to it by this ID.
  const std::string xmp =
      FullBox("infe", Be16(2) + Be16(0) + "mime" + '\0' + std::string(contentType) + '\0');
  std::string infe1 = image;
  // Index 8 is the version byte. Version 2 is the layout with a 16-bit item ID and a
  // four-character item type, as written above.
  infe1[8] = 2;  // version 2
  std::string infe2 = xmp;
  infe2[8] = 2;
  const std::string iinf = FullBox("iinf", Be16(2) + infe1 + infe2);
  const auto meta = [&](std::uint32_t offset) {
    // 0x44 gives offsets and lengths four bytes each, and the zero byte means no base offset. Then
    // come one item, its ID 2, data reference 0 and one extent.
    const std::string iloc =
        FullBox("iloc", std::string{'\x44', '\x00'} + Be16(1) + Be16(2) + Be16(0) + Be16(1) +
                            Be32(offset) + Be32(static_cast<std::uint32_t>(packet.size())));
    return FullBox("meta", hdlr + iinf + iloc);
  };
  // The extent offset counts from the start of the file, yet depends on the size of the meta box
  // that holds it. Be32 takes four bytes whatever the value, so meta(0) measures the same size as
  // the final box. The last 8 is the mdat header.
  const std::uint32_t offset = static_cast<std::uint32_t>(ftyp.size() + meta(0).size() + 8);
  return ftyp + meta(offset) + BoxOf("mdat", packet);
}

std::string Jxl(std::string_view packet) {
  return BoxOf("JXL ", "\x0D\x0A\x87\x0A") + BoxOf("ftyp", Concat({"jxl ", Be32(0), "jxl "})) +
         BoxOf("jxlc", "\xFF\x0A") + BoxOf("xml ", packet);
}

std::string Movie(std::string_view packet) {
  const std::string uuid("\xBE\x7A\xCF\xCB\x97\xA9\x42\xE8\x9C\x71\x99\x94\x91\xE3\xAF\xAC", 16);
  // The decoy differs from the real identifier in its last byte only and comes first, so a reader
  // that compares fewer than 16 bytes would take "not this" as the packet.
  std::string other = uuid;
  other[15] = '\0';
  return BoxOf("ftyp", Concat({"isom", Be32(0), "isom"})) + BoxOf("mdat", "data") +
         BoxOf("uuid", Concat({other, "not this"})) + BoxOf("uuid", uuid + std::string(packet)) +
         BoxOf("moov", "");
}

// QuickTime: the packet in moov/udta/XMP_, behind a movie header and other
// user data.
std::string QuickTime(std::string_view packet) {
  return BoxOf("ftyp", Concat({"qt  ", Be32(0), "qt  "})) + BoxOf("wide", "") +
         BoxOf("mdat", "data") +
         BoxOf("moov", BoxOf("mvhd", std::string(100, '\0')) +
                           BoxOf("udta", BoxOf("\xA9xyz", "+35.6+139.7/") +
                                             BoxOf("XMP_", std::string(packet))));
}

// MP4: the packet in the "xml " box of a "meta" inside moov.
std::string Mp4Meta(std::string_view packet) {
  // The "xml " box here is a full box with version and flags, unlike the plain one in Jxl.
  const std::string hdlr = FullBox("hdlr", Be32(0) + "mp7t" + std::string(12, '\0') + '\0');
  return BoxOf("ftyp", Concat({"isom", Be32(0), "isom"})) + BoxOf("mdat", "data") +
         BoxOf("moov", BoxOf("mvhd", std::string(100, '\0')) +
                           FullBox("meta", hdlr + FullBox("xml ", packet)));
}

struct Fixture {
  // The extension is part of the case: the bytes accepted as a.jpg are refused as a.crw.
  const char* name;
  std::string bytes;
};

TEST(EmbeddedXmp, EveryPlace) {
  // The rows also vary what one format allows: both TIFF byte orders, with field types 7 and 1,
  // plain and deflated PNG text, and an upper-case extension.
  const Fixture fixtures[] = {
      {"a.jpg", Jpeg(kPacket)},
      {"a.tif", Tiff(false, kPacket)},
      {"a.dng", Tiff(true, kPacket, 1)},
      {"a.png", Png(kPacket, false)},
      {"b.png", Png(kPacket, true)},
      {"a.webp", Webp(kPacket)},
      {"a.heic", Heif(kPacket, "application/rdf+xml")},
      {"a.avif", Heif(kPacket, "application/rdf+xml")},
      {"a.jxl", Jxl(kPacket)},
      {"a.mp4", Movie(kPacket)},
      {"a.MOV", Movie(kPacket)},
      {"b.mov", QuickTime(kPacket)},
      {"b.mp4", Mp4Meta(kPacket)},
  };
  test_files::TempDir dir;
  for (const Fixture& f : fixtures) {
    const std::string path = dir.Write(f.name, f.bytes);
    ImageStream stream;
    std::string packet;
    ASSERT_TRUE(ReadEmbeddedXmp(path, stream, packet)) << f.name;
    EXPECT_EQ(packet, kPacket) << f.name;
    SourceDate date;
    ASSERT_TRUE(ParseXmpDate(packet, date)) << f.name;
    EXPECT_EQ(CalendarText(date), "2019/10/11 12:13:14") << f.name;
  }
}

TEST(EmbeddedXmp, MalformedOrMissing) {
  std::string jpegCut = Jpeg(kPacket);
  // The packet starts at byte 64, so the cut leaves its first 136 bytes.
  jpegCut.resize(200);
  std::string jpegLong = Jpeg(kPacket);
  // SOI takes 2 bytes, the JFIF segment 18, the comment 11 and the marker 2, so index 33 is the
  // high byte of the length.
  jpegLong[2 + 18 + 11 + 2] = '\x7F';  // the XMP segment's length runs past the file
  std::string tiffPast = Tiff(false, kPacket);
  // The packet is the last thing in the file, so the tag's count now reaches one byte past the
  // end.
  tiffPast.resize(tiffPast.size() - 1);
  std::string webpPast = Webp(kPacket);
  // Byte 4 is the low byte of the little-endian RIFF size: 0x158 becomes 0x17F, 39 bytes more than
  // follow. With a packet of another length this patch might not reach past the end.
  webpPast[4] = '\x7F';
  std::string quickTimePast = QuickTime(kPacket);
  quickTimePast.resize(quickTimePast.size() - 10);  // XMP_ runs past udta, moov and the file
  std::string movieUuid = Movie(kPacket);
  // The empty moov box takes the last 8 bytes, so the other 12 come off the packet.
  movieUuid.resize(movieUuid.size() - 20);
  const std::string big(static_cast<std::size_t>(kMaxEmbeddedXmpBytes) + 1, ' ');
  const Fixture fixtures[] = {
      {"cut.jpg", jpegCut},          {"long.jpg", jpegLong},
      {"none.jpg", Jpeg("")},        {"big.jpg.tif", Tiff(false, big)},
      {"past.tif", tiffPast},        {"short.tif", Tiff(false, kPacket, 3)},
      {"pastriff.webp", webpPast},   {"other.heic", Heif(kPacket, "application/xml")},
      {"past.mov", movieUuid},       {"bare.jxl", std::string("\xFF\x0A", 2) + kPacket},
      {"pastqt.mov", quickTimePast}, {"notxmp.mp4", Mp4Meta("<a/>")},
      {"wrong.png", Jpeg(kPacket)},  {"empty.jpg", ""},
      {"a.crw", Jpeg(kPacket)},      {"a.txt", kPacket},
  };
  test_files::TempDir dir;
  for (const Fixture& f : fixtures) {
    const std::string path = dir.Write(f.name, f.bytes);
    ImageStream stream;
    // Starting with text in the string shows that a failed read clears it, not merely leaves it
    // alone.
    std::string packet = "left over";
    EXPECT_FALSE(ReadEmbeddedXmp(path, stream, packet)) << f.name;
    EXPECT_TRUE(packet.empty()) << f.name;
  }
  ImageStream stream;
  std::string packet;
  EXPECT_FALSE(ReadEmbeddedXmp(dir.path() + "/missing.jpg", stream, packet));
}

// Memory running out while the packet is copied refuses the file (ENOMEM)
// rather than answering that it has no packet.
TEST(EmbeddedXmp, OutOfMemoryIsARefusal) {
  test_files::TempDir dir;
  const std::string path = dir.Write("a.jpg", Jpeg(kPacket));
  ImageStream stream;
  std::string packet = "left over";
  FailEmbeddedXmpAllocationsForTesting(true);
  // The result is kept and the switch turned off before anything is checked, so no check can end
  // the test with allocations still failing.
  const bool found = ReadEmbeddedXmp(path, stream, packet);
  FailEmbeddedXmpAllocationsForTesting(false);
  EXPECT_FALSE(found);
  EXPECT_TRUE(packet.empty());
  EXPECT_EQ(stream.RefusalError(), ENOMEM);
  // Without the shortage the same stream finds the packet.
  stream.ResetRefusal();
  EXPECT_TRUE(ReadEmbeddedXmp(path, stream, packet));
}

TEST(EmbeddedXmp, CorpusEditedJpeg) {
  DORVANE_REQUIRE_CORPUS();
  ImageStream stream;
  std::string packet;
  // Both steps are asserted because each following line uses what the one before it filled in.
  ASSERT_TRUE(ReadEmbeddedXmp(test_files::CorpusDir() + "/sources/edited.jpg", stream, packet));
  SourceDate date;
  ASSERT_TRUE(ParseXmpDate(packet, date));
  EXPECT_EQ(CalendarText(date), "2016/07/08 09:10:11");
}

}  // namespace
}  // namespace dorvane
