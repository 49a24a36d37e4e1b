// Movies after ISO/IEC 14496-12 (the movie header box "mvhd", section
// 8.2.2: version 0 with 32-bit times, version 1 with 64-bit ones, both in
// seconds since 1904-01-01 00:00 UTC) and Apple's QuickTime File Format
// (the metadata box "meta" with its "keys" and "ilst" boxes, and the
// well-known data type 1, UTF-8).
//
// Rejected: files whose top-level boxes do not lead to "moov" inside the
// file, a "moov" without "mvhd". The Apple key is skipped (and the header's
// time taken) when it is not UTF-8 text of a date, a time and a UTC offset.
#include "metadata/movie.h"

#include <limits>

#include "metadata/bmff.h"
#include "metadata/primitives.h"
#include "support/civil_time.h"
#include "support/lists.h"

namespace dorvane {
namespace {

constexpr std::string_view kCreationDateKey = "com.apple.quicktime.creationdate";
// Seconds from 1904-01-01 to 1970-01-01, both UTC (66 years, 17 leap days).
constexpr std::uint64_t kMovieEpochOffset = 2082844800;
// Longer than any date text; a longer value is not one.
constexpr std::int64_t kMaxDateText = 64;
constexpr std::uint32_t kUtf8 = 1;

bool ReadMovieHeader(ImageStream& stream, Box mvhd, MovieTimes& times) {
  std::uint32_t version = 0;
  std::uint32_t flags = 0;
  if (!ReadFullBoxHeader(stream, mvhd, version, flags)) return false;
  const std::int64_t need = version == 1 ? 28 : 16;
  if (version > 1 || mvhd.end - mvhd.payload < need) return false;
  stream.Seek(mvhd.payload);
  const auto read64 = [&stream] {
    const std::uint64_t high = ReadU32(stream, true);
    return (high << 32) | ReadU32(stream, true);
  };
  if (version == 1) {
    times.created = read64();
    times.modified = read64();
    times.timeScale = ReadU32(stream, true);
    times.duration = read64();
  } else {
    times.created = ReadU32(stream, true);
    times.modified = ReadU32(stream, true);
    times.timeScale = ReadU32(stream, true);
    times.duration = ReadU32(stream, true);
  }
  return true;
}

// The 1-based index of the creation-date key in "keys", 0 when absent.
std::uint32_t FindCreationDateKey(ImageStream& stream, Box keys) {
  std::uint32_t version = 0;
  std::uint32_t flags = 0;
  if (!ReadFullBoxHeader(stream, keys, version, flags) || keys.end - keys.payload < 4) return 0;
  stream.Seek(keys.payload);
  const std::uint32_t count = ReadU32(stream, true);
  std::int64_t at = keys.payload + 4;
  for (std::uint32_t index = 1; index <= count && keys.end - at >= 8; ++index) {
    stream.Seek(at);
    const std::int64_t size = ReadU32(stream, true);
    if (size < 8 || size > keys.end - at) return 0;
    stream.Skip(4);  // the key's namespace, "mdta"
    if (size - 8 == static_cast<std::int64_t>(kCreationDateKey.size())) {
      char name[kCreationDateKey.size()];
      if (stream.Read(name, sizeof name) == sizeof name &&
          std::string_view(name, sizeof name) == kCreationDateKey) {
        return index;
      }
    }
    at += size;
  }
  return 0;
}

// The UTF-8 value of the item list entry for key `index`.
bool ReadKeyValue(ImageStream& stream, const Box& ilst, std::uint32_t index, std::string& value) {
  BoxWalk items(stream, ilst.payload, ilst.end);
  Box item;
  if (!items.Find(index, item)) return false;
  BoxWalk inItem(stream, item.payload, item.end);
  Box data;
  if (!inItem.Find(FourCc("data"), data) || data.end - data.payload < 8) return false;
  const std::uint32_t typeWord = ReadU32(stream, true);
  if ((typeWord >> 24) != 0 || (typeWord & 0xFFFFFF) != kUtf8) return false;
  stream.Skip(4);  // locale
  const std::int64_t length = data.end - data.payload - 8;
  if (length > kMaxDateText) return false;
  value.resize(static_cast<std::size_t>(length));
  return stream.Read(value.data(), length) == length;
}

// Apple's "meta" box is a plain box, the ISO one a full box; the first child
// of either is "hdlr", so the four bytes after the header tell them apart.
void ReadAppleCreationDate(ImageStream& stream, Box meta, MovieTimes& times) {
  if (meta.end - meta.payload >= 8) {
    stream.Seek(meta.payload + 4);
    if (ReadU32(stream, true) != FourCc("hdlr")) meta.payload += 4;
  }
  BoxWalk children(stream, meta.payload, meta.end);
  Box box;
  Box keys;
  Box ilst;
  bool haveKeys = false;
  bool haveIlst = false;
  while (children.Next(box)) {
    if (box.type == FourCc("keys") && !haveKeys) {
      keys = box;
      haveKeys = true;
    } else if (box.type == FourCc("ilst") && !haveIlst) {
      ilst = box;
      haveIlst = true;
    }
  }
  if (!haveKeys || !haveIlst) return;
  const std::uint32_t index = FindCreationDateKey(stream, keys);
  std::string value;
  if (index != 0 && ReadKeyValue(stream, ilst, index, value)) times.appleCreationDate = value;
}

bool Expect(std::string_view text, std::size_t& at, char c) {
  if (at >= text.size() || text[at] != c) return false;
  ++at;
  return true;
}

}  // namespace

bool MovieTimeToUnix(std::uint64_t seconds, std::int64_t& unixSeconds) {
  // The difference is formed unsigned: below the offset it wraps and turns
  // back into the negative number it is; above 2^63 - 1 seconds from 1970 it
  // has none.
  constexpr std::uint64_t kLargest =
      std::uint64_t{std::numeric_limits<std::int64_t>::max()} + kMovieEpochOffset;
  if (seconds > kLargest) return false;
  unixSeconds = static_cast<std::int64_t>(seconds - kMovieEpochOffset);
  return true;
}

bool ParseIsoInstant(std::string_view text, std::int64_t& unixSeconds) {
  std::size_t at = 0;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (!ReadDecimalDigits(text, at, 4, year) || !Expect(text, at, '-') ||
      !ReadDecimalDigits(text, at, 2, month) || !Expect(text, at, '-') ||
      !ReadDecimalDigits(text, at, 2, day) || !Expect(text, at, 'T') ||
      !ReadDecimalDigits(text, at, 2, hour) || !Expect(text, at, ':') ||
      !ReadDecimalDigits(text, at, 2, minute) || !Expect(text, at, ':') ||
      !ReadDecimalDigits(text, at, 2, second)) {
    return false;
  }
  if (at < text.size() && text[at] == '.') {
    ++at;
    const std::size_t first = at;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') ++at;
    if (at == first) return false;
  }
  int offsetSeconds = 0;
  if (at < text.size() && text[at] == 'Z') {
    ++at;
  } else if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
    const int sign = text[at] == '-' ? -1 : 1;
    ++at;
    int hours = 0, minutes = 0;
    if (!ReadDecimalDigits(text, at, 2, hours)) return false;
    if (at < text.size()) {
      Expect(text, at, ':');
      if (!ReadDecimalDigits(text, at, 2, minutes)) return false;
    }
    if (hours > 23 || minutes > 59) return false;
    offsetSeconds = sign * (hours * 3600 + minutes * 60);
  } else {
    return false;  // a wall-clock time without its offset is no instant
  }
  if (at != text.size()) return false;
  if (!IsCalendarDate(year, month, day) || !IsTimeOfDay(hour, minute, second)) return false;
  unixSeconds = UnixFromCivil({year, month, day, hour, minute, second}) - offsetSeconds;
  return true;
}

