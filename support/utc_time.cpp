/*
 * Turns a UTC calendar date and time into seconds since 1970 with timegm, whatever the local zone.
 */
#include "support/utc_time.h"

namespace dorvane {

std::time_t UtcSeconds(int year, int month, int day, int hour, int minute, int second) {
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  return timegm(&tm);
}

}  // namespace dorvane
