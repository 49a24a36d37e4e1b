// WebP container after RFC 9649, section 2: "RIFF", a 32-bit little-endian
// size counting from byte 8, "WEBP", then chunks of a four-character code, a
// 32-bit little-endian size and the data, padded to an even length. The
// "EXIF" chunk (section 2.7.1.5) holds a TIFF structure.
//
// Rejected: a RIFF size that runs past the file, a chunk that runs past the
// RIFF data, an "EXIF" chunk too short for a TIFF header.
#include "metadata/webp.h"

#include "metadata/primitives.h"

namespace dorvane {
namespace {

constexpr int kMaxChunks = 100000;
constexpr std::int64_t kTiffHeaderSize = 8;

}  // namespace

bool LocateWebpExif(ImageStream& stream, std::int64_t& tiffOffset) {
  stream.Seek(0);
  if (!MatchSignature(stream, "RIFF")) return false;
  const std::int64_t riffEnd = 8 + std::int64_t{ReadU32(stream, false)};
  if (riffEnd > stream.Size() || !MatchSignature(stream, "WEBP")) return false;
  for (int chunk = 0; chunk < kMaxChunks; ++chunk) {
    const std::int64_t start = stream.Position();
    if (riffEnd - start < 8) return false;
    unsigned char code[4];
    if (stream.Read(code, 4) != 4) return false;
    const std::int64_t size = ReadU32(stream, false);
    const std::int64_t data = start + 8;
    if (size > riffEnd - data) return false;
    if (code[0] == 'E' && code[1] == 'X' && code[2] == 'I' && code[3] == 'F') {
      std::int64_t header = data;
      if (size >= 6 + kTiffHeaderSize && MatchSignature(stream, "Exif") &&
          ReadU16(stream, true) == 0) {
        header += 6;
      }
      if (data + size - header < kTiffHeaderSize) return false;
      tiffOffset = header;
      return true;
    }
    stream.Seek(data + size + (size & 1));
  }
  return false;
}

}  // namespace dorvane
