/*
 * Checks two base parts of dating a file: the list of sources given as text, and the SourceDate
 * value, which holds either a wall clock time or an instant. The functions that can refuse their
 * input return a bool and fill an output argument, so the tests also look at what a refused call
 * leaves there. Dates are compared as calendar text, instants as Unix seconds.
 */
#include "sources/source_date.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sources/date_sources.h"
#include "support/utc_time.h"

namespace dorvane {
namespace {

using Sources = std::vector<DateSource>;

TEST(DateSources, ListsInOrderWithAllExpandedInPlace) {
  struct Case {
    const char* text;
    Sources expected;
  };
  // "all" stands for eight sources and leaves out kModify, which has to be named. A source counts
  // at its first place: in "name,all,name" the name leads, "all" adds the other seven behind it,
  // and the last "name" adds nothing.
  const Case cases[] = {
      {"exif", {DateSource::kExif}},
      {"name,exif", {DateSource::kName, DateSource::kExif}},
      {" XMP , Takeout ", {DateSource::kXmp, DateSource::kTakeout}},
      {"all",
       {DateSource::kExif, DateSource::kXmp, DateSource::kTakeout, DateSource::kICloud,
        DateSource::kDigitized, DateSource::kGps, DateSource::kName, DateSource::kFolder}},
      {"modify,all",
       {DateSource::kModify, DateSource::kExif, DateSource::kXmp, DateSource::kTakeout,
        DateSource::kICloud, DateSource::kDigitized, DateSource::kGps, DateSource::kName,
        DateSource::kFolder}},
      {"name,all,name",
       {DateSource::kName, DateSource::kExif, DateSource::kXmp, DateSource::kTakeout,
        DateSource::kICloud, DateSource::kDigitized, DateSource::kGps, DateSource::kFolder}},
      {"iCloud, FOLDER", {DateSource::kICloud, DateSource::kFolder}},
  };
  for (const Case& c : cases) {
    Sources sources;
    std::string error;
    EXPECT_TRUE(ParseDateSources(c.text, sources, error)) << c.text << ": " << error;
    EXPECT_EQ(sources, c.expected) << c.text;
  }
  EXPECT_EQ(DateSourcesText(AllDateSources()), "exif,xmp,takeout,icloud,digitized,gps,name,folder");
  EXPECT_EQ(DateSourcesText(DefaultDateSources()), "exif");
}

TEST(DateSources, RefusesUnknownAndEmptyNamesAndKeepsTheListItHad) {
  for (const char* text : {"", "exif,", ",exif", "exif,,name", "exif,gpx", "everything"}) {
    // Filled beforehand, so that a refused text that cleared or extended the list would show.
    Sources sources = {DateSource::kGps};
    std::string error;
    EXPECT_FALSE(ParseDateSources(text, sources, error)) << text;
    EXPECT_FALSE(error.empty()) << text;
    EXPECT_EQ(sources, Sources{DateSource::kGps}) << text;
  }
  Sources sources;
  std::string error;
  ParseDateSources("exif,gpx", sources, error);
  // The message must quote the unknown name and also list modify, which "all" does not cover.
  EXPECT_NE(error.find("\"gpx\""), std::string::npos) << error;
  EXPECT_NE(error.find("modify"), std::string::npos) << error;
}

TEST(SourceDate, WallClockAndInstant) {
  SourceDate date;
  // The offset is 540 minutes, or nine hours: 12:34:56 there is 03:34:56 UTC, while CalendarText
  // keeps the wall clock.
  EXPECT_TRUE(MakeWallClockDate(2023, 1, 2, 12, 34, 56, 5, 540, date));
  std::int64_t instant = 0;
  ASSERT_TRUE(InstantOf(date, instant));
  EXPECT_EQ(instant, UtcSeconds(2023, 1, 2, 3, 34, 56));
  EXPECT_EQ(CalendarText(date), "2023/01/02 12:34:56");

  EXPECT_TRUE(MakeWallClockDate(2023, 1, 2, 12, 34, 56, 0, std::nullopt, date));
  // Without an offset, a wall clock time names no single instant.
  EXPECT_FALSE(InstantOf(date, instant));

  ASSERT_TRUE(MakeInstantDate(1600000000, 250000000, date));
  EXPECT_EQ(date.kind, SourceDate::Kind::kInstant);
  EXPECT_EQ(CalendarText(date), "2020/09/13 12:26:40");
  ASSERT_TRUE(InstantOf(date, instant));
  EXPECT_EQ(instant, 1600000000);
  // Negative seconds are valid: -1 is the last second of 1969.
  ASSERT_TRUE(MakeInstantDate(-1, 0, date));
  EXPECT_EQ(CalendarText(date), "1969/12/31 23:59:59");

  SourceDate untouched;
  // Each row puts one field just outside its range; 2023 is no leap year, and second 60 is
  // refused. The calls share one object, which must still equal a fresh SourceDate at the end.
  for (const auto& bad : std::vector<std::tuple<int, int, int, int, int, int, int>>{
           {2023, 2, 29, 0, 0, 0, 0},
           {2023, 13, 1, 0, 0, 0, 0},
           {0, 1, 1, 0, 0, 0, 0},
           {2023, 1, 1, 24, 0, 0, 0},
           {2023, 1, 1, 0, 60, 0, 0},
           {2023, 1, 1, 0, 0, 60, 0},
           {2023, 1, 1, 0, 0, 0, 1000000000}}) {
    const auto [y, mo, d, h, mi, s, ns] = bad;
    EXPECT_FALSE(MakeWallClockDate(y, mo, d, h, mi, s, ns, std::nullopt, untouched));
  }
  EXPECT_FALSE(MakeWallClockDate(2023, 1, 1, 0, 0, 0, 0, 24 * 60, untouched));
  EXPECT_FALSE(MakeInstantDate(UtcSeconds(10000, 1, 1, 0, 0, 0), 0, untouched));
  EXPECT_EQ(untouched, SourceDate{});
}

TEST(SourceDate, ExifDateTextFollowsTheShootingDateRules) {
  SourceDate date;
  ASSERT_TRUE(ParseExifDateText("2015:04:05 06:07:08", date));
  EXPECT_EQ(CalendarText(date), "2015/04/05 06:07:08");
  EXPECT_FALSE(date.utcOffsetMinutes);
  EXPECT_TRUE(ParseExifDateText("2015/04/05 06:07:08", date));
  EXPECT_TRUE(ParseExifDateText("2015-04-05 06:07:08", date));  // any fifth and eighth character
  // Length alone is not enough: the text with a leading space also has 19 characters, but its
  // digits are shifted by one.
  for (const char* bad :
       {"0000:00:00 00:00:00", "2015:04:05 06:07", "2015:02:30 06:07:08", "2015:04:05T06:07:08",
        "2015:04:05 24:00:00", " 2015:04:05 06:07:0", "2015:04:05 06:07:08 "}) {
    EXPECT_FALSE(ParseExifDateText(bad, date)) << bad;
  }
}

}  // namespace
}  // namespace dorvane
