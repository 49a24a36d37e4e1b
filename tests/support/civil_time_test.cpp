/*
 * Checks the calendar arithmetic that turns days and seconds since 1970 into civil dates and back,
 * and the forms built on it: date texts, local time, packed DOS dates and UTC seconds. Expected
 * values come from fixed numbers, from the system's timegm, or from running a function and its
 * inverse in turn. One test changes the process's time zone and must clear it again before it
 * ends.
 */
#include "support/civil_time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "support/utc_time.h"

namespace dorvane {
namespace {

// Plain C++ division rounds towards zero, giving -3 for -7 / 2 where -4 is wanted here. For times
// before 1970 this matters: second -1 belongs to day -1, not to day 0.
TEST(CivilTimeTest, FloorDivisionRoundsTowardsMinusInfinity) {
  const struct {
    std::int64_t a, b, want;
  } cases[] = {{7, 2, 3},
               {-7, 2, -4},
               {7, -2, -4},
               {-7, -2, 3},
               {-86'400, kSecondsPerDay, -1},
               {-1, kSecondsPerDay, -1},
               {0, 5, 0},
               {86'399, kSecondsPerDay, 0}};
  for (const auto& c : cases) EXPECT_EQ(FloorDivide(c.a, c.b), c.want) << c.a << "/" << c.b;
}

TEST(CivilTimeTest, CivilDaysAgreeWithTheSystemCalendar) {
  // The days sit on both sides of 1970 and around the leap rules: 2000 has a February 29, while in
  // 1900 March 1 directly follows February 28.
  for (const auto& [y, m, d] : std::vector<std::tuple<int, int, int>>{{1970, 1, 1},
                                                                      {1969, 12, 31},
                                                                      {2000, 2, 29},
                                                                      {1900, 3, 1},
                                                                      {2024, 12, 31},
                                                                      {1601, 1, 1},
                                                                      {2107, 12, 31},
                                                                      {9999, 12, 31}}) {
    const std::int64_t days = DaysFromCivil(y, m, d);
    std::tm tm{};
    // A tm counts years from 1900 and months from 0. Its time fields stay zero, so timegm returns
    // midnight, which must equal the day number times 86400.
    tm.tm_year = y - 1900;
    tm.tm_mon = m - 1;
    tm.tm_mday = d;
    EXPECT_EQ(days * kSecondsPerDay, timegm(&tm)) << y << "-" << m << "-" << d;
    std::int64_t year = 0;
    int month = 0, day = 0;
    CivilFromDays(days, year, month, day);
    EXPECT_EQ(std::tie(year, month, day), std::make_tuple(std::int64_t{y}, m, d));
  }
  // Second -1 splits into day -1 and second 86399 of that day, which is 23:59:59.
  EXPECT_EQ(CivilFromUnix(-1), (CivilTime{1969, 12, 31, 23, 59, 59}));
  EXPECT_EQ(UnixFromCivil({1969, 12, 31, 23, 59, 59}), -1);
}

// Every date text is made here, with the year whole however far away it is:
// a damaged journal or movie header may name a time billions of years out.
TEST(CivilTimeTest, TextsKeepTheYearWhole) {
  EXPECT_EQ(DateTimeText({2023, 1, 5, 7, 8, 9}), "2023/01/05 07:08:09");
  EXPECT_EQ(DateTimeText({987, 1, 5, 7, 8, 9}), "0987/01/05 07:08:09");
  EXPECT_EQ(IsoUtcText({2023, 1, 5, 7, 8, 9}, IsoForm::kExtended), "2023-01-05T07:08:09Z");
  EXPECT_EQ(IsoUtcText({2023, 1, 5, 7, 8, 9}, IsoForm::kBasic, 120), "20230105T070809.000000120Z");
  EXPECT_EQ(IsoUtcText({2023, 1, 5, 7, 8, 9}, IsoForm::kExtended, 999'999'999),
            "2023-01-05T07:08:09.999999999Z");
  // About 4.6e18 seconds, or some 146 billion years, where an int ends near 2.1 billion. The year
  // therefore has to stay 64 bits wide through both conversions and the text.
  const std::int64_t far = std::numeric_limits<std::int64_t>::max() / 2;
  const CivilTime farTime = CivilFromUnix(far);
  EXPECT_GT(farTime.year, std::int64_t{std::numeric_limits<int>::max()});
  EXPECT_EQ(UnixFromCivil(farTime), far);
  const std::string text = DateTimeText(farTime);
  EXPECT_EQ(text.substr(0, text.find('/')), std::to_string(farTime.year));
  // The local clock's breakdown keeps a year past an int once 1900 is added.
  setenv("TZ", "UTC", 1);
  // Makes the C library take up the new TZ. With UTC as the local zone, the local breakdown must
  // equal the civil time exactly.
  tzset();
  // tm_year fits an int here, tm_year + 1900 does not.
  const CivilTime pastInt{std::int64_t{std::numeric_limits<int>::max()} + 500, 3, 1, 12, 0, 0};
  CivilTime local;
  // The year is 2147483647 + 500 = 2147484147. Stored as tm_year it is 2147482247, which fits, so
  // 1900 has to be added in a wider type.
  ASSERT_TRUE(LocalCivilTime(UnixFromCivil(pastInt), local));
  EXPECT_EQ(local, pastInt);
  EXPECT_EQ(DateTimeText(local), std::to_string(pastInt.year) + "/03/01 12:00:00");
  // TZ belongs to the whole process, so it would otherwise stay set for tests that run later; the
  // tzset after it makes the removal take effect.
  unsetenv("TZ");
  tzset();
}

TEST(CivilTimeTest, ParsesOnlyValidDatesInTheFixedForm) {
  struct Case {
    const char* text;
    bool valid;
  };
  // Length alone does not decide: "2023/1/15  10:20:31" and "+023/01/15 10:20:31" both have the
  // right 19 characters and fail on a position that must hold a digit or separator. A leap second,
  // 60, is refused too.
  const Case cases[] = {
      {"2023/01/15 10:20:31", true},
      {"2024/02/29 00:00:00", true},  // leap year
      {"2000/02/29 23:59:59", true},  // divisible by 400
      {"0001/01/01 00:00:00", true},  // a valid date, though not packable
      {"9999/12/31 23:59:59", true},
      {"0000/00/00 00:00:00", false},  // a camera clock that was never set
      {"2023/02/29 12:00:00", false},
      {"1900/02/29 12:00:00", false},  // divisible by 100 only
      {"2023/02/30 12:00:00", false},
      {"2023/04/31 12:00:00", false},
      {"2023/13/01 12:00:00", false},
      {"2023/00/10 12:00:00", false},
      {"2023/01/00 12:00:00", false},
      {"2023/01/15 24:00:00", false},
      {"2023/01/15 10:60:00", false},
      {"2023/01/15 10:20:60", false},
      {"2023:01:15 10:20:31", false},  // the EXIF form itself
      {"2023-01-15 10:20:31", false},
      {"2023/01/15T10:20:31", false},
      {"2023/1/15  10:20:31", false},
      {"+023/01/15 10:20:31", false},
      {"2023/01/15 10:20:3a", false},
      {"2023/01/15 10:20:3", false},
      {"2023/01/15 10:20:311", false},
      {"", false},
  };
  for (const Case& c : cases) {
    CivilTime t;
    EXPECT_EQ(ParseDateTimeText(c.text, t), c.valid) << c.text;
  }
  CivilTime t;
  // The table above only checks acceptance. Here all six values differ, so two fields swapped by
  // mistake would show.
  ASSERT_TRUE(ParseDateTimeText("2023/01/15 10:20:31", t));
  EXPECT_EQ(t.year, 2023);
  EXPECT_EQ(t.month, 1);
  EXPECT_EQ(t.day, 15);
  EXPECT_EQ(t.hour, 10);
  EXPECT_EQ(t.minute, 20);
  EXPECT_EQ(t.second, 31);
}

// From the top bit down, the fields are year minus 1980, month, day, hour, minute and half the
// seconds. 2023 is stored as 43, and seconds 30 and 31 both as 15. Seven bits of year reach 1980 +
// 127 = 2107; a year outside that range packs to 0, which no real date does, since month and day
// start at 1.
TEST(CivilTimeTest, PacksWithTwoSecondResolutionWithinTheYearRange) {
  struct Case {
    CivilTime time;
    std::uint32_t packed;
  };
  const Case cases[] = {
      {{2023, 1, 15, 10, 20, 31},
       (43u << 25) | (1u << 21) | (15u << 16) | (10u << 11) | (20u << 5) | 15u},
      {{2023, 1, 15, 10, 20, 30},
       (43u << 25) | (1u << 21) | (15u << 16) | (10u << 11) | (20u << 5) | 15u},
      {{1980, 1, 1, 0, 0, 0}, (1u << 21) | (1u << 16)},
      {{2107, 12, 31, 23, 59, 59},
       (127u << 25) | (12u << 21) | (31u << 16) | (23u << 11) | (59u << 5) | 29u},
      {{1979, 12, 31, 23, 59, 59}, 0},
      {{2108, 1, 1, 0, 0, 0}, 0},
      {{1, 1, 1, 0, 0, 0}, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PackDosDateTime(c.time), c.packed) << c.time.year << "/" << c.time.second;
  }
  // Second 59 is stored as 29 and comes back as 58: an odd second loses one on the way.
  const CivilTime back = UnpackDosDateTime(PackDosDateTime({2107, 12, 31, 23, 59, 59}));
  EXPECT_EQ(back.year, 2107);
  EXPECT_EQ(back.month, 12);
  EXPECT_EQ(back.day, 31);
  EXPECT_EQ(back.hour, 23);
  EXPECT_EQ(back.minute, 59);
  EXPECT_EQ(back.second, 58);
}

// Month 13 carries over into the next year here, whereas ParseDateTimeText refuses it. Times
// before 1970 are negative.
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
