// WebP: the Exif data of the RIFF "EXIF" chunk.
#pragma once

#include <cstdint>

#include "metadata/image_stream.h"

namespace dorvane {

// Walks the chunks of the "RIFF" "WEBP" file and stores the position of the
// TIFF header in the first "EXIF" chunk (behind "Exif", NUL, NUL when a
// writer put them there) in `tiffOffset`. False when there is none.
bool LocateWebpExif(ImageStream& stream, std::int64_t& tiffOffset);

// One chunk of a WebP file's RIFF data: its four-character code (as
// FourCc numbers it), its size, and the file position of its data.
struct RiffChunk {
  std::uint32_t code = 0;
  std::int64_t size = 0;
  std::int64_t data = 0;
};

// The chunks of a WebP file (RFC 9649, section 2) in order: the one walk that
// the wide reader and the embedded XMP read take. The walk ends at the
// RIFF data's end, at a chunk that runs past it, and after a fixed number of
// chunks.
class RiffChunkWalk {
 public:
  explicit RiffChunkWalk(ImageStream& stream) : stream_(stream) {}
  // "RIFF", a size that stays inside the file, and "WEBP"; false otherwise.
  bool Start();
  // The next chunk, with the stream standing at its data; false at the end.
  bool Next(RiffChunk& chunk);

 private:
  ImageStream& stream_;
  std::int64_t riffEnd_ = 0;
  std::int64_t next_ = 12;
  int visited_ = 0;
};

}  // namespace dorvane
