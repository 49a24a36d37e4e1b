// Calendar times in UTC, as the journal writes them and the tests build them.
#pragma once

#include <ctime>

namespace dorvane {

// Seconds since the epoch of a calendar time in UTC (month 1 to 12). A field
// beyond its range carries into the next, as timegm does.
std::time_t UtcSeconds(int year, int month, int day, int hour, int minute, int second);

}  // namespace dorvane
