/*
 * Covers the low-level reading the metadata code rests on: ImageStream's positions and short
 * reads, integers in both byte orders, signature matching, exposure codes and number texts. The
 * stream tests write known bytes to a file and check the position as well as the value, since the
 * calls continue from where the last one ended. The order of calls within a test therefore
 * matters.
 */
#include "metadata/primitives.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "metadata/image_stream.h"
#include "test_files.h"

namespace dorvane {
namespace {

using dorvane::test_files::BytesFile;

TEST(ImageStream, ReadsSeeksAndStopsAtTheEnd) {
  std::vector<unsigned char> bytes(100000);
  // 7 is odd, so all 256 byte values occur before the pattern repeats, and a read that is off by a
  // few bytes shows up.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<unsigned char>(i * 7);
  BytesFile file(bytes);
  ImageStream stream;
  ASSERT_TRUE(stream.Open(file.path()));
  EXPECT_EQ(stream.Size(), 100000);

  // Reads that cross block boundaries, near and far, agree with the file.
  for (std::int64_t at : {0, 65530, 99990, 70000, 3}) {
    unsigned char buffer[20] = {};
    EXPECT_EQ(stream.Seek(at), at);
    // Near the end fewer bytes are left: at 99990 the read asks for 20 and gets 10.
    const std::int64_t want = std::min<std::int64_t>(20, 100000 - at);
    ASSERT_EQ(stream.Read(buffer, 20), want) << at;
    for (std::int64_t i = 0; i < want; ++i) EXPECT_EQ(buffer[i], bytes[std::size_t(at + i)]);
    EXPECT_EQ(stream.Position(), at + want);
  }
  std::vector<unsigned char> all(100000);
  stream.Seek(0);
  EXPECT_EQ(stream.Read(all.data(), 200000), 100000);
  EXPECT_EQ(all, bytes);

  EXPECT_EQ(stream.Seek(-5), 100000);  // before the start: no move
  // A seek past the end is kept as asked; the read there gives 0 bytes, and Remaining is 0, not
  // negative.
  EXPECT_EQ(stream.Seek(200000), 200000);
  unsigned char b;
  EXPECT_EQ(stream.Read(&b, 1), 0);
  EXPECT_EQ(stream.Remaining(), 0);
  EXPECT_EQ(stream.SeekFromEnd(-4), 99996);
  // Counts from the position the line before left: 99996 - 6 = 99990.
  EXPECT_EQ(stream.Skip(-6), 99990);
}

TEST(ImageStream, OpensOnlyRegularFiles) {
  ImageStream stream;
  EXPECT_FALSE(stream.Open("/tmp"));
  EXPECT_FALSE(stream.Open("/nonexistent/file.jpg"));
  EXPECT_FALSE(stream.IsOpen());
}

TEST(Primitives, ReadsIntegersInEitherByteOrder) {
  // The values take 2 + 2 + 4 + 4 bytes, which leaves one byte for the short read at the end. True
  // means big-endian: 0x12 0x34 reads as 0x1234 = 4660, or as 0x3412 = 13330 the other way.
  BytesFile file({0x12, 0x34, 0x12, 0x34, 0x00, 0x00, 0x00, 0x2A, 0x00, 0x00, 0x00, 0x2A, 0x7F});
  ImageStream stream;
  ASSERT_TRUE(stream.Open(file.path()));
  EXPECT_EQ(ReadU16(stream, true), 4660u);
  EXPECT_EQ(ReadU16(stream, false), 13330u);
  EXPECT_EQ(ReadU32(stream, true), 42u);
  EXPECT_EQ(ReadU32(stream, false), 42u << 24);
  // One byte left: 0, and the position ends at the end of the file.
  EXPECT_EQ(ReadU16(stream, true), 0u);
  EXPECT_EQ(stream.Position(), 13);
  EXPECT_EQ(ReadU32(stream, true), 0u);
}

TEST(Primitives, MatchSignatureRollsBackOnEveryMismatch) {
  BytesFile file({'E', 'x', 'i', 'f', 0, 0, 'F', 'O'});
  ImageStream stream;
  ASSERT_TRUE(stream.Open(file.path()));
  // An empty signature counts as no match, not as a trivial one.
  EXPECT_FALSE(MatchSignature(stream, ""));
  EXPECT_EQ(stream.Position(), 0);
  EXPECT_FALSE(MatchSignature(stream, "exif"));  // case matters
  EXPECT_EQ(stream.Position(), 0);
  EXPECT_TRUE(MatchSignature(stream, "Exif"));
  EXPECT_EQ(stream.Position(), 4);  // the two NUL bytes stay unread
  stream.Seek(6);
  EXPECT_FALSE(MatchSignature(stream, "FOVb"));  // the file ends inside it
  EXPECT_EQ(stream.Position(), 6);
}

// Codes count in 1/32 steps, except that 12 and 20 stand for a third and two thirds. The sign
// applies to the whole: -44 is -(32 + 12), about -1.333. The long constants are single-precision
// thirds, and an exact 1/3 would fail EXPECT_DOUBLE_EQ.
TEST(Primitives, DecodeEvCode) {
  const struct {
    std::int32_t code;
    double want;
  } cases[] = {
      {0, 0.0},
      {32, 1.0},
      {16, 0.5},
      {64, 2.0},
      {12, 10.666666984558105 / 32},
      {20, 21.33333396911621 / 32},
      {-44, -(32 + 10.666666984558105) / 32},
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(DecodeEvCode(c.code), c.want) << c.code;
  EXPECT_LT(DecodeEvCode(INT32_MIN), 0.0);  // no overflow on the most negative code
}

// The same all-ones bits read as -1 in the signed text and as 65535 in the 16-bit one.
TEST(Primitives, NumberTexts) {
  EXPECT_EQ(IntToText(-5), "-5");
  EXPECT_EQ(IntToText(2147483647), "2147483647");
  EXPECT_EQ(IntToText(static_cast<std::int32_t>(0xFFFFFFFFu)), "-1");
  EXPECT_EQ(U16ToText(65535), "65535");
  EXPECT_EQ(U16ToText(static_cast<std::uint16_t>(-1)), "65535");
}

// These decode from memory, with no stream or position involved.
TEST(Primitives, DecodesBytesInEitherOrder) {
  const unsigned char b[] = {0x12, 0x34, 0x56, 0x78};
  EXPECT_EQ(DecodeU16(b, true), 0x1234u);
  EXPECT_EQ(DecodeU16(b, false), 0x3412u);
  EXPECT_EQ(DecodeU32(b, true), 0x12345678u);
  EXPECT_EQ(DecodeU32(b, false), 0x78563412u);
}

}  // namespace
}  // namespace dorvane
