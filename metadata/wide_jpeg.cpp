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

#include "metadata/jpeg_markers.h"
#include "metadata/primitives.h"

namespace dorvane {
namespace {

using namespace jpeg_marker;

constexpr unsigned char kExifIdentifier[6] = {'E', 'x', 'i', 'f', 0, 0};
// Far more segments than any encoder writes ahead of the image data.
constexpr int kMaxSegments = 4096;
// Fill bytes allowed before one marker code.
constexpr int kMaxFillBytes = 64;

}  // namespace

bool LocateJpegExifWide(ImageStream& stream, std::int64_t& tiffOffset) {
  stream.Seek(0);
  unsigned char soi[2];
  if (stream.Read(soi, 2) != 2 || soi[0] != kMarker || soi[1] != kSoi) return false;
  for (int segment = 0; segment < kMaxSegments; ++segment) {
    unsigned char byte = 0;
    if (stream.Read(&byte, 1) != 1 || byte != kMarker) return false;
    int fill = 0;
    do {
      if (stream.Read(&byte, 1) != 1 || ++fill > kMaxFillBytes) return false;
    } while (byte == kMarker);
    const unsigned char code = byte;
    if (code == kSos || code == kEoi || code == kSoi) return false;
    if (code == kTem || (code >= kRst0 && code <= kRst7)) continue;  // no length
    if (stream.Remaining() < 2) return false;
    const std::int64_t start = stream.Position();
    const std::int64_t length = ReadU16(stream, true);
    if (length < 2 || length > stream.Size() - start) return false;
    if (code == kApp1 && length >= 2 + 6) {
      unsigned char identifier[6];
      if (stream.Read(identifier, 6) != 6) return false;
      if (std::memcmp(identifier, kExifIdentifier, 6) == 0) {
        tiffOffset = stream.Position();
        return true;
      }
    }
    stream.Seek(start + length);
  }
  return false;
}

}  // namespace dorvane
