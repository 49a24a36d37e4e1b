// JPEG XL: the "Exif" box of the container.
#pragma once

#include <cstdint>

#include "metadata/image_stream.h"

namespace dorvane {

// Checks the container's signature box, finds the first top-level "Exif"
// box and stores the position of its TIFF header in `tiffOffset`. A bare
// codestream has no place for Exif data: false.
bool LocateJxlExif(ImageStream& stream, std::int64_t& tiffOffset);

}  // namespace dorvane
