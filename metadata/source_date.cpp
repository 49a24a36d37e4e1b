#include "metadata/source_date.h"

#include <cstdio>

#include "support/lists.h"

namespace dorvane {
namespace {

constexpr std::int64_t kSecondsPerDay = 86400;
constexpr std::int32_t kNanosecondsPerSecond = 1000000000;

bool IsLeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// Floor division, for days before 1970.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  return a / b - ((a % b != 0) && ((a < 0) != (b < 0)) ? 1 : 0);
}

}  // namespace

bool IsValidCalendarDate(int year, int month, int day) {
  return year >= kFirstSourceYear && year <= kLastSourceYear && month >= 1 && month <= 12 &&
         day >= 1 && day <= DaysInMonth(year, month);
}

bool IsValidTimeOfDay(int hour, int minute, int second) {
  return hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 && second <= 59;
}

// The civil calendar in eras of 400 years, each 146097 days long, with years
// counted from March so that the leap day ends the year.
std::int64_t DaysFromCivil(int year, int month, int day) {
  const std::int64_t y = std::int64_t{year} - (month <= 2 ? 1 : 0);
  const std::int64_t era = FloorDiv(y, 400);
  const std::int64_t yearOfEra = y - era * 400;
  const std::int64_t shiftedMonth = month > 2 ? month - 3 : month + 9;
  const std::int64_t dayOfYear = (153 * shiftedMonth + 2) / 5 + day - 1;
  const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

void CivilFromDays(std::int64_t days, int& year, int& month, int& day) {
  const std::int64_t z = days + 719468;
  const std::int64_t era = FloorDiv(z, 146097);
  const std::int64_t dayOfEra = z - era * 146097;
  const std::int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  const std::int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;
  day = static_cast<int>(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
  month = static_cast<int>(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
  year = static_cast<int>(yearOfEra + era * 400 + (month <= 2 ? 1 : 0));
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
  const std::int64_t days = FloorDiv(unixSeconds, kSecondsPerDay);
  const std::int64_t secondOfDay = unixSeconds - days * kSecondsPerDay;
  date = SourceDate{};
  date.kind = SourceDate::Kind::kInstant;
  CivilFromDays(days, date.year, date.month, date.day);
  date.hour = static_cast<int>(secondOfDay / 3600);
  date.minute = static_cast<int>(secondOfDay / 60 % 60);
  date.second = static_cast<int>(secondOfDay % 60);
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
  unixSeconds = DaysFromCivil(date.year, date.month, date.day) * kSecondsPerDay + date.hour * 3600 +
                date.minute * 60 + date.second - std::int64_t{*date.utcOffsetMinutes} * 60;
  return true;
}

std::string CalendarText(const SourceDate& date) {
  char text[64];
  std::snprintf(text, sizeof text, "%04d/%02d/%02d %02d:%02d:%02d", date.year, date.month, date.day,
                date.hour, date.minute, date.second);
  return text;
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
