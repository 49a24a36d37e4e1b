// Boxes after ISO/IEC 14496-12, section 4.2: a 32-bit big-endian size, then a
// four-letter type. The Exif item payload is that of ISO/IEC 23008-12, annex
// A.2.1: a 32-bit offset to the TIFF header counted from the end of that
// field, then (for the usual offset of 6) "Exif", two NUL bytes and the
// header.
//
// The reader is deliberately strict: it does not walk the item location
// ("iloc") of the "meta" box, it expects the Exif item at the head of "mdat",
// right after the "ftyp" and "meta" boxes. A file laid out otherwise is not
// read.
#include "metadata/heif.h"

#include "metadata/primitives.h"

namespace dorvane {
namespace {

constexpr std::uint32_t kFtypSize = 24;
constexpr std::int32_t kExifHeaderOffset = 6;  // "Exif" and two NUL bytes

}  // namespace

bool LocateHeifExif(ImageStream& stream, std::int64_t& tiffOffset) {
  if (ReadU32(stream, true) != kFtypSize || !MatchSignature(stream, "ftyp")) return false;
  stream.Seek(kFtypSize);
  const std::uint32_t metaSize = ReadU32(stream, true);
  if (!MatchSignature(stream, "meta")) return false;
  // The size is added in 64 bits, so a huge one lands past the end of the
  // file, where "mdat" cannot match.
  stream.Seek(std::int64_t{metaSize} + kFtypSize);
  stream.Skip(4);
  if (!MatchSignature(stream, "mdat")) return false;
  stream.Skip(8);
  // The offset is signed: one larger than 6 is a block to skip before the
  // offset that counts; a negative one is taken as it stands and fails below.
  std::int32_t offset = static_cast<std::int32_t>(ReadU32(stream, true));
  if (offset > kExifHeaderOffset) {
    stream.Skip(offset);
    offset = static_cast<std::int32_t>(ReadU32(stream, true));
  }
  if (offset != kExifHeaderOffset || !MatchSignature(stream, "Exif")) return false;
  stream.Skip(2);
  tiffOffset = stream.Position();
  return true;
}

}  // namespace dorvane
