// iCloud Photos exports ("request a copy of your data"): each part's
// Photos/ folder holds the pictures and "Photo Details.csv",
// "Photo Details-1.csv", ..., one row per picture, with the moment it was
// taken.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "sources/sidecars.h"
#include "sources/source_date.h"

namespace dorvane {

// A details file larger than this is not read.
inline constexpr std::int64_t kMaxICloudDetailsBytes = 64 * 1024 * 1024;

// What the details files of one folder say, by picture name.
struct ICloudDetails {
  struct Row {
    bool dated = false;
    SourceDate date;     // when dated: the instant
    std::string file;    // the details file the row stands in
    std::string reason;  // when not dated: why the row gives no date
  };
  // By imgName in Unicode's composed form; the first row of a name counts.
  std::map<std::string, Row, std::less<>> rows;
  // The files read, as paths.
  std::vector<std::string> files;
  // What could not be read, one line each ("Photo Details.csv: line 7: ...").
  std::vector<std::string> problems;
  // The first details file that could not be read at all (refused, not a
  // regular file, too large); fault kNone when every one was read.
  SidecarError unread;
};

// originalCreationDate as the export writes it, "Tuesday November 19,2024
// 8:31 AM GMT" (the weekday's name, the month's English name or its first
// three letters, day, year, the time on the 12-hour clock, GMT): an instant
// with minute resolution. False for any other text or an impossible date.
bool ParseICloudDate(std::string_view text, SourceDate& date);

// The rows of one details file's text into `details`: the heading names the
// columns (imgName and originalCreationDate, wherever they stand); a row
// whose fields cannot be read, or whose date is no date, becomes a reason
// (its name's when it has one, else a problem of the file). `file` names
// the file in those texts.
void ParseICloudDetails(std::string_view text, std::string_view file, ICloudDetails& details);

// Whether `name` is a details file: "Photo Details.csv" or
// "Photo Details-N.csv" (any letter case of ".csv").
bool IsICloudDetailsName(std::string_view name);

// The details files of `directory` (with its listing), read and parsed in
// the byte order of their names (each named by its path in the texts).
ICloudDetails ReadICloudDetails(std::string_view directory, const DirectoryListing& listing);

}  // namespace dorvane
