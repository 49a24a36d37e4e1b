// The dates of the Exif tags that ReadSourceDateTags lists: the three date
// and time tags with their offsets and sub-seconds, and the GPS time.
#pragma once

#include "metadata/tag_list.h"
#include "sources/source_date.h"

namespace dorvane {

// An Exif date tag and the tags that go with it.
enum class ExifDateTag {
  kOriginal,   // 36867 DateTimeOriginal, 36881 OffsetTimeOriginal, 37521 SubSecTimeOriginal
  kDigitized,  // 36868 DateTimeDigitized, 36882 OffsetTimeDigitized, 37522 SubSecTimeDigitized
  kModify,     // 306 DateTime, 36880 OffsetTime, 37520 SubSecTime
};

// The tag's date as a wall clock, by the rules of the shooting date (see
// ParseExifDateText), with the fraction of its sub-second tag (digits, the
// first tenths; any other text is no fraction) and the UTC offset of its
// offset tag ("+09:00", "-05:30"; any other text, such as the blank
// "   :  " of a camera that does not know it, is no offset). False when the
// date tag is missing or no date.
bool ExifWallClock(const TagList& tags, ExifDateTag which, SourceDate& date);

// The instant of GPS tags 29 (GPSDateStamp, "YYYY:MM:DD") and 7
// (GPSTimeStamp, hours, minutes and seconds as the list writes rationals),
// which are UTC. False when either is missing or malformed, the hours or
// minutes are not whole, the time is not a time of day, or the date is
// before 2000-01-01 (receivers without a fix write 1970 or 1980).
bool GpsInstant(const TagList& tags, SourceDate& date);

}  // namespace dorvane
