// WebP container after RFC 9649, section 2: "RIFF", a 32-bit little-endian
// size counting from byte 8, "WEBP", then chunks of a four-character code, a
// 32-bit little-endian size and the data, padded to an even length. The
// "EXIF" chunk (section 2.7.1.5) holds a TIFF structure.
//
// Rejected: a RIFF size that runs past the file, a chunk that runs past the
// RIFF data, an "EXIF" chunk too short for a TIFF header.
#include "metadata/webp.h"

#include "metadata/bmff.h"
#include "metadata/primitives.h"

namespace dorvane {
namespace {

constexpr int kMaxChunks = 100000;
constexpr std::int64_t kTiffHeaderSize = 8;

}  // namespace

bool RiffChunkWalk::Start() {
  stream_.Seek(0);
  next_ = 12;
  visited_ = 0;
  if (!MatchSignature(stream_, "RIFF")) return false;
  riffEnd_ = 8 + std::int64_t{ReadU32(stream_, false)};
  return riffEnd_ <= stream_.Size() && MatchSignature(stream_, "WEBP");
}

bool RiffChunkWalk::Next(RiffChunk& chunk) {
  if (visited_++ >= kMaxChunks) return false;
  stream_.Seek(next_);
  const std::int64_t start = next_;
  if (riffEnd_ - start < 8) return false;
  const std::uint32_t code = ReadU32(stream_, true);
  const std::int64_t size = ReadU32(stream_, false);
  const std::int64_t data = start + 8;
  if (size > riffEnd_ - data) return false;
  chunk = {code, size, data};
  next_ = data + size + (size & 1);
  return true;
}

bool LocateWebpExif(ImageStream& stream, std::int64_t& tiffOffset) {
  RiffChunkWalk walk(stream);
  if (!walk.Start()) return false;
  RiffChunk chunk;
  while (walk.Next(chunk)) {
    if (chunk.code != FourCc("EXIF")) continue;
    std::int64_t header = chunk.data;
    if (chunk.size >= 6 + kTiffHeaderSize && MatchSignature(stream, "Exif") &&
        ReadU16(stream, true) == 0) {
      header += 6;
    }
    if (chunk.data + chunk.size - header < kTiffHeaderSize) return false;
    tiffOffset = header;
    return true;
  }
  return false;
}

}  // namespace dorvane
