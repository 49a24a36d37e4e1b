// Canon CR3: the TIFF structures in the Canon box of the movie header.
#pragma once

#include <cstdint>

#include "metadata/image_stream.h"

namespace dorvane {

struct Cr3Structures {
  std::int64_t ifd0Tiff = 0;  // "CMT1": a TIFF structure whose IFD0 is the image's IFD0
  std::int64_t exifTiff = 0;  // "CMT2": a TIFF structure whose IFD0 is the Exif IFD; 0 if absent
};

// Finds "moov", in it the Canon "uuid" box, and in that the "CMT1" and
// "CMT2" boxes. False when "CMT1" is missing or any box does not fit.
bool LocateCr3Structures(ImageStream& stream, Cr3Structures& structures);

}  // namespace dorvane
