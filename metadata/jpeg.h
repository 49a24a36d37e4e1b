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

// How a walk over JPEG segments reads them.
struct JpegWalkRules {
  // The file position of SOI: 0 for a JPEG file, the preview's offset inside
  // a RAF or X3F file.
  std::int64_t start = 0;
  // Fill bytes FF before a code (T.81, B.1.1.2) are stepped over, and so are
  // TEM and the restart markers, which carry no length. Without it, as
  // cameras lay their files out, either ends the walk.
  bool stepOverFill = true;
  // A length under 2 or one that runs past the end of the file ends the
  // walk. Without it a segment's length is taken as written: the walk goes
  // on where it points, and only a read there finds nothing.
  bool checkLengths = true;
};

// The segments of a JPEG stream from SOI up to the image data, in order: the
// one walk that the strict and the wide reader and the embedded XMP read
// take, each with its rules. The walk ends at SOS, EOI or a second SOI, at
// a byte that is no marker, where the rules say so, and after a fixed
// number of segments, far more than any encoder writes ahead of the image
// data.
class JpegSegmentWalk {
 public:
  explicit JpegSegmentWalk(ImageStream& stream, JpegWalkRules rules = {})
      : stream_(stream), rules_(rules), next_(rules.start + 2) {}
  // SOI at the rules' start; false when it is not there.
  bool Start();
  // The next segment, with the stream standing at its payload; false at the
  // walk's end.
  bool Next(JpegSegment& segment);

 private:
  ImageStream& stream_;
  JpegWalkRules rules_;
  std::int64_t next_;
  int visited_ = 0;
};

// Walks from the stream's position (SOI) to the TIFF header of the Exif APP1
// segment, leaves the stream there and stores that position in
// `tiffOffset`. False when the segments are not laid out as `placement`
// asks: no fill bytes, and the lengths as written (an APP1 segment whose
// length runs past the end of the file is still read from its start).
bool LocateJpegExif(ImageStream& stream, ExifPlacement placement, std::int64_t& tiffOffset);

// Scans the JPEG stream from file position `start` for its first frame header
// (SOFn) and appends "SOF:256" (width) and "SOF:257" (height) when both are
// non-zero. The scan ends at the frame header or at the end of the file.
void ScanJpegFrameSize(ImageStream& stream, std::int64_t start, TagList& tagList);

}  // namespace dorvane
