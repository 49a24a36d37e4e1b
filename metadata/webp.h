// WebP: the Exif data of the RIFF "EXIF" chunk.
#pragma once

#include <cstdint>

#include "metadata/image_stream.h"

namespace dorvane {

// Walks the chunks of the "RIFF" "WEBP" file and stores the position of the
// TIFF header in the first "EXIF" chunk (behind "Exif", NUL, NUL when a
// writer put them there) in `tiffOffset`. False when there is none.
bool LocateWebpExif(ImageStream& stream, std::int64_t& tiffOffset);

}  // namespace dorvane
