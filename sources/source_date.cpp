#include "sources/source_date.h"

#include "support/lists.h"

namespace dorvane {

bool IsValidCalendarDate(int year, int month, int day) {
  return year >= kFirstSourceYear && year <= kLastSourceYear && IsCalendarDate(year, month, day);
}

bool IsValidTimeOfDay(int hour, int minute, int second) {
  return IsTimeOfDay(hour, minute, second);
}

bool MakeWallClockDate(int year, int month, int day, int hour, int minute, int second,
                       std::int32_t nanosecond, std::optional<int> utcOffsetMinutes,
                       SourceDate& date) {
  if (!IsValidCalendarDate(year, month, day) || !IsValidTimeOfDay(hour, minute, second) ||
      nanosecond < 0 || nanosecond >= kNanosecondsPerSecond) {
    return false;
  }
  // The widest offsets in use are -12:00 and +14:00; a day either way is
  // more than any place has.
  if (utcOffsetMinutes && (*utcOffsetMinutes <= -24 * 60 || *utcOffsetMinutes >= 24 * 60)) {
    return false;
  }
  date = SourceDate{};
  date.kind = SourceDate::Kind::kWallClock;
  date.year = year;
  date.month = month;
  date.day = day;
  date.hour = hour;
  date.minute = minute;
  date.second = second;
  date.nanosecond = nanosecond;
  date.utcOffsetMinutes = utcOffsetMinutes;
  return true;
}

bool MakeInstantDate(std::int64_t unixSeconds, std::int32_t nanosecond, SourceDate& date) {
  if (nanosecond < 0 || nanosecond >= kNanosecondsPerSecond) return false;
  static const std::int64_t kFirst = DaysFromCivil(kFirstSourceYear, 1, 1) * kSecondsPerDay;
  static const std::int64_t kEnd = DaysFromCivil(kLastSourceYear + 1, 1, 1) * kSecondsPerDay;
  if (unixSeconds < kFirst || unixSeconds >= kEnd) return false;
  const CivilTime utc = CivilFromUnix(unixSeconds);
  date = SourceDate{};
  date.kind = SourceDate::Kind::kInstant;
  date.year = static_cast<int>(utc.year);  // within kFirstSourceYear..kLastSourceYear
  date.month = utc.month;
  date.day = utc.day;
  date.hour = utc.hour;
  date.minute = utc.minute;
  date.second = utc.second;
  date.nanosecond = nanosecond;
  date.unixSeconds = unixSeconds;
  return true;
}

bool InstantOf(const SourceDate& date, std::int64_t& unixSeconds) {
  if (date.kind == SourceDate::Kind::kInstant) {
    unixSeconds = date.unixSeconds;
    return true;
  }
  if (!date.utcOffsetMinutes) return false;
  unixSeconds =
      UnixFromCivil({date.year, date.month, date.day, date.hour, date.minute, date.second}) -
      std::int64_t{*date.utcOffsetMinutes} * 60;
  return true;
}

std::string CalendarText(const SourceDate& date) {
  return DateTimeText({date.year, date.month, date.day, date.hour, date.minute, date.second});
}

bool ParseExifDateText(std::string_view t, SourceDate& date) {
  // The list rewrites the fifth and eighth characters of a text of 19
  // characters, whatever they are, and the date then needs "/" there. A
  // text of 19 bytes is one of 19 characters only when every byte is ASCII,
  // so those two bytes may be any ASCII byte; a byte beyond ASCII anywhere
  // would leave the text unrewritten and fail a digit or a separator.
  if (t.size() != 19 || static_cast<unsigned char>(t[4]) >= 0x80 ||
      static_cast<unsigned char>(t[7]) >= 0x80) {
    return false;
  }
  int fields[6] = {};
  std::size_t at = 0;
  static constexpr std::size_t kDigits[6] = {4, 2, 2, 2, 2, 2};
  // What follows each field; 0 for any byte (already checked above).
  static constexpr char kAfter[6] = {0, 0, ' ', ':', ':', 0};
  for (int i = 0; i < 6; ++i) {
    if (!ReadDecimalDigits(t, at, kDigits[i], fields[i])) return false;
    if (i < 5 && kAfter[i] != 0 && t[at] != kAfter[i]) return false;
    ++at;
  }
  return MakeWallClockDate(fields[0], fields[1], fields[2], fields[3], fields[4], fields[5], 0,
                           std::nullopt, date);
}

}  // namespace dorvane
