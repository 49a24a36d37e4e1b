#include "engine/shooting_time.h"

#include <chrono>
#include <ctime>

#include "support/lists.h"

namespace dorvane {

namespace {

// A date of the proleptic Gregorian calendar. The fields are at most four
// digits each, so the conversions to the chrono types keep their values.
bool IsCalendarDate(int year, int month, int day) {
  const std::chrono::year_month_day date{std::chrono::year{year},
                                         std::chrono::month{static_cast<unsigned>(month)},
                                         std::chrono::day{static_cast<unsigned>(day)}};
  return date.ok();
}

}  // namespace

bool ParseShootingTime(std::string_view text, ShootingTime& out) {
  if (text.size() != kShootingTimeLength) return false;
  // "YYYY/MM/DD hh:mm:ss": each field, then the separator that follows it.
  ShootingTime t;
  std::size_t at = 0;
  const auto field = [&](std::size_t digits, int& value, char separator) {
    if (!ReadDecimalDigits(text, at, digits, value)) return false;
    if (at == text.size()) return separator == '\0';
    return text[at++] == separator;
  };
  if (!field(4, t.year, '/') || !field(2, t.month, '/') || !field(2, t.day, ' ') ||
      !field(2, t.hour, ':') || !field(2, t.minute, ':') || !field(2, t.second, '\0')) {
    return false;
  }
  // A calendar date of the years 1 to 9999 and a time of day up to 23:59:59;
  // a camera whose clock was never set writes 0000/00/00 00:00:00.
  if (t.year < 1 || !IsCalendarDate(t.year, t.month, t.day) || t.hour > 23 || t.minute > 59 ||
      t.second > 59) {
    return false;
  }
  out = t;
  return true;
}

std::uint32_t PackDosDateTime(const ShootingTime& time) {
  // The packed form keeps the year as seven bits counted from 1980.
  if (time.year < 1980 || time.year > 2107) return 0;
  const auto field = [](int value) { return static_cast<std::uint32_t>(value); };
  const std::uint32_t date =
      (field(time.year - 1980) << 9) | (field(time.month) << 5) | field(time.day);
  // Seconds are stored halved: the two-second resolution of the packed date
  // drops an odd second to the even one below.
  const std::uint32_t clock =
      (field(time.hour) << 11) | (field(time.minute) << 5) | field(time.second / 2);
  return (date << 16) | clock;
}

ShootingTime UnpackDosDateTime(std::uint32_t packed) {
  const auto bits = [packed](int shift, std::uint32_t mask) {
    return static_cast<int>((packed >> shift) & mask);
  };
  ShootingTime t;
  t.year = 1980 + bits(25, 0x7F);
  t.month = bits(21, 0x0F);
  t.day = bits(16, 0x1F);
  t.hour = bits(11, 0x1F);
  t.minute = bits(5, 0x3F);
  t.second = bits(0, 0x1F) * 2;
  return t;
}

time_t PackedToEpoch(std::uint32_t packed) { return LocalTimeToEpoch(UnpackDosDateTime(packed)); }

// The local date-time as seconds since the epoch, with the UTC offset that
// applied at that moment, so that a listing shows the shooting time even for
// a picture taken in the other half of the daylight saving year. mktime
// alone, asked to find out whether daylight saving applies, settles the
// autumn hour by what it was asked before, so that the same picture could
// get either moment. -1 when the platform cannot represent it.
time_t LocalTimeToEpoch(const ShootingTime& t) {
  // The moment of `t` read with (1) or without (0) daylight saving time, and
  // whether that moment really shows `t` on the local clock.
  const auto readAs = [&t](int daylight, bool& shown) {
    std::tm tm{};
    tm.tm_year = t.year - 1900;
    tm.tm_mon = t.month - 1;
    tm.tm_mday = t.day;
    tm.tm_hour = t.hour;
    tm.tm_min = t.minute;
    tm.tm_sec = t.second;
    tm.tm_isdst = daylight;
    const time_t when = std::mktime(&tm);
    std::tm local{};
    shown = when != static_cast<time_t>(-1) && localtime_r(&when, &local) != nullptr &&
            local.tm_isdst == daylight && local.tm_year == t.year - 1900 &&
            local.tm_mon == t.month - 1 && local.tm_mday == t.day && local.tm_hour == t.hour &&
            local.tm_min == t.minute;
    return when;
  };
  bool shown = false;
  const time_t standard = readAs(0, shown);
  if (shown) return standard;
  const time_t daylight = readAs(1, shown);
  return shown ? daylight : standard;
}

}  // namespace dorvane
