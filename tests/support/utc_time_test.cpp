#include "support/utc_time.h"

#include <gtest/gtest.h>

namespace dorvane {
namespace {

TEST(UtcSecondsTest, CountsFromTheEpochInUtc) {
  const struct {
    int year, month, day, hour, minute, second;
    std::time_t want;
  } cases[] = {
      {1970, 1, 1, 0, 0, 0, 0},
      {1969, 12, 31, 23, 59, 59, -1},
      {2000, 2, 29, 12, 0, 0, 951825600},      // a leap day
      {2107, 12, 31, 23, 59, 58, 4354819198},  // the last packed date, past 32 bits
      {2023, 13, 1, 0, 0, 0, 1704067200},      // month 13 is January next year
  };
  for (const auto& c : cases) {
    EXPECT_EQ(UtcSeconds(c.year, c.month, c.day, c.hour, c.minute, c.second), c.want)
        << c.year << "-" << c.month << "-" << c.day << " " << c.hour << ":" << c.minute << ":"
        << c.second;
  }
}

}  // namespace
}  // namespace dorvane
