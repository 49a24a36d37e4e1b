// PNG: the Exif data of an "eXIf" chunk or of an editor's raw profile text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "metadata/image_stream.h"

namespace dorvane {

// Walks the chunks and takes the first that carries Exif data: an "eXIf"
// chunk (read in place), or a "tEXt", "zTXt" or "iTXt" chunk with the keyword
// "Raw profile type exif" or "Raw profile type APP1" (decoded, inflated where
// compressed, and the stream re-opened on the decoded bytes). Stores the
// TIFF header's position in `tiffOffset`. False when there is none.
bool LocatePngExif(ImageStream& stream, std::int64_t& tiffOffset);

// One chunk of a PNG file (PNG, section 5.3): its type, data length, the file
// position of its length field and of its data.
struct PngChunk {
  std::uint32_t type = 0;
  std::uint32_t length = 0;
  std::int64_t start = 0;
  std::int64_t data = 0;
};

// The chunks of a PNG file after its signature, in order, up to IEND: the one
// walk that the wide reader and the embedded XMP read take. The walk ends
// at IEND, at a chunk whose data and CRC run past the file (or whose length
// is 2^31 or more), and after a fixed number of chunks.
class PngChunkWalk {
 public:
  explicit PngChunkWalk(ImageStream& stream) : stream_(stream) {}
  // The signature at the start of the file; false when it is not there.
  bool Start();
  // The next chunk, with the stream standing at its data; false at the end.
  bool Next(PngChunk& chunk);

 private:
  ImageStream& stream_;
  std::int64_t next_ = 8;
  int visited_ = 0;
};

// Inflates zlib data (a compressed text chunk's) into at most 1 MiB; false
// when it is damaged, incomplete or would inflate to more.
bool InflateBounded(const unsigned char* data, std::size_t size, std::vector<unsigned char>& out);

// The bytes of a raw profile text: a line with the profile's name, its
// length in decimal, then that many bytes as hex digits, with line breaks
// anywhere. False when the text does not hold them all.
bool DecodeRawProfile(const std::vector<unsigned char>& text, std::vector<unsigned char>& bytes);

}  // namespace dorvane
