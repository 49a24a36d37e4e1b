/*
 * Decodes one directory entry and bounds how much of its out-of-line data is read. ReadIfdEntry
 * moves the stream past the entry, and the value functions then work from the decoded fields and
 * the walk's context. Both the list count and the ASCII read take the smallest of the declared
 * count, what the file still holds and the room for text, and charge what they take to the shared
 * budget under the allowance of the entry's tag.
 */
#include "metadata/ifd_entry.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "metadata/primitives.h"

namespace dorvane {
namespace {

// Room kept for the key ("GPS:" and a five-digit tag), "=" and the one value
// a list may run past its room by.
constexpr std::int64_t kLineHeadroom = 64;

// Bytes of UTF-8 one byte of code page 932 may become.
constexpr std::int64_t kUtf8BytesPerCp932Byte = 3;

constexpr std::uint32_t kTagExifIfd = 34665;
constexpr std::uint32_t kTagDateTimeOriginal = 36867;

// Bytes the file holds from `position` to its end; 0 for a position outside it.
std::int64_t BytesAvailableAt(const ImageStream& stream, std::int64_t position) {
  if (position < 0 || position >= stream.Size()) return 0;
  return stream.Size() - position;
}

}  // namespace

IfdEntry ReadIfdEntry(ImageStream& stream, bool bigEndian) {
  unsigned char raw[kIfdEntrySize] = {};
  const std::int64_t got = stream.Read(raw, kIfdEntrySize);
  IfdEntry entry;
  // Each number is decoded only when all its bytes arrived: with 5 bytes read, tag and type stand
  // but count stays 0 instead of being built from one byte.
  if (got >= 2) entry.tag = DecodeU16(raw, bigEndian);
  if (got >= 4) entry.type = DecodeU16(raw + 2, bigEndian);
  if (got >= 8) entry.count = static_cast<std::int32_t>(DecodeU32(raw + 4, bigEndian));
  std::memcpy(entry.field, raw + 8, 4);
  entry.first16 = DecodeU16(entry.field, bigEndian);
  entry.second16 = DecodeU16(entry.field + 2, bigEndian);
  entry.value32 = DecodeU32(entry.field, bigEndian);
  return entry;
}

Allowance AllowanceOf(std::uint32_t tag) {
  return tag == kTagDateTimeOriginal || tag == kTagExifIfd ? Allowance::kDate : Allowance::kList;
}

std::int64_t ValueTextRoom(const WalkContext& ctx, const IfdEntry& entry) {
  return std::max<std::int64_t>(0, ctx.budget.TextLeft(AllowanceOf(entry.tag)) - kLineHeadroom);
}

std::int64_t ValuePosition(const WalkContext& ctx, const IfdEntry& entry) {
  return ctx.baseOffset + static_cast<std::int64_t>(entry.value32);
}

std::int64_t ListedValueCount(const WalkContext& ctx, const IfdEntry& entry,
                              std::int64_t valueSize) {
  const std::int64_t available = BytesAvailableAt(ctx.stream, ValuePosition(ctx, entry));
  // Rounds up so that a value cut by the end of the file still counts: 10 bytes left and 4-byte
  // values give (10 + 3) / 4 = 3.
  const std::int64_t inFile = (available + valueSize - 1) / valueSize;
  const std::int64_t wanted =
      std::min({std::int64_t{entry.count}, inFile, ValueTextRoom(ctx, entry)});
  return ctx.budget.TakeValues(AllowanceOf(entry.tag), wanted, valueSize);
}

std::string ReadOutOfLineAscii(const WalkContext& ctx, const IfdEntry& entry) {
  const std::int64_t position = ValuePosition(ctx, entry);
  std::int64_t left = std::min({std::int64_t{entry.count}, BytesAvailableAt(ctx.stream, position),
                                ValueTextRoom(ctx, entry) / kUtf8BytesPerCp932Byte,
                                ctx.budget.ValueBytesLeft(AllowanceOf(entry.tag))});
  std::string bytes;
  if (left <= 0) return bytes;
  PositionRestorer restorer(ctx.stream);
  ctx.stream.Seek(position);
  char piece[256];
  while (left > 0) {
    const std::int64_t want = std::min<std::int64_t>(left, sizeof piece);
    const std::int64_t got = ctx.stream.Read(piece, want);
    if (got <= 0) break;
    // Charges the bytes read, including those behind a NUL in this piece, so the charge can exceed
    // the length of the returned text.
    ctx.budget.TakeValues(AllowanceOf(entry.tag), got, 1);
    const std::string_view view(piece, static_cast<std::size_t>(got));
    const std::size_t nul = view.find('\0');
    // Without a NUL, find gives npos and substr takes the whole piece.
    bytes.append(view.substr(0, nul));
    if (nul != std::string_view::npos) break;
    left -= got;
  }
  return bytes;
}

}  // namespace dorvane
