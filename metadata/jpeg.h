// JPEG: the Exif APP1 segment at the head of a file, and the frame size of an
// embedded JPEG image.
#pragma once

#include <cstdint>

#include "metadata/image_stream.h"
#include "metadata/tag_list.h"

namespace dorvane {

// Where the Exif segment may stand.
enum class ExifPlacement {
  // A camera JPEG file: APP1 right after SOI, or after one APP0 (JFIF) segment.
  kAfterOptionalApp0,
  // The preview inside a RAF or X3F file: APP1 right after SOI.
  kRightAfterSoi,
};

// Reads from the stream's position (SOI) to the TIFF header of the Exif APP1
// segment and stores that header's file position in `tiffOffset`. False when
// the segments are not laid out as `placement` asks.
bool LocateJpegExif(ImageStream& stream, ExifPlacement placement, std::int64_t& tiffOffset);

// Scans the JPEG stream from file position `start` for its first frame header
// (SOFn) and appends "SOF:256" (width) and "SOF:257" (height) when both are
// non-zero. The scan ends at the frame header or at the end of the file.
void ScanJpegFrameSize(ImageStream& stream, std::int64_t start, TagList& tagList);

}  // namespace dorvane
