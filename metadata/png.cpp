// PNG after the third edition of the PNG format document, section 5: an 8-byte
// signature, then chunks of a 31-bit big-endian length, a type, the data and
// a CRC, up to "IEND". The "eXIf" chunk (section 11.3.6) holds a TIFF
// structure from its first byte. Editors that predate it store the Exif APP1
// payload as a "raw profile": hex digits in a text chunk (tEXt, zTXt
// compressed with zlib, or iTXt) keyed "Raw profile type exif" or "Raw
// profile type APP1".
//
// Rejected: chunks that run past the file, text chunks larger than a fixed
// bound, compression other than zlib's deflate, inflated text beyond a fixed
// bound, and profiles whose digits or length do not add up. CRCs are not
// checked: the reader never trusts a chunk more for a good one.
#include "metadata/png.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>

#include "metadata/bmff.h"
#include "metadata/primitives.h"

namespace dorvane {
namespace {

constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
// Exif data is at most 64 KiB in a JPEG; as hex with line breaks a raw
// profile is a little over twice that. These bounds leave room to spare.
constexpr std::int64_t kMaxTextChunk = 1024 * 1024;
constexpr std::size_t kMaxInflated = 1024 * 1024;
constexpr int kMaxChunks = 100000;

constexpr std::string_view kExifProfile = "Raw profile type exif";
constexpr std::string_view kApp1Profile = "Raw profile type APP1";
constexpr unsigned char kExifIdentifier[6] = {'E', 'x', 'i', 'f', 0, 0};

// Inflates a zlib stream into at most kMaxInflated bytes; false when it is
// damaged, incomplete or would inflate to more.
bool Inflate(const unsigned char* data, std::size_t size, std::vector<unsigned char>& out) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  out.resize(std::min<std::size_t>(kMaxInflated, std::max<std::size_t>(size * 4, 4096)));
  z.next_in = const_cast<unsigned char*>(data);
  z.avail_in = static_cast<uInt>(size);
  std::size_t produced = 0;
  int status = Z_OK;
  for (;;) {
    z.next_out = out.data() + produced;
    z.avail_out = static_cast<uInt>(out.size() - produced);
    status = inflate(&z, Z_NO_FLUSH);
    produced = out.size() - z.avail_out;
    if (status != Z_OK) break;
    if (z.avail_out == 0) {
      if (out.size() >= kMaxInflated) break;
      out.resize(std::min(out.size() * 2, kMaxInflated));
    } else if (z.avail_in == 0) {
      break;  // input used up before the end of the stream
    }
  }
  inflateEnd(&z);
  out.resize(produced);
  return status == Z_STREAM_END;
}

// The text of a "tEXt", "zTXt" or "iTXt" chunk when its keyword names a raw
// Exif profile; false otherwise.
bool RawProfileText(std::uint32_t type, const std::vector<unsigned char>& data,
                    std::vector<unsigned char>& text) {
  const auto nul = std::find(data.begin(), data.end(), 0);
  if (nul == data.end()) return false;
  const std::string_view keyword(reinterpret_cast<const char*>(data.data()),
                                 static_cast<std::size_t>(nul - data.begin()));
  if (keyword != kExifProfile && keyword != kApp1Profile) return false;
  std::size_t at = static_cast<std::size_t>(nul - data.begin()) + 1;
  bool compressed = false;
  if (type == FourCc("zTXt")) {
    if (at >= data.size() || data[at] != 0) return false;  // 0: deflate
    compressed = true;
    ++at;
  } else if (type == FourCc("iTXt")) {
    if (at + 2 > data.size()) return false;
    compressed = data[at] != 0;
    if (compressed && data[at + 1] != 0) return false;
    at += 2;
    for (int skip = 0; skip < 2; ++skip) {  // language tag, translated keyword
      const auto end = std::find(data.begin() + static_cast<std::ptrdiff_t>(at), data.end(), 0);
      if (end == data.end()) return false;
      at = static_cast<std::size_t>(end - data.begin()) + 1;
    }
  }
  if (compressed) return Inflate(data.data() + at, data.size() - at, text);
  text.assign(data.begin() + static_cast<std::ptrdiff_t>(at), data.end());
  return true;
}

// Whether the keyword at the head of a text chunk (at most 79 bytes and a
// NUL) names a raw Exif profile; only such a chunk is read whole.
bool IsRawProfileKeyword(ImageStream& stream, std::uint32_t length) {
  char head[22];
  const std::int64_t want = std::min<std::int64_t>(length, sizeof head);
  if (stream.Read(head, want) != want || want < 22) return false;
  const std::string_view keyword(head, 21);
  return head[21] == 0 && (keyword == kExifProfile || keyword == kApp1Profile);
}

int HexValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool IsSpace(unsigned char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }

// Positions the stream on the TIFF header of Exif bytes held in memory,
// which may begin with the APP1 identifier.
bool OpenExifBytes(ImageStream& stream, std::vector<unsigned char> bytes,
                   std::int64_t& tiffOffset) {
  tiffOffset = 0;
  if (bytes.size() >= 6 && std::memcmp(bytes.data(), kExifIdentifier, 6) == 0) tiffOffset = 6;
  if (static_cast<std::int64_t>(bytes.size()) - tiffOffset < 8) return false;
  stream.OpenBytes(std::move(bytes));
  return true;
}

}  // namespace

