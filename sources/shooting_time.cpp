#include "sources/shooting_time.h"

#include <ctime>

namespace dorvane {

time_t PackedToEpoch(std::uint32_t packed) { return LocalTimeToEpoch(UnpackDosDateTime(packed)); }

// The local date-time as seconds since the epoch, with the UTC offset that
// applied at that moment, so that a listing shows the shooting time even for
// a picture taken in the other half of the daylight saving year. mktime
// alone, asked to find out whether daylight saving applies, settles the
// autumn hour by what it was asked before, so that the same picture could
// get either moment. -1 when the platform cannot represent it.
time_t LocalTimeToEpoch(const ShootingTime& t) {
  if (t.year < 1 || t.year > 9999) return kNoTime;
  // The moment of `t` read with (1) or without (0) daylight saving time, and
  // whether that moment really shows `t` on the local clock.
  const auto readAs = [&t](int daylight, bool& shown) {
    std::tm tm{};
    tm.tm_year = static_cast<int>(t.year - 1900);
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
