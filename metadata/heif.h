// HEIF (".heic"): the Exif item, in the one box layout the reader accepts.
#pragma once

#include <cstdint>

#include "metadata/image_stream.h"

namespace dorvane {

// Finds the TIFF header of the Exif item of a HEIF file laid out as "ftyp"
// (24 bytes), "meta", then "mdat" holding the Exif item, and stores its file
// position in `tiffOffset`. False for any other layout.
bool LocateHeifExif(ImageStream& stream, std::int64_t& tiffOffset);

}  // namespace dorvane