bool InflateBounded(const unsigned char* data, std::size_t size, std::vector<unsigned char>& out) {
  return Inflate(data, size, out);
}

bool DecodeRawProfile(const std::vector<unsigned char>& text, std::vector<unsigned char>& bytes) {
  std::size_t at = 0;
  while (at < text.size() && IsSpace(text[at])) ++at;
  while (at < text.size() && text[at] != '\n') ++at;  // the profile's name
  while (at < text.size() && IsSpace(text[at])) ++at;
  std::size_t length = 0;
  bool digits = false;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
    length = length * 10 + static_cast<std::size_t>(text[at] - '0');
    if (length > text.size()) return false;  // two hex digits per byte
    digits = true;
    ++at;
  }
  if (!digits || length == 0) return false;
  bytes.clear();
  bytes.reserve(length);
  int high = -1;
  for (; at < text.size() && bytes.size() < length; ++at) {
    if (IsSpace(text[at])) continue;
    const int value = HexValue(text[at]);
    if (value < 0) return false;
    if (high < 0) {
      high = value;
    } else {
      bytes.push_back(static_cast<unsigned char>(high << 4 | value));
      high = -1;
    }
  }
  return bytes.size() == length;
}

bool PngChunkWalk::Start() {
  stream_.Seek(0);
  next_ = 8;
  visited_ = 0;
  unsigned char signature[8];
  return stream_.Read(signature, 8) == 8 && std::memcmp(signature, kSignature, 8) == 0;
}

bool PngChunkWalk::Next(PngChunk& chunk) {
  if (visited_++ >= kMaxChunks) return false;
  stream_.Seek(next_);
  if (stream_.Remaining() < 12) return false;
  const std::int64_t start = stream_.Position();
  const std::uint32_t length = ReadU32(stream_, true);
  const std::uint32_t type = ReadU32(stream_, true);
  // The data and the CRC must lie inside the file; PNG lengths stay below
  // 2^31.
  if (length > 0x7FFFFFFF || std::int64_t{length} + 4 > stream_.Remaining()) return false;
  if (type == FourCc("IEND")) return false;
  chunk = {type, length, start, start + 8};
  next_ = start + 12 + length;
  return true;
}

bool LocatePngExif(ImageStream& stream, std::int64_t& tiffOffset) {
  PngChunkWalk walk(stream);
  if (!walk.Start()) return false;
  PngChunk chunk;
  while (walk.Next(chunk)) {
    const std::uint32_t type = chunk.type;
    const std::uint32_t length = chunk.length;
    const std::int64_t data = chunk.data;
    if (type == FourCc("eXIf")) {
      if (length < 8) return false;
      tiffOffset = data;
      // Some writers keep the APP1 identifier in front of the TIFF header.
      if (length >= 6 + 8 && MatchSignature(stream, "Exif") && ReadU16(stream, true) == 0) {
        tiffOffset = data + 6;
      }
      return true;
    }
    if ((type == FourCc("tEXt") || type == FourCc("zTXt") || type == FourCc("iTXt")) &&
        length <= kMaxTextChunk && IsRawProfileKeyword(stream, length)) {
      stream.Seek(data);
      std::vector<unsigned char> bytes(length);
      if (stream.Read(bytes.data(), length) != std::int64_t{length}) return false;
      std::vector<unsigned char> text;
      if (RawProfileText(type, bytes, text)) {
        std::vector<unsigned char> exif;
        return DecodeRawProfile(text, exif) && OpenExifBytes(stream, std::move(exif), tiffOffset);
      }
    }
  }
  return false;
}

}  // namespace dorvane
