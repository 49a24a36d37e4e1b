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

// Inflates zlib data (a compressed text chunk's) into at most 1 MiB; false
// when it is damaged, incomplete or would inflate to more.
bool InflateBounded(const unsigned char* data, std::size_t size, std::vector<unsigned char>& out);

// The bytes of a raw profile text: a line with the profile's name, its
// length in decimal, then that many bytes as hex digits, with line breaks
// anywhere. False when the text does not hold them all.
bool DecodeRawProfile(const std::vector<unsigned char>& text, std::vector<unsigned char>& bytes);

}  // namespace dorvane
