// JPEG XL container after ISO/IEC 18181-2, section 3: ISO base media boxes
// (ISO/IEC 14496-12), starting with the 12-byte signature box "JXL " holding
// 0D 0A 87 0A, then "ftyp". The "Exif" box holds a 32-bit big-endian offset
// from the end of that field to the TIFF header, then the Exif data.
//
// Rejected: a bare codestream (FF 0A), Exif stored Brotli-compressed in a
// "brob" box, an offset that leaves no room for a TIFF header.
#include "metadata/jxl.h"

#include "metadata/bmff.h"
#include "metadata/primitives.h"

namespace dorvane {

bool LocateJxlExif(ImageStream& stream, std::int64_t& tiffOffset) {
  BoxWalk top(stream, 0, stream.Size());
  Box box;
  if (!top.Next(box) || box.type != FourCc("JXL ") || box.end - box.payload != 4 ||
      ReadU32(stream, true) != 0x0D0A870A) {
    return false;
  }
  if (!top.Find(FourCc("Exif"), box) || box.end - box.payload < 4) return false;
  const std::int64_t offset = ReadU32(stream, true);
  const std::int64_t header = box.payload + 4 + offset;
  if (offset > box.end - box.payload - 4 - 8) return false;
  tiffOffset = header;
  return true;
}

}  // namespace dorvane
