/*
 * Builds dates out of the text of listed Exif and GPS tags. A wall-clock date comes from three
 * tags looked up by number: the main date text has to parse, while the fraction and the UTC offset
 * are added only when their own text is well formed. The GPS route is stricter, since one bad part
 * of the day or time rejects the whole instant. Both routes read views into the tag list, so the
 * list must not change while they run.
 */
#include "sources/exif_dates.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "support/lists.h"

namespace dorvane {
namespace {

struct DateKeys {
  std::string_view date;
  std::string_view offset;
  std::string_view subSeconds;
};

// The shooting-date keys sit after the switch, so they also answer for a value outside the
// enumerators.
DateKeys KeysOf(ExifDateTag which) {
  switch (which) {
    case ExifDateTag::kDigitized:
      return {"36868", "36882", "37522"};
    case ExifDateTag::kModify:
      return {"306", "36880", "37520"};
    case ExifDateTag::kOriginal:
      break;
  }
  return {"36867", "36881", "37521"};
}

// "+HH:MM" or "-HH:MM" in minutes east of UTC.
bool ParseOffset(std::string_view text, int& minutes) {
  // The length is tested first, which keeps the fixed indexes 0 and 3 inside the text.
  if (text.size() != 6 || (text[0] != '+' && text[0] != '-') || text[3] != ':') return false;
  std::size_t at = 1;
  int hours = 0;
  int rest = 0;
  if (!ReadDecimalDigits(text, at, 2, hours)) return false;
  ++at;
  if (!ReadDecimalDigits(text, at, 2, rest) || hours > 23 || rest > 59) return false;
  // The sign applies to the whole sum: "-05:30" gives -(5 * 60 + 30) = -330 and "+09:00" gives
  // 540.
  minutes = (text[0] == '-' ? -1 : 1) * (hours * 60 + rest);
  return true;
}

// "123" as 123,000,000 nanoseconds; digits beyond the ninth are dropped.
bool ParseSubSeconds(std::string_view text, std::int32_t& nanoseconds) {
  if (text.empty()) return false;
  std::int32_t value = 0;
  // The first digit counts hundreds of millions, so "5" is 500,000,000. After nine digits the
  // scale is 0: further digits add nothing, but a character that is no digit still fails the text.
  std::int32_t scale = 100000000;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
    value += (c - '0') * scale;
    scale /= 10;
  }
  nanoseconds = value;
  return true;
}

// A value the list writes for a rational: digits, perhaps a point and more
// digits. `whole` receives the integer part, `nanoseconds` the fraction.
bool ParseDecimal(std::string_view text, std::int64_t& whole, std::int32_t& nanoseconds) {
  const std::size_t point = text.find('.');
  const std::string_view integer = text.substr(0, point);
  // Ten digits at most keep `whole` far inside 64 bits. Callers must still check the range before
  // narrowing it to int.
  if (integer.empty() || integer.size() > 10) return false;
  whole = 0;
  for (const char c : integer) {
    if (c < '0' || c > '9') return false;
    whole = whole * 10 + (c - '0');
  }
  nanoseconds = 0;
  // A point with nothing after it is accepted as a zero fraction: "12." reads like "12", and
  // "12.5" gives 500,000,000 nanoseconds.
  return point == std::string_view::npos || point + 1 == text.size() ||
         ParseSubSeconds(text.substr(point + 1), nanoseconds);
}

// The value of `key` where it stands in the list, without a copy.
std::string_view ValueOf(const TagList& tags, std::string_view key) {
  // A missing key gives an empty view, so callers see it as text that does not parse.
  const int i = tags.IndexOfName(key);
  if (i < 0) return {};
  const std::string_view line = tags[i];
  return line.substr(line.find('=') + 1);  // a line with a key has "="
}

}  // namespace

bool ExifWallClock(const TagList& tags, ExifDateTag which, SourceDate& date) {
  const DateKeys keys = KeysOf(which);
  // Filled apart from `date`, so that a failed parse leaves the caller's value untouched.
  SourceDate read;
  if (!ParseExifDateText(ValueOf(tags, keys.date), read)) return false;
  std::int32_t nanoseconds = 0;
  if (ParseSubSeconds(ValueOf(tags, keys.subSeconds), nanoseconds)) read.nanosecond = nanoseconds;
  int minutes = 0;
  if (ParseOffset(ValueOf(tags, keys.offset), minutes)) read.utcOffsetMinutes = minutes;
  date = read;
  return true;
}

bool GpsInstant(const TagList& tags, SourceDate& date) {
  const std::string_view day = ValueOf(tags, "GPS:29");
  const std::string_view time = ValueOf(tags, "GPS:7");
  if (day.size() != 10 || day[4] != ':' || day[7] != ':') return false;
  int year = 0;
  int month = 0;
  int dayOfMonth = 0;
  std::size_t at = 0;
  if (!ReadDecimalDigits(day, at, 4, year)) return false;
  at = 5;
  if (!ReadDecimalDigits(day, at, 2, month)) return false;
  at = 8;
  if (!ReadDecimalDigits(day, at, 2, dayOfMonth)) return false;
  if (year < 2000 || !IsValidCalendarDate(year, month, dayOfMonth)) return false;

  // Four fields are asked for although three are used, so that surplus text shows up in parts[3]
  // and the value is rejected.
  const std::vector<std::string> parts = SplitCommaFields(time, 4);
  if (!parts[3].empty()) return false;
  std::int64_t values[3] = {};
  std::int32_t fractions[3] = {};
  for (int i = 0; i < 3; ++i) {
    if (!ParseDecimal(parts[static_cast<std::size_t>(i)], values[i], fractions[i])) return false;
  }
  // Clamping to 99 comes before the cast: 4294967301 could otherwise narrow to 5 and pass as an
  // hour, while 99 is no valid hour, minute or second.
  if (fractions[0] != 0 || fractions[1] != 0 ||
      !IsValidTimeOfDay(static_cast<int>(std::min<std::int64_t>(values[0], 99)),
                        static_cast<int>(std::min<std::int64_t>(values[1], 99)),
                        static_cast<int>(std::min<std::int64_t>(values[2], 99)))) {
    return false;
  }
  // For 10:20:30 the time adds 36000 + 1200 + 30 = 37230 seconds to the day's start; the seconds'
  // fraction is passed on separately.
  const std::int64_t seconds = DaysFromCivil(year, month, dayOfMonth) * kSecondsPerDay +
                               values[0] * 3600 + values[1] * 60 + values[2];
  return MakeInstantDate(seconds, fractions[2], date);
}

}  // namespace dorvane
