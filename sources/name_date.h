// Dates that phones, messengers and screenshot tools write into file names.
#pragma once

#include <string_view>

#include "sources/source_date.h"

namespace dorvane {

// The date in the name of the file at `path` (its last component, without
// the extension; never a folder's name), as a wall clock:
//   YYYYMMDD[_-]HHMMSS, three digits of milliseconds may follow
//     (IMG_20230102_123456, PXL_20230102_123456789, Screenshot_20230102-123456);
//     behind "PXL_" (Pixel phones) the clock is UTC: the date is an instant;
//   IMGYYYYMMDDHHMMSS, VIDYYYYMMDDHHMMSS (OPPO, OnePlus, realme);
//   YYYY-MM-DD[ _-]HH[.-]MM[.-]SS and YYYY-MM-DD[ -]HHMMSS
//     (2023-01-02 12.34.56, Screenshot_2023-01-02-12-34-56, signal-2023-01-02-123456,
//     Windows' Snipping Tool: Screenshot 2023-01-02 123456);
//   the screenshot names of macOS in each of its languages: YYYY-MM-DD, the
//     language's word for "at", H.MM.SS, with the mark of the half day before
//     the hour (午後1.23.45, 오후 1.23.45) or " AM"/" PM" after it
//     (Screenshot 2023-01-02 at 1.23.45 PM, Bildschirmfoto 2023-01-02 um 12.34.56);
//   the date alone, marked dateOnly: IMG-YYYYMMDD-WA and digits (also VID-,
//     AUD-, PTT-), or a lone YYYY-MM-DD, at 12:00:00, so that a later change
//     of time zone never moves it to another day.
bool DateFromFileName(std::string_view path, int lastYear, SourceDate& date);

// The date in the names of the folders of the file at `path`, the nearest
// first, up to three folders up: in each folder's whole name the patterns
// of DateFromFileName, and the date alone at the start of the name
// (20190714_Trip); then a day's folder in YYYY/MM/DD. Only a full date
// counts, never a year or a month alone; a date without a time is marked
// dateOnly. False when no folder has one.
bool DateFromFolderNames(std::string_view path, int lastYear, SourceDate& date);

// The last year a name may carry: next year, by the system clock.
int LastFileNameYear();

}  // namespace dorvane
