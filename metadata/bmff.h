// Boxes of the ISO base media file format (ISO/IEC 14496-12, section 4.2),
// shared by the HEIF, CR3, JPEG XL and movie locators.
#pragma once

#include <array>
#include <cstdint>

#include "metadata/image_stream.h"

namespace dorvane {

// A four-character code as the 32-bit big-endian number it is stored as.
constexpr std::uint32_t FourCc(const char (&code)[5]) {
  return (std::uint32_t{static_cast<unsigned char>(code[0])} << 24) |
         (std::uint32_t{static_cast<unsigned char>(code[1])} << 16) |
         (std::uint32_t{static_cast<unsigned char>(code[2])} << 8) |
         std::uint32_t{static_cast<unsigned char>(code[3])};
}

struct Box {
  std::uint32_t type = 0;
  std::int64_t start = 0;                    // file position of the size field
  std::int64_t payload = 0;                  // first byte after the header (and the user type)
  std::int64_t end = 0;                      // one past the last byte
  std::array<unsigned char, 16> userType{};  // of a "uuid" box
};

// Reads the header of the box at `position`, which belongs to a parent that
// ends at `parentEnd` (the file's size for the top level). A size of 0 runs to
// the parent's end, a size of 1 is followed by a 64-bit size. False unless
// the whole box, header included, lies inside the parent and the file.
bool ReadBoxHeader(ImageStream& stream, std::int64_t position, std::int64_t parentEnd, Box& box);

// The children of one box (or of the file), visited in order. Every box is
// checked by ReadBoxHeader before it is stepped over, and a walk visits at
// most a fixed number of boxes, so a file of millions of empty boxes ends
// quickly.
class BoxWalk {
 public:
  BoxWalk(ImageStream& stream, std::int64_t begin, std::int64_t end)
      : stream_(stream), next_(begin), end_(end) {}
  // The next child; false at the parent's end or at a box that does not fit.
  bool Next(Box& box);
  // The first remaining child of `type`.
  bool Find(std::uint32_t type, Box& box);

 private:
  ImageStream& stream_;
  std::int64_t next_;
  std::int64_t end_;
  int visited_ = 0;
};

// Version and flags of a full box (ISO/IEC 14496-12, section 4.2), read at
// the box's payload; the payload then starts behind them. False when the box
// is too short to hold them.
bool ReadFullBoxHeader(ImageStream& stream, Box& box, std::uint32_t& version, std::uint32_t& flags);

// A big-endian unsigned number of 0, 4 or 8 bytes, as the item location box
// stores its offsets and lengths; false for any other size or a short read.
bool ReadSizedNumber(ImageStream& stream, std::uint32_t bytes, std::uint64_t& value);

}  // namespace dorvane
