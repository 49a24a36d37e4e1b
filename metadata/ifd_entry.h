// One IFD entry as the walker sees it, and the reads of its out-of-line
// values. The entry layout is that of TIFF 6.0, section 2 ("Image File
// Directory"): tag, type, count and a 4-byte value field that holds the value
// itself or the offset of the values. Used by the walker only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "metadata/image_stream.h"
#include "metadata/output_budget.h"

namespace dorvane {

inline constexpr std::int64_t kIfdEntrySize = 12;

// One directory entry as it stands in the file. `count` is kept signed: every
// comparison with it is a signed one, so a count of 2^31 or more is negative,
// selects the value field and runs no loop.
struct IfdEntry {
  std::uint32_t tag = 0;
  std::uint32_t type = 0;
  std::int32_t count = 0;
  unsigned char field[4] = {0, 0, 0, 0};  // the value field, raw
  std::uint32_t first16 = 0;              // bytes 0-1 in the file's order
  std::uint32_t second16 = 0;             // bytes 2-3 in the file's order
  std::uint32_t value32 = 0;              // bytes 0-3 in the file's order
};

// Reads the 12 bytes of one entry at the stream's position. A field that the
// file cuts short reads as 0, as the single reads of the byte primitives would
// give it; value field bytes that are missing count as 0.
IfdEntry ReadIfdEntry(ImageStream& stream, bool bigEndian);

// What a walk needs besides the entry: the stream, where offsets count from,
// the byte order, the key prefix, and the read's output budget.
struct WalkContext {
  ImageStream& stream;
  std::int64_t baseOffset;
  bool bigEndian;
  std::string_view keyPrefix;
  OutputBudget& budget;
};

// The allowance an entry's line draws on: the shooting date (36867) and the
// Exif IFD pointer (34665) have their own (see OutputBudget).
Allowance AllowanceOf(std::uint32_t tag);

// Bytes of value text an entry may still make: what its allowance has left,
// less room for the key and the last value, so that a list cut at this length
// still fits as a line.
std::int64_t ValueTextRoom(const WalkContext& ctx, const IfdEntry& entry);

// Saves the stream position and restores it when the excursion to an
// out-of-line value ends, however it ends.
class PositionRestorer {
 public:
  explicit PositionRestorer(ImageStream& stream) : stream_(stream), saved_(stream.Position()) {}
  ~PositionRestorer() { stream_.Seek(saved_); }
  PositionRestorer(const PositionRestorer&) = delete;
  PositionRestorer& operator=(const PositionRestorer&) = delete;

 private:
  ImageStream& stream_;
  std::int64_t saved_;
};

// The absolute position of an entry's out-of-line values. The offset is an
// unsigned 32-bit number added in 64 bits, so a large offset lands past the
// end of the file instead of wrapping round to its start.
std::int64_t ValuePosition(const WalkContext& ctx, const IfdEntry& entry);

// How many of an entry's `count` out-of-line values of `valueSize` bytes are
// read. The count comes from the file and may declare up to 2^31 - 1 values,
// so the list stops at the end of the file: a value that begins before the
// end is listed (its missing bytes read as 0), values that would begin at or
// past the end are not. Nor are more values read than the entry has room for
// text (ValueTextRoom), each taking at least one byte; the list itself stops
// at that room. An entry whose offset points past the end lists nothing and
// adds no line, just as an ASCII value there does.
std::int64_t ListedValueCount(const WalkContext& ctx, const IfdEntry& entry,
                              std::int64_t valueSize);

// The out-of-line bytes of an ASCII value up to its first NUL. The read is
// capped at the end of the file and at a third of the entry's room for text
// (a byte of code page 932 becomes at most three bytes of UTF-8), and done in
// small pieces, so a count that declares gigabytes neither allocates them nor
// reads past the terminator.
std::string ReadOutOfLineAscii(const WalkContext& ctx, const IfdEntry& entry);

}  // namespace dorvane
