// HEIF and AVIF, read wide: the Exif item found through the item
// information and item location boxes, however an encoder lays them out.
#pragma once

#include <cstdint>

#include "metadata/image_stream.h"

namespace dorvane {

// Finds the TIFF header of the Exif item and stores its position in
// `tiffOffset`. An item stored in one extent is read in place; one stored in
// several extents is gathered, up to a fixed size, and the stream is
// re-opened on those bytes. False for any other layout.
bool LocateHeifExifWide(ImageStream& stream, std::int64_t& tiffOffset);

}  // namespace dorvane
