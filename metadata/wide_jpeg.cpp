// Segment layout after ITU-T T.81, annex B: a marker is FF and a code byte,
// which may be preceded by fill bytes FF (B.1.1.2); every marker but SOI,
// EOI, TEM and the restart markers begins a segment whose 16-bit big-endian
// length counts itself. The Exif APP1 segment is that of EXIF 2.32, section
// 4.5.4: the identifier "Exif" and two NUL bytes, then a TIFF header.
//
// Editors and scanners put a comment (COM), an ICC profile (APP2), Adobe or
// XMP segments ahead of the Exif segment; this walk steps over all of them.
#include "metadata/wide_jpeg.h"

#include <cstring>

#include "metadata/jpeg.h"
#include "metadata/jpeg_markers.h"
#include "metadata/primitives.h"

namespace dorvane {
namespace {

using namespace jpeg_marker;

constexpr unsigned char kExifIdentifier[6] = {'E', 'x', 'i', 'f', 0, 0};

}  // namespace

bool LocateJpegExifWide(ImageStream& stream, std::int64_t& tiffOffset) {
  JpegSegmentWalk walk(stream);
  if (!walk.Start()) return false;
  JpegSegment segment;
  while (walk.Next(segment)) {
    if (segment.code != kApp1 || segment.end - segment.payload < 6) continue;
    unsigned char identifier[6];
    if (stream.Read(identifier, 6) != 6) return false;
    if (std::memcmp(identifier, kExifIdentifier, 6) == 0) {
      tiffOffset = stream.Position();
      return true;
    }
  }
  return false;
}

}  // namespace dorvane