bool ReadMovieTimes(ImageStream& stream, MovieTimes& times) {
  times = {};
  BoxWalk top(stream, 0, stream.Size());
  Box moov;
  if (!top.Find(FourCc("moov"), moov)) return false;
  BoxWalk children(stream, moov.payload, moov.end);
  Box box;
  bool haveHeader = false;
  bool haveMeta = false;
  Box meta;
  Box udta;
  bool haveUdta = false;
  while (children.Next(box)) {
    if (box.type == FourCc("mvhd") && !haveHeader) {
      if (!ReadMovieHeader(stream, box, times)) return false;
      haveHeader = true;
    } else if (box.type == FourCc("meta") && !haveMeta) {
      meta = box;
      haveMeta = true;
    } else if (box.type == FourCc("udta") && !haveUdta) {
      udta = box;
      haveUdta = true;
    }
  }
  if (haveMeta) ReadAppleCreationDate(stream, meta, times);
  if (times.appleCreationDate.empty() && haveUdta) {
    BoxWalk inUdta(stream, udta.payload, udta.end);
    if (inUdta.Find(FourCc("meta"), meta)) ReadAppleCreationDate(stream, meta, times);
  }
  // A movie some editors wrote without a header still has its moment in
  // the Apple key.
  return haveHeader || !times.appleCreationDate.empty();
}

bool MovieInstant(const MovieTimes& times, std::int64_t& unixSeconds) {
  if (!times.appleCreationDate.empty() && ParseIsoInstant(times.appleCreationDate, unixSeconds)) {
    return true;
  }
  return times.created != 0 && MovieTimeToUnix(times.created, unixSeconds);
}

}  // namespace dorvane
