#include "metadata/bmff.h"

#include "metadata/primitives.h"

namespace dorvane {
namespace {

// Real files hold a few dozen boxes per level; ten thousand is far beyond
// any of them and bounds what a crafted file of tiny boxes can cost.
constexpr int kMaxBoxesPerWalk = 10000;
constexpr std::int64_t kHeaderSize = 8;
constexpr std::int64_t kLargeHeaderSize = 16;
constexpr std::int64_t kUserTypeSize = 16;

}  // namespace

bool ReadBoxHeader(ImageStream& stream, std::int64_t position, std::int64_t parentEnd, Box& box) {
  const std::int64_t limit = parentEnd < stream.Size() ? parentEnd : stream.Size();
  if (position < 0 || limit - position < kHeaderSize) return false;
  stream.Seek(position);
  const std::uint32_t size = ReadU32(stream, true);
  box.type = ReadU32(stream, true);
  box.start = position;
  std::int64_t header = kHeaderSize;
  std::int64_t length = 0;
  if (size == 1) {
    if (limit - position < kLargeHeaderSize) return false;
    const std::uint64_t high = ReadU32(stream, true);
    const std::uint64_t large = (high << 32) | ReadU32(stream, true);
    // Compared before conversion, so that no size wraps round to a small one.
    if (large > static_cast<std::uint64_t>(limit - position)) return false;
    header = kLargeHeaderSize;
    length = static_cast<std::int64_t>(large);
  } else if (size == 0) {
    length = parentEnd - position;  // the box runs to the end of its parent
    if (length > limit - position) return false;
  } else {
    length = size;
    if (length > limit - position) return false;
  }
  if (box.type == FourCc("uuid")) {
    if (length < header + kUserTypeSize) return false;
    if (stream.Read(box.userType.data(), kUserTypeSize) != kUserTypeSize) return false;
    header += kUserTypeSize;
  }
  if (length < header) return false;
  box.payload = position + header;
  box.end = position + length;
  return true;
}

bool BoxWalk::Next(Box& box) {
  if (next_ >= end_ || ++visited_ > kMaxBoxesPerWalk) return false;
  if (!ReadBoxHeader(stream_, next_, end_, box)) {
    next_ = end_;
    return false;
  }
  next_ = box.end;
  stream_.Seek(box.payload);
  return true;
}

bool BoxWalk::Find(std::uint32_t type, Box& box) {
  while (Next(box)) {
    if (box.type == type) return true;
  }
  return false;
}

bool ReadFullBoxHeader(ImageStream& stream, Box& box, std::uint32_t& version,
                       std::uint32_t& flags) {
  if (box.end - box.payload < 4) return false;
  stream.Seek(box.payload);
  const std::uint32_t word = ReadU32(stream, true);
  version = word >> 24;
  flags = word & 0xFFFFFF;
  box.payload += 4;
  return true;
}

bool ReadSizedNumber(ImageStream& stream, std::uint32_t bytes, std::uint64_t& value) {
  if (bytes == 0) {
    value = 0;
    return true;
  }
  if (bytes != 4 && bytes != 8) return false;
  if (stream.Remaining() < bytes) return false;
  value = ReadU32(stream, true);
  if (bytes == 8) value = (value << 32) | ReadU32(stream, true);
  return true;
}

}  // namespace dorvane
