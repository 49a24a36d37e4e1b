// The shooting time as a date text, its packed form and the moment it names
// in the local time zone. The calendar itself is support/civil_time.
#pragma once

#include <cstdint>
#include <ctime>
#include <string_view>

#include "support/civil_time.h"

namespace dorvane {

using ShootingTime = CivilTime;

// "YYYY/MM/DD HH:MM:SS", counted in UTF-16 units as every text length is.
inline constexpr std::size_t kShootingTimeLength = 19;

// Reads the fixed form "YYYY/MM/DD HH:MM:SS" (ParseDateTimeText). False
// unless it is a valid calendar date with a valid time of day.
inline bool ParseShootingTime(std::string_view text, ShootingTime& out) {
  return ParseDateTimeText(text, out);
}

inline constexpr time_t kNoTime = -1;

// The local date-time of a packed value as seconds since the epoch, with the
// UTC offset that applied at that moment; kNoTime when the platform cannot
// represent it.
time_t PackedToEpoch(std::uint32_t packed);
// The same for a local date-time to the second. A time that the zone passes
// twice (the autumn hour) is taken as the second, standard-time one; a time
// that it skips (the spring hour) is read as if standard time went on.
// kNoTime for a year outside 1..9999.
time_t LocalTimeToEpoch(const ShootingTime& time);

}  // namespace dorvane
