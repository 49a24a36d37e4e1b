// JPEG, read wide: the Exif APP1 segment wherever it stands among the
// segments ahead of the image data.
#pragma once

#include <cstdint>

#include "metadata/image_stream.h"

namespace dorvane {

// Walks the segments from SOI at the start of the file, each skipped by its
// length, and stores the file position of the TIFF header of the first APP1
// segment whose identifier is "Exif", NUL, NUL in `tiffOffset`. False at
// SOS or EOI before one, and for any segment that runs past the file's end.
bool LocateJpegExifWide(ImageStream& stream, std::int64_t& tiffOffset);

}  // namespace dorvane
