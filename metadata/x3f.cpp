// The X3F header, numbers little-endian: "FOVb", the minor and the major
// version, then (at 28, or at 40 from version 4.0 on) the image width, height
// and rotation in degrees. The header's size depends on the version; right
// after it stands the preview's section header ("SECi" and 24 more bytes),
// followed by the preview JPEG.
#include "metadata/x3f.h"

#include <string>
#include <utility>

#include "metadata/primitives.h"

namespace dorvane {
namespace {

constexpr std::int64_t kSectionHeaderSize = 28;

// The version as major × 10 + minor, so 2.3 is 23 and 4.0 is 40.
std::int64_t HeaderSize(std::uint32_t version) {
  if (version >= 40) return 768;
  if (version >= 23) return 264;
  return 232;
}

}  // namespace

bool ReadX3fHeader(ImageStream& stream, TagList& tagList, std::int64_t& previewOffset) {
  if (!MatchSignature(stream, "FOVb")) return false;
  const std::uint32_t minor = ReadU16(stream, false);
  const std::uint32_t major = ReadU16(stream, false);
  const std::uint32_t version = major * 10 + minor;
  const std::int64_t headerSize = HeaderSize(version);
  tagList.Add("FOVbVer=" + std::to_string(major) + "." + std::to_string(minor));
  if (stream.Seek(headerSize) != headerSize) return false;

  stream.Seek(version >= 40 ? 40 : 28);
  std::uint32_t width = ReadU32(stream, false);
  std::uint32_t height = ReadU32(stream, false);
  const std::uint32_t rotation = ReadU32(stream, false);
  if (rotation == 90 || rotation == 270) std::swap(width, height);
  if (static_cast<std::int32_t>(width) > 0 && static_cast<std::int32_t>(height) > 0) {
    tagList.Add("X3F:256=" + std::to_string(width));
    tagList.Add("X3F:257=" + std::to_string(height));
  }

  if (stream.Seek(headerSize) != headerSize || !MatchSignature(stream, "SECi")) return false;
  previewOffset = headerSize + kSectionHeaderSize;
  return true;
}

}  // namespace dorvane
