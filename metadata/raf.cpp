// The RAF layout, all numbers big-endian: the signature "FUJIFILMCCD-RAW" at
// 0, the preview JPEG's offset at 84 and its length at 88, the raw header
// directory's offset at 92. The directory is a 32-bit record count, then
// records of a 16-bit type, a 16-bit data size and the data; type 0x111 with
// four bytes of data holds the raw height and width.
#include "metadata/raf.h"

#include <string>

#include "metadata/primitives.h"

namespace dorvane {
namespace {

constexpr std::int64_t kPreviewOffsetField = 84;
constexpr std::uint32_t kRawDimensionsRecord = 0x111;
constexpr std::uint32_t kRawDimensionsSize = 4;

}  // namespace

bool ReadRafHeader(ImageStream& stream, RafHeader& header) {
  if (!MatchSignature(stream, "FUJIFILMCCD-RAW")) return false;
  if (stream.Seek(kPreviewOffsetField) != kPreviewOffsetField) return false;
  // Offsets are signed 32-bit positions; one with the top bit set is no
  // position in the file.
  const std::int32_t preview = static_cast<std::int32_t>(ReadU32(stream, true));
  if (preview <= 0) return false;
  header.previewOffset = preview;
  stream.Skip(4);  // the preview's length
  header.rawHeaderOffset = static_cast<std::int32_t>(ReadU32(stream, true));
  return true;
}

bool ReadRafRawDimensions(ImageStream& stream, std::int32_t rawHeaderOffset, TagList& tagList) {
  if (stream.Seek(rawHeaderOffset) != rawHeaderOffset) return false;
  const std::int32_t count = static_cast<std::int32_t>(ReadU32(stream, true));
  if (count == 0) return false;
  // A record type or size of 0 ends the directory, and past the end of the
  // file both read as 0, so a count larger than the file holds ends there.
  for (std::int32_t i = 0; i < count && stream.Remaining() > 0; ++i) {
    const std::uint32_t type = ReadU16(stream, true);
    if (type == 0) break;
    const std::uint32_t size = ReadU16(stream, true);
    if (size == 0) break;
    if (type == kRawDimensionsRecord) {
      if (size == kRawDimensionsSize) {
        const std::uint32_t height = ReadU16(stream, true);
        const std::uint32_t width = ReadU16(stream, true);
        tagList.Add("CFA:257=" + std::to_string(height));
        tagList.Add("CFA:256=" + std::to_string(width));
      }
      break;
    }
    stream.Skip(size);
  }
  return true;
}

}  // namespace dorvane
