// Dates and times of the civil (proleptic Gregorian) calendar: days from a
// date and back, a date and time from seconds since the epoch and back, the
// texts every date is read from and shown as, and the MS-DOS packed date of
// two-second resolution. Pure arithmetic except LocalCivilTime, which asks
// the system's local zone.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace dorvane {

inline constexpr std::int64_t kSecondsPerDay = 86'400;
inline constexpr std::int32_t kNanosecondsPerSecond = 1'000'000'000;

// a / b rounded towards minus infinity (b != 0): the day of a second before
// 1970 is the day before, not day 0.
std::int64_t FloorDivide(std::int64_t a, std::int64_t b);

bool IsLeapYear(std::int64_t year);
// Days of `month` (1 to 12) in `year`.
int DaysInMonth(std::int64_t year, int month);
// Whether year/month/day is a day of the calendar (any year).
bool IsCalendarDate(std::int64_t year, int month, int day);
// Whether hour:minute:second is a time of day (00:00:00 to 23:59:59).
bool IsTimeOfDay(int hour, int minute, int second);

// Days from 1970-01-01 to the given day, and back. The calendar is counted
// in eras of 400 years (146,097 days), with years from March so that the
// leap day ends the year.
std::int64_t DaysFromCivil(std::int64_t year, int month, int day);
void CivilFromDays(std::int64_t days, std::int64_t& year, int& month, int& day);

// A calendar date and time of day. The year is 64 bits wide: a time read
// from a damaged file may lie billions of years away, and it is still shown
// as the number it is.
struct CivilTime {
  std::int64_t year = 0;
  int month = 0, day = 0, hour = 0, minute = 0, second = 0;
  bool operator==(const CivilTime&) const = default;
};

// Seconds since 1970-01-01 00:00:00 UTC as a date and time in UTC, and the
// fields read as UTC back to seconds.
CivilTime CivilFromUnix(std::int64_t seconds);
std::int64_t UnixFromCivil(const CivilTime& time);
// The same from separate fields, where a field beyond its range carries into
// the next (month 13 is January of the next year), as timegm does.
std::time_t UtcSeconds(int year, int month, int day, int hour, int minute, int second);

// The seconds as the local clock shows them (the process's zone, TZ); false
// when the system cannot break them down.
bool LocalCivilTime(std::int64_t seconds, CivilTime& out);

// "YYYY/MM/DD HH:MM:SS", the form of every date the rows and the tag list
// carry.
std::string DateTimeText(const CivilTime& time);
// ISO 8601 in UTC: "YYYY-MM-DDTHH:MM:SSZ", or the basic form
// "YYYYMMDDTHHMMSSZ"; with `nanoseconds` from 0 up, nine digits of fraction
// before the "Z".
enum class IsoForm { kExtended, kBasic };
std::string IsoUtcText(const CivilTime& time, IsoForm form, std::int32_t nanoseconds = -1);

// Reads "YYYY/MM/DD HH:MM:SS": a calendar date of the years 1 to 9999 and a
// time of day. False for anything else (a camera whose clock was never set
// writes 0000/00/00 00:00:00).
bool ParseDateTimeText(std::string_view text, CivilTime& out);

// The MS-DOS packed date and time: the year as seven bits from 1980, the
// seconds halved (two-second resolution, an odd second drops to the even one
// below). 0 for a year outside kFirstPackedYear..kLastPackedYear.
inline constexpr int kFirstPackedYear = 1980;
inline constexpr int kLastPackedYear = 2107;
std::uint32_t PackDosDateTime(const CivilTime& time);
CivilTime UnpackDosDateTime(std::uint32_t packed);

}  // namespace dorvane
