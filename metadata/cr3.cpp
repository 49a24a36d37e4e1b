// CR3 is an ISO base media file (ISO/IEC 14496-12) whose "moov" box holds a
// "uuid" box with Canon's user type 85c0b687-820f-11e0-8111-f4ce462b6a48. In
// it, "CMT1" holds IFD0 and "CMT2" the Exif IFD, each as a TIFF structure of
// its own (byte order, magic 42, offset of the directory). The other boxes
// ("CMT3" the maker note, "CMT4" GPS, previews, the raw tracks) are not read.
#include "metadata/cr3.h"

#include <array>

#include "metadata/bmff.h"

namespace dorvane {
namespace {

constexpr std::array<unsigned char, 16> kCanonUserType = {
    0x85, 0xc0, 0xb6, 0x87, 0x82, 0x0f, 0x11, 0xe0, 0x81, 0x11, 0xf4, 0xce, 0x46, 0x2b, 0x6a, 0x48};

}  // namespace

bool LocateCr3Structures(ImageStream& stream, Cr3Structures& structures) {
  BoxWalk top(stream, 0, stream.Size());
  Box box;
  if (!top.Next(box) || box.type != FourCc("ftyp")) return false;
  Box moov;
  if (!top.Find(FourCc("moov"), moov)) return false;
  BoxWalk inMoov(stream, moov.payload, moov.end);
  Box canon;
  for (;;) {
    if (!inMoov.Find(FourCc("uuid"), canon)) return false;
    if (canon.userType == kCanonUserType) break;
  }
  structures = {};
  BoxWalk inCanon(stream, canon.payload, canon.end);
  while (inCanon.Next(box)) {
    if (box.type == FourCc("CMT1") && structures.ifd0Tiff == 0) {
      structures.ifd0Tiff = box.payload;
    } else if (box.type == FourCc("CMT2") && structures.exifTiff == 0) {
      structures.exifTiff = box.payload;
    }
  }
  return structures.ifd0Tiff != 0;
}

}  // namespace dorvane
