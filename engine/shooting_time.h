// The shooting time as a date text, its packed form and the moment it names
// in the local time zone.
#pragma once

#include <cstdint>
#include <ctime>
#include <string_view>

namespace dorvane {

struct ShootingTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// "YYYY/MM/DD HH:MM:SS", counted in UTF-16 units as every text length is.
inline constexpr std::size_t kShootingTimeLength = 19;

// Reads the fixed form "YYYY/MM/DD HH:MM:SS". False unless it is a valid
// calendar date with a valid time of day.
bool ParseShootingTime(std::string_view text, ShootingTime& out);
// The MS-DOS packed date-time (two-second resolution); 0 for a year outside
// 1980..2107.
std::uint32_t PackDosDateTime(const ShootingTime& time);
ShootingTime UnpackDosDateTime(std::uint32_t packed);

inline constexpr time_t kNoTime = -1;

// The local date-time of a packed value as seconds since the epoch, with the
// UTC offset that applied at that moment; kNoTime when the platform cannot
// represent it.
time_t PackedToEpoch(std::uint32_t packed);
// The same for a local date-time to the second. A time that the zone passes
// twice (the autumn hour) is taken as the second, standard-time one; a time
// that it skips (the spring hour) is read as if standard time went on.
time_t LocalTimeToEpoch(const ShootingTime& time);

}  // namespace dorvane
