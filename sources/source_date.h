// The date one source gives for a file, before the engine turns it into a
// file time: a wall clock as the source wrote it (perhaps with the UTC
// offset it was written in), or an instant.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/civil_time.h"

namespace dorvane {

struct SourceDate {
  enum class Kind : std::uint8_t {
    // The calendar fields are the wall clock of the place and moment the
    // picture was taken; `utcOffsetMinutes` tells that place's offset when
    // the source gave one.
    kWallClock,
    // `unixSeconds` is the moment; the calendar fields are that moment in UTC.
    kInstant,
  };
  Kind kind = Kind::kWallClock;
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  std::int32_t nanosecond = 0;  // 0 to 999,999,999
  // Wall clock only: minutes east of UTC (Tokyo +540).
  std::optional<int> utcOffsetMinutes;
  // Instant only: seconds since 1970-01-01 00:00:00 UTC.
  std::int64_t unixSeconds = 0;
  // The source gave a day without a time of day (a name with a date alone,
  // an XMP date without its time): the clock fields hold noon. A full date
  // from a later source of the list is taken before it.
  bool dateOnly = false;

  bool operator==(const SourceDate&) const = default;
};

// The year range every date of a source must fall in.
inline constexpr int kFirstSourceYear = 1;
inline constexpr int kLastSourceYear = 9999;

// Whether year/month/day is a day of the proleptic Gregorian calendar in
// kFirstSourceYear..kLastSourceYear.
bool IsValidCalendarDate(int year, int month, int day);
// Whether hour:minute:second is a time of day (00:00:00 to 23:59:59).
bool IsValidTimeOfDay(int hour, int minute, int second);

// A wall clock date; false (with `date` untouched) unless the fields are a
// valid date and time and the fraction is within a second.
bool MakeWallClockDate(int year, int month, int day, int hour, int minute, int second,
                       std::int32_t nanosecond, std::optional<int> utcOffsetMinutes,
                       SourceDate& date);
// An instant; false unless it falls in kFirstSourceYear..kLastSourceYear.
bool MakeInstantDate(std::int64_t unixSeconds, std::int32_t nanosecond, SourceDate& date);

// The moment the date names, in seconds since 1970 UTC: an instant's own, or
// a wall clock's read in its UTC offset. False for a wall clock without one.
bool InstantOf(const SourceDate& date, std::int64_t& unixSeconds);

// "YYYY/MM/DD HH:MM:SS" of the calendar fields, the form of every date the
// tag list carries.
std::string CalendarText(const SourceDate& date);

// The EXIF date text as the tag list carries it ("YYYY/MM/DD HH:MM:SS", or
// the file's "YYYY:MM:DD HH:MM:SS", whose fifth and eighth characters the
// list rewrites whatever they are) as a wall clock. False for any other text
// and for an impossible date or time: the rules the shooting date is read by.
bool ParseExifDateText(std::string_view text, SourceDate& date);

}  // namespace dorvane
