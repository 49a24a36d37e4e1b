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

// One segment of a JPEG stream (ITU-T T.81, annex B): its marker code, the
// file position of its length field, of its payload behind the length, and
// one past its end.
struct JpegSegment {
  unsigned char code = 0;
  std::int64_t start = 0;
  std::int64_t payload = 0;
  std::int64_t end = 0;
};

// The segments of a JPEG file from SOI up to the image data, in order: the
// one walk that the wide reader and the embedded XMP read take. Fill bytes
// FF before a code (B.1.1.2) are stepped over, TEM and the restart markers
// (which carry no length) too. The walk ends at SOS, EOI or a second SOI, at
// a byte that is no marker, at a length that runs past the file, and after
// a fixed number of segments, far more than any encoder writes ahead of the
// image data.
class JpegSegmentWalk {
 public:
  explicit JpegSegmentWalk(ImageStream& stream) : stream_(stream) {}
  // SOI at the start of the file; false when it is not there.
  bool Start();
  // The next segment, with the stream standing at its payload; false at the
  // walk's end.
  bool Next(JpegSegment& segment);

 private:
  ImageStream& stream_;
  std::int64_t next_ = 2;
  int visited_ = 0;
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
