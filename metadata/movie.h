// MP4, MOV, M4V and 3GP movies: the moment recording began, from the movie
// header and from Apple's creation-date key.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "metadata/image_stream.h"

namespace dorvane {

struct MovieTimes {
  // "mvhd": times in seconds since 1904-01-01 00:00 UTC (0 when unknown), the
  // time scale in units per second, the duration in those units.
  std::uint64_t created = 0;
  std::uint64_t modified = 0;
  std::uint32_t timeScale = 0;
  std::uint64_t duration = 0;
  // The "com.apple.quicktime.creationdate" value as stored (ISO 8601 with a
  // UTC offset); empty when the movie has none.
  std::string appleCreationDate;
};

// Walks the top-level boxes to "moov" (stepping over "mdat" by its size,
// 64-bit sizes included) and reads its "mvhd" and, from "moov/meta" (or
// "moov/udta/meta"), the Apple creation-date key. False without "moov", and
// without both "mvhd" and the key.
bool ReadMovieTimes(ImageStream& stream, MovieTimes& times);

// The moment recording began in seconds since 1970-01-01 UTC: the Apple key
// when it is a valid date and time with a UTC offset, else the movie
// header's creation time. False when neither gives one (a header time of 0
// is no date, nor is one beyond the range of the result).
bool MovieInstant(const MovieTimes& times, std::int64_t& unixSeconds);

// "YYYY-MM-DDTHH:MM:SS", optional fractional seconds, then "Z", "+HH:MM",
// "+HHMM" or "+HH" (or "-"), as seconds since 1970-01-01 UTC. False for any
// other text or an invalid date or time.
bool ParseIsoInstant(std::string_view text, std::int64_t& unixSeconds);

// Seconds since 1904-01-01 UTC (the movie header's epoch) to seconds since
// 1970-01-01 UTC. False for a time of 2^63 seconds or more after 1970, which
// a version 1 header's 64-bit field can hold.
bool MovieTimeToUnix(std::uint64_t seconds, std::int64_t& unixSeconds);

}  // namespace dorvane
