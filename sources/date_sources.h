// The sources a file's date may come from, and the list that names them in
// the order they are asked.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dorvane {

enum class DateSource {
  kExif,       // the shooting date (tag 36867, or a movie's creation instant)
  kDigitized,  // tag 36868, DateTimeDigitized
  kXmp,        // the file's XMP packet, else an XMP sidecar
  kTakeout,    // a Google Takeout JSON sidecar
  kGps,        // GPS date and time stamps (UTC)
  kName,       // a date in the file's name
  kModify,     // tag 306, the date of the last change (often an edit)
  kICloud,     // the "Photo Details*.csv" of an iCloud Photos export
  kFolder,     // a date in the names of the file's folders
};

// "exif", "digitized", ... as the list names them.
std::string_view DateSourceName(DateSource source);

// The list of "all": every source but kModify, which is often the date of
// an edit rather than of the picture; kFolder, the last resort, last.
const std::vector<DateSource>& AllDateSources();

// Every source there is, in the order of their names: the list `dates`
// describes a file by.
const std::vector<DateSource>& EveryDateSource();

// The list "exif" asks for: today's shooting date alone.
const std::vector<DateSource>& DefaultDateSources();

// Reads a comma-separated list of source names ("exif,xmp,name"), where
// "all" stands for AllDateSources() in place. Letter case and spaces around
// a name do not count; a source named twice keeps its first place. False,
// with `error` saying why, for an empty list, an empty item or an unknown
// name.
bool ParseDateSources(std::string_view text, std::vector<DateSource>& sources, std::string& error);

// The list written back as names, comma-separated.
std::string DateSourcesText(const std::vector<DateSource>& sources);

}  // namespace dorvane
