// JPEG segment layout after ITU-T T.81, annex B: a marker is FF and a code
// byte; every segment but SOI, EOI and the restart markers carries a 16-bit
// big-endian length that counts itself. The Exif APP1 segment is that of
// EXIF 2.32, section 4.5.4: "Exif", two NUL bytes, then a TIFF header.
#include "metadata/jpeg.h"

#include "metadata/jpeg_markers.h"
#include "metadata/primitives.h"

namespace dorvane {
namespace {

using namespace jpeg_marker;

// Far more segments than any encoder writes ahead of the image data.
constexpr int kMaxSegments = 4096;
// Fill bytes allowed before one marker code.
constexpr int kMaxFillBytes = 64;

}  // namespace

bool JpegSegmentWalk::Start() {
  stream_.Seek(rules_.start);
  unsigned char soi[2];
  next_ = rules_.start + 2;
  visited_ = 0;
  return stream_.Position() == rules_.start && stream_.Read(soi, 2) == 2 && soi[0] == kMarker &&
         soi[1] == kSoi;
}

bool JpegSegmentWalk::Next(JpegSegment& segment) {
  stream_.Seek(next_);
  while (visited_++ < kMaxSegments) {
    unsigned char byte = 0;
    if (stream_.Read(&byte, 1) != 1 || byte != kMarker) return false;
    int fill = 0;
    do {
      if (stream_.Read(&byte, 1) != 1 || ++fill > kMaxFillBytes) return false;
    } while (byte == kMarker && rules_.stepOverFill);
    const unsigned char code = byte;
    if (code == kMarker || code == kSos || code == kEoi || code == kSoi) return false;
    if (code == kTem || (code >= kRst0 && code <= kRst7)) {
      if (!rules_.stepOverFill) return false;
      continue;  // no length
    }
    if (stream_.Remaining() < 2) return false;
    const std::int64_t start = stream_.Position();
    const std::int64_t length = ReadU16(stream_, true);
    if (rules_.checkLengths && (length < 2 || length > stream_.Size() - start)) return false;
    segment = {code, start, start + 2, start + length};
    next_ = segment.end;
    return true;
  }
  return false;
}

bool LocateJpegExif(ImageStream& stream, ExifPlacement placement, std::int64_t& tiffOffset) {
  // As cameras write it: the Exif APP1 segment first, or behind one APP0
  // (JFIF) segment, skipped by its length. Nothing else is searched for: a
  // file whose Exif segment stands later is not read.
  JpegSegmentWalk walk(stream, {stream.Position(), false, false});
  JpegSegment segment;
  if (!walk.Start() || !walk.Next(segment)) return false;
  if (segment.code == kApp0 && placement == ExifPlacement::kAfterOptionalApp0 &&
      !walk.Next(segment)) {
    return false;
  }
  // "Exif" and the two bytes that pad the identifier to six; the TIFF
  // header follows.
  if (segment.code != kApp1 || !MatchSignature(stream, "Exif")) return false;
  tiffOffset = stream.Skip(2);
  return true;
}

// Not on JpegSegmentWalk: it steps over bytes that are no marker, where the walk ends.
void ScanJpegFrameSize(ImageStream& stream, std::int64_t start, TagList& tagList) {
  stream.Seek(start);
  // A segment length of 0 or 1 steps back only onto its own length bytes,
  // which are not FF, so the scan still moves forward. A length that the end
  // of the file cuts off would step back onto the marker itself and repeat
  // it for ever; there is nothing left to find, so the scan ends there.
  for (;;) {
    unsigned char byte;
    if (stream.Read(&byte, 1) < 1) return;
    if (byte != kMarker) continue;
    unsigned char marker;
    if (stream.Read(&marker, 1) < 1) return;
    if (marker >= kRst0 && marker <= kEoi) continue;  // no length: RSTn, SOI, EOI
    if (stream.Remaining() < 2) return;
    const std::int64_t length = ReadU16(stream, true);
    if (marker >= kSof0 && marker <= kSof15 && marker != kDht && marker != kJpg) {
      // Frame header (T.81, B.2.2): precision, then height and width.
      stream.Skip(1);
      const std::uint32_t height = ReadU16(stream, true);
      const std::uint32_t width = ReadU16(stream, true);
      if (height != 0 && width != 0) {
        tagList.Add("SOF:256=" + std::to_string(width));
        tagList.Add("SOF:257=" + std::to_string(height));
      }
      return;
    }
    stream.Skip(length - 2);
  }
}

}  // namespace dorvane
