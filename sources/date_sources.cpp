/*
 * Holds the names of the date sources and the fixed lists built from them, and converts between a
 * comma-separated text and an ordered list of sources. Parsing, naming and the full list share one
 * table, while "all" and the default have lists of their own.
 */
#include "sources/date_sources.h"

#include <algorithm>

#include "support/lists.h"

namespace dorvane {
namespace {

struct NamedSource {
  DateSource source;
  std::string_view name;
};

// The order here is the order of EveryDateSource. The names are repeated by hand in the error text
// of ParseDateSources, so a new entry has to be added there too.
constexpr NamedSource kNames[] = {
    {DateSource::kExif, "exif"},     {DateSource::kDigitized, "digitized"},
    {DateSource::kXmp, "xmp"},       {DateSource::kTakeout, "takeout"},
    {DateSource::kGps, "gps"},       {DateSource::kName, "name"},
    {DateSource::kModify, "modify"}, {DateSource::kICloud, "icloud"},
    {DateSource::kFolder, "folder"},
};

constexpr std::string_view kAll = "all";

// A repeated source keeps its first place, since the position in the list is its priority.
void AddOnce(std::vector<DateSource>& sources, DateSource source) {
  if (std::find(sources.begin(), sources.end(), source) == sources.end()) {
    sources.push_back(source);
  }
}

}  // namespace

std::string_view DateSourceName(DateSource source) {
  for (const NamedSource& entry : kNames) {
    if (entry.source == source) return entry.name;
  }
  return {};
}

// What "all" stands for, in the order the sources are asked. kModify is left out and has to be
// named explicitly.
const std::vector<DateSource>& AllDateSources() {
  static const std::vector<DateSource> kList = {
      DateSource::kExif,      DateSource::kXmp, DateSource::kTakeout, DateSource::kICloud,
      DateSource::kDigitized, DateSource::kGps, DateSource::kName,    DateSource::kFolder};
  return kList;
}

const std::vector<DateSource>& EveryDateSource() {
  static const std::vector<DateSource> kList = [] {
    std::vector<DateSource> list;
    for (const NamedSource& entry : kNames) list.push_back(entry.source);
    return list;
  }();
  return kList;
}

const std::vector<DateSource>& DefaultDateSources() {
  static const std::vector<DateSource> kList = {DateSource::kExif};
  return kList;
}

bool ParseDateSources(std::string_view text, std::vector<DateSource>& sources, std::string& error) {
  std::vector<DateSource> parsed;
  std::size_t start = 0;
  for (;;) {
    const std::size_t comma = text.find(',', start);
    const std::string_view item = TrimSpacesAndTabs(text.substr(
        start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    // Catches an empty text, doubled commas and a trailing one: "exif," ends with an empty item.
    if (item.empty()) {
      error = "empty source name in \"" + std::string(text) + "\"";
      return false;
    }
    if (EqualsIgnoringAsciiCase(item, kAll)) {
      // Sources named earlier keep their lead: "gps,all" puts gps first, then exif, xmp and the
      // rest.
      for (const DateSource source : AllDateSources()) AddOnce(parsed, source);
    } else {
      const auto* found = std::find_if(
          std::begin(kNames), std::end(kNames),
          [&](const NamedSource& entry) { return EqualsIgnoringAsciiCase(item, entry.name); });
      if (found == std::end(kNames)) {
        error = "unknown source \"" + std::string(item) +
                "\" (known: exif, digitized, xmp, takeout, icloud, gps, name, folder, modify, all)";
        return false;
      }
      AddOnce(parsed, found->source);
    }
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  // Assigned only once every item is known, so a failed parse leaves the caller's list as it was.
  sources = std::move(parsed);
  return true;
}

// ParseDateSources reads this text back to the same list, except for an empty list, whose empty
// text it rejects.
std::string DateSourcesText(const std::vector<DateSource>& sources) {
  std::string text;
  for (const DateSource source : sources) {
    if (!text.empty()) text += ',';
    text += DateSourceName(source);
  }
  return text;
}

}  // namespace dorvane
