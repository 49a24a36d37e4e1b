/*
 * Converts between calendar fields, day counts, seconds, fixed texts and packed 32-bit dates.
 * DaysFromCivil and CivilFromDays undo each other, and the functions for UTC seconds put the time
 * of day on top of them. Formatting and packing take the fields as given, whereas
 * ParseDateTimeText checks them against the calendar and the clock before it hands them out.
 */
#include "support/civil_time.h"

#include <cstdio>

#include "support/lists.h"

namespace dorvane {

// C++ division rounds towards zero, so one is taken off when there is a remainder and the signs
// differ: -1 / 86400 gives 0 and becomes -1, while -86400 / 86400 stays -1.
std::int64_t FloorDivide(std::int64_t a, std::int64_t b) {
  return a / b - ((a % b != 0 && (a < 0) != (b < 0)) ? 1 : 0);
}

bool IsLeapYear(std::int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(std::int64_t year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeapYear(year) ? 29 : kDays[month - 1];
}

// The month is tested first because DaysInMonth uses it as a table index without a check of its
// own.
bool IsCalendarDate(std::int64_t year, int month, int day) {
  return month >= 1 && month <= 12 && day >= 1 && day <= DaysInMonth(year, month);
}

bool IsTimeOfDay(int hour, int minute, int second) {
  return hour >= 0 && hour <= 23 && minute >= 0 && minute <= 59 && second >= 0 && second <= 59;
}

// For 1970-01-01 the March-based year is 1969, so era 4, year 369 of it and day 306 give 4 *
// 146097 + 135080 = 719468, and the final subtraction makes that day 0.
std::int64_t DaysFromCivil(std::int64_t year, int month, int day) {
  const std::int64_t y = year - (month <= 2 ? 1 : 0);
  const std::int64_t era = FloorDivide(y, 400);
  const std::int64_t yearOfEra = y - era * 400;
  const std::int64_t shiftedMonth = month > 2 ? month - 3 : month + 9;
  // (153 * m + 2) / 5 is the number of days before month m counted from March: 0 for March, 31 for
  // April, 61 for May.
  const std::int64_t dayOfYear = (153 * shiftedMonth + 2) / 5 + day - 1;
  const std::int64_t dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra - 719468;
}

void CivilFromDays(std::int64_t days, std::int64_t& year, int& month, int& day) {
  const std::int64_t z = days + 719468;
  const std::int64_t era = FloorDivide(z, 146097);
  const std::int64_t dayOfEra = z - era * 146097;
  // The corrections take out the leap days so that 365 divides evenly. The last term matters only
  // on the era's final day, 146096, which would otherwise land in year 400 instead of 399.
  const std::int64_t yearOfEra =
      (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
  const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
  // Inverse of the month formula above: day 30 gives 152 / 153 = 0, still March, and day 31 gives
  // 157 / 153 = 1, April.
  const std::int64_t shiftedMonth = (5 * dayOfYear + 2) / 153;
  day = static_cast<int>(dayOfYear - (153 * shiftedMonth + 2) / 5 + 1);
  month = static_cast<int>(shiftedMonth < 10 ? shiftedMonth + 3 : shiftedMonth - 9);
  year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
}

CivilTime CivilFromUnix(std::int64_t seconds) {
  const std::int64_t days = FloorDivide(seconds, kSecondsPerDay);
  // Never negative, thanks to the floored day: second -1 is day -1 with 86399 left, so 23:59:59 on
  // 1969-12-31.
  const std::int64_t inDay = seconds - days * kSecondsPerDay;
  CivilTime t;
  CivilFromDays(days, t.year, t.month, t.day);
  t.hour = static_cast<int>(inDay / 3600);
  t.minute = static_cast<int>(inDay / 60 % 60);
  t.second = static_cast<int>(inDay % 60);
  return t;
}

std::int64_t UnixFromCivil(const CivilTime& t) {
  return DaysFromCivil(t.year, t.month, t.day) * kSecondsPerDay + std::int64_t{t.hour} * 3600 +
         std::int64_t{t.minute} * 60 + t.second;
}

bool LocalCivilTime(std::int64_t seconds, CivilTime& out) {
  const auto when = static_cast<time_t>(seconds);
  std::tm tm{};
  if (localtime_r(&when, &tm) == nullptr) return false;
  // tm_year counts from 1900 in an int: the sum is taken in 64 bits.
  out.year = std::int64_t{tm.tm_year} + 1900;
  out.month = tm.tm_mon + 1;
  out.day = tm.tm_mday;
  out.hour = tm.tm_hour;
  out.minute = tm.tm_min;
  out.second = tm.tm_sec;
  return true;
}

std::string DateTimeText(const CivilTime& t) {
  // Room for the widest values: 20 characters of year, 11 for each of five ints, the separators
  // and the final NUL.
  char text[96];
  std::snprintf(text, sizeof text, "%04lld/%02d/%02d %02d:%02d:%02d",
                static_cast<long long>(t.year), t.month, t.day, t.hour, t.minute, t.second);
  return text;
}

std::string IsoUtcText(const CivilTime& t, IsoForm form, std::int32_t nanoseconds) {
  char text[96];
  std::snprintf(
      text, sizeof text,
      form == IsoForm::kBasic ? "%04lld%02d%02dT%02d%02d%02d" : "%04lld-%02d-%02dT%02d:%02d:%02d",
      static_cast<long long>(t.year), t.month, t.day, t.hour, t.minute, t.second);
  std::string out = text;
  // A negative count means no fraction at all, while 0 still writes nine zeros.
  if (nanoseconds >= 0) {
    std::snprintf(text, sizeof text, ".%09ld", static_cast<long>(nanoseconds));
    out += text;
  }
  out += 'Z';
  return out;
}

bool ParseDateTimeText(std::string_view text, CivilTime& out) {
  // Fourteen digits and five separators; with the length fixed here, the separator lookups below
  // stay inside the text.
  if (text.size() != 19) return false;
  // Each field, then the separator that follows it.
  int fields[6] = {};
  static constexpr std::size_t kDigits[6] = {4, 2, 2, 2, 2, 2};
  static constexpr char kAfter[6] = {'/', '/', ' ', ':', ':', '\0'};
  std::size_t at = 0;
  for (int i = 0; i < 6; ++i) {
    if (!ReadDecimalDigits(text, at, kDigits[i], fields[i])) return false;
    if (kAfter[i] != '\0' && text[at++] != kAfter[i]) return false;
  }
  CivilTime t{fields[0], fields[1], fields[2], fields[3], fields[4], fields[5]};
  if (t.year < 1 || !IsCalendarDate(t.year, t.month, t.day) ||
      !IsTimeOfDay(t.hour, t.minute, t.second)) {
    return false;
  }
  // Written only after every check, so a failed parse leaves the caller's value alone.
  out = t;
  return true;
}

// Only the year is checked; the other fields must be in range, or their bits run into their
// neighbours. 2023/01/02 12:34:57 packs to 0x5622645C and unpacks with second 56.
std::uint32_t PackDosDateTime(const CivilTime& time) {
  if (time.year < kFirstPackedYear || time.year > kLastPackedYear) return 0;
  const auto field = [](std::int64_t value) { return static_cast<std::uint32_t>(value); };
  const std::uint32_t date =
      (field(time.year - kFirstPackedYear) << 9) | (field(time.month) << 5) | field(time.day);
  const std::uint32_t clock =
      (field(time.hour) << 11) | (field(time.minute) << 5) | field(time.second / 2);
  return (date << 16) | clock;
}

// Nothing is validated: 0 unpacks to month 0 and day 0 of 1980, which IsCalendarDate rejects.
CivilTime UnpackDosDateTime(std::uint32_t packed) {
  const auto bits = [packed](int shift, std::uint32_t mask) {
    return static_cast<int>((packed >> shift) & mask);
  };
  CivilTime t;
  t.year = kFirstPackedYear + bits(25, 0x7F);
  t.month = bits(21, 0x0F);
  t.day = bits(16, 0x1F);
  t.hour = bits(11, 0x1F);
  t.minute = bits(5, 0x3F);
  t.second = bits(0, 0x1F) * 2;
  return t;
}

std::time_t UtcSeconds(int year, int month, int day, int hour, int minute, int second) {
  // A month beyond 1..12 carries into the year; every other field into the
  // next by plain addition.
  const std::int64_t months = std::int64_t{year} * 12 + (month - 1);
  // Floored so that month 0 of 2023 becomes December 2022. Counting from day 1 then lets any day
  // number carry too.
  const std::int64_t y = FloorDivide(months, 12);
  const int m = static_cast<int>(months - y * 12) + 1;
  return static_cast<std::time_t>((DaysFromCivil(y, m, 1) + day - 1) * kSecondsPerDay +
                                  std::int64_t{hour} * 3600 + std::int64_t{minute} * 60 + second);
}

}  // namespace dorvane
