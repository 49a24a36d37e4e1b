// Dates that phones, messengers and screenshot tools write into file names.
#pragma once

#include <string_view>

#include "metadata/source_date.h"

namespace dorvane {

// The date in the name of the file at `path` (its last component, without
// the extension; never a folder's name), as a wall clock:
//   YYYYMMDD[_-]HHMMSS, three digits of milliseconds may follow
//     (IMG_20230102_123456, PXL_20230102_123456789, Screenshot_20230102-123456);
//   YYYY-MM-DD[ _-]HH[.-]MM[.-]SS and YYYY-MM-DD-HHMMSS
//     (2023-01-02 12.34.56, Screenshot_2023-01-02-12-34-56, signal-2023-01-02-123456);
//   YYYY-MM-DD at H.MM.SS, " AM" or " PM" may follow
//     (Screenshot 2023-01-02 at 1.23.45 PM);
//   the date alone: IMG-YYYYMMDD-WA and digits (also VID-, AUD-, PTT-), or a
//     lone YYYY-MM-DD, at 12:00:00, so that a later change of time zone
//     never moves it to another day.
// A group of digits matches only as a whole run of digits (20230102_123456
// is no date in 120230102_123456), the date must be a real day of the years
// 1990 to `lastYear` and the time a real time of day. The leftmost match
// with a time wins; a date alone counts only when no pattern with a time
// matches. False when nothing matches.
bool DateFromFileName(std::string_view path, int lastYear, SourceDate& date);

// The last year a name may carry: next year, by the system clock.
int LastFileNameYear();

}  // namespace dorvane
