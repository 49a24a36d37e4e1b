// Fuzz target: the dates in file names and the sidecar names found for a
// file. The input's first line is a file name, read for a date; the lines
// after it are the names of its directory, among which its Takeout and XMP
// sidecars are looked up.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "sources/name_date.h"
#include "sources/sidecars.h"
#include "sources/takeout.h"
#include "sources/xmp.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t newline = input.find('\n');
  const std::string_view file = input.substr(0, newline);

  dorvane::SourceDate date;
  if (dorvane::DateFromFileName(file, 2027, date)) {
    // A date from a name is a real wall clock (or, for a UTC clock, the
    // instant of one) of the allowed years; a day alone is at noon.
    dorvane::SourceDate check;
    if (date.year < 1990 || date.year > 2027 || date.utcOffsetMinutes ||
        (date.dateOnly && (date.hour != 12 || date.minute != 0 || date.second != 0 ||
                           date.kind != dorvane::SourceDate::Kind::kWallClock)) ||
        !dorvane::MakeWallClockDate(date.year, date.month, date.day, date.hour, date.minute,
                                    date.second, date.nanosecond, std::nullopt, check)) {
      std::abort();
    }
  }

  std::vector<std::string> names;
  if (newline != std::string_view::npos) {
    std::string_view rest = input.substr(newline + 1);
    while (!rest.empty() && names.size() < 1000) {
      const std::size_t end = rest.find('\n');
      names.emplace_back(rest.substr(0, end));
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
  }
  const dorvane::DirectoryListing listing(names);
  // Whatever is found is a name of the directory as it was given, and never
  // the file itself.
  const auto listed = [&](const std::string& found) {
    return std::find(names.begin(), names.end(), found) != names.end() && found != file;
  };
  const std::string takeout = dorvane::FindTakeoutSidecar(file, listing);
  if (!takeout.empty() && !listed(takeout)) std::abort();
  const std::string xmp = dorvane::FindXmpSidecar(file, listing);
  if (!xmp.empty() && !listed(xmp)) std::abort();
  return 0;
}

#include "replay_main.h"
