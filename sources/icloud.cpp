/*
 * Reads iCloud "Photo Details" CSV files into one table that maps a picture's composed name to its
 * row. ReadICloudDetails picks the files from a listing, notes each one's status, reads it and
 * hands the text to ParseICloudDetails, which adds to the same table. Rows met first win, within a
 * file and across files, so the listing's order matters. Trouble with one file or row is noted in
 * `problems` and the work goes on with the next.
 */
#include "sources/icloud.h"

#include "support/csv.h"
#include "support/lists.h"
#include "support/unicode_compose.h"

namespace dorvane {
namespace {

constexpr std::string_view kDetailsPrefix = "Photo Details";
constexpr std::string_view kNameColumn = "imgName";
constexpr std::string_view kDateColumn = "originalCreationDate";

// The position gives the month's number, index plus one, so the order must stay that of the
// calendar.
constexpr std::string_view kMonths[] = {"January",   "February", "March",    "April",
                                        "May",       "June",     "July",     "August",
                                        "September", "October",  "November", "December"};
constexpr std::string_view kWeekdays[] = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                          "Friday", "Saturday", "Sunday"};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// A word of letters at `at`.
std::string_view WordAt(std::string_view text, std::size_t& at) {
  // Without a letter at `at` the word is empty and `at` stays put; the month and weekday lookups
  // both reject an empty word.
  const std::size_t start = at;
  while (at < text.size() &&
         ((text[at] >= 'A' && text[at] <= 'Z') || (text[at] >= 'a' && text[at] <= 'z'))) {
    ++at;
  }
  return text.substr(start, at - start);
}

// One or two digits at `at`.
bool SmallNumberAt(std::string_view text, std::size_t& at, int& value) {
  // The whole run of digits is counted before reading, so "123" is refused instead of being read
  // as 12 with a 3 left over.
  std::size_t digits = 0;
  while (at + digits < text.size() && IsDigit(text[at + digits])) ++digits;
  if (digits != 1 && digits != 2) return false;
  return ReadDecimalDigits(text, at, digits, value);
}

bool Expect(std::string_view text, std::size_t& at, std::string_view what) {
  // `at` moves only on a match. It may equal the text's length, where substr gives an empty view,
  // but must not exceed it, where substr throws.
  if (text.substr(at, what.size()) != what) return false;
  at += what.size();
  return true;
}

void SkipSpaces(std::string_view text, std::size_t& at) {
  while (at < text.size() && text[at] == ' ') ++at;
}

int MonthNumber(std::string_view word) {
  for (std::size_t i = 0; i < std::size(kMonths); ++i) {
    // Full names and exactly three letters pass: "Sep" and "September" are both 9, "Sept" is 0.
    if (EqualsIgnoringAsciiCase(word, kMonths[i]) ||
        (word.size() == 3 && EqualsIgnoringAsciiCase(word, kMonths[i].substr(0, 3)))) {
      return static_cast<int>(i) + 1;
    }
  }
  return 0;
}

// Tells only whether the word is a weekday's name; it is not compared with the date that follows.
bool IsWeekday(std::string_view word) {
  for (const std::string_view day : kWeekdays) {
    if (EqualsIgnoringAsciiCase(word, day) ||
        (word.size() == 3 && EqualsIgnoringAsciiCase(word, day.substr(0, 3)))) {
      return true;
    }
  }
  return false;
}

}  // namespace

// Walks the text from left to right with one position, each step starting where the last one
// stopped. "Tuesday March 5,2024 3:07 PM GMT" passes: spaces after the comma are optional, but at
// least one must stand between the other parts.
bool ParseICloudDate(std::string_view text, SourceDate& date) {
  text = TrimSpacesAndTabs(text);
  std::size_t at = 0;
  if (!IsWeekday(WordAt(text, at)) || !Expect(text, at, " ")) return false;
  SkipSpaces(text, at);
  const int month = MonthNumber(WordAt(text, at));
  int day = 0;
  int year = 0;
  int hour = 0;
  int minute = 0;
  if (month == 0 || !Expect(text, at, " ")) return false;
  SkipSpaces(text, at);
  if (!SmallNumberAt(text, at, day) || !Expect(text, at, ",")) return false;
  SkipSpaces(text, at);
  if (!ReadDecimalDigits(text, at, 4, year) || (at < text.size() && IsDigit(text[at])) ||
      !Expect(text, at, " ")) {
    return false;
  }
  SkipSpaces(text, at);
  if (!SmallNumberAt(text, at, hour) || !Expect(text, at, ":") ||
      !ReadDecimalDigits(text, at, 2, minute) || !Expect(text, at, " ")) {
    return false;
  }
  SkipSpaces(text, at);
  const std::string_view half = WordAt(text, at);
  const bool am = EqualsIgnoringAsciiCase(half, "AM");
  const bool pm = EqualsIgnoringAsciiCase(half, "PM");
  if ((!am && !pm) || hour < 1 || hour > 12 || !Expect(text, at, " ")) return false;
  SkipSpaces(text, at);
  // Compares all the remaining text, so anything after "GMT" fails; trailing blanks were trimmed
  // at the start.
  if (!EqualsIgnoringAsciiCase(text.substr(at), "GMT")) return false;
  // The remainder turns 12 into 0 before the half day is added: 12 AM is 0, 12 PM is 12 and 3 PM
  // is 15.
  hour = hour % 12 + (pm ? 12 : 0);
  if (!IsValidCalendarDate(year, month, day) || !IsValidTimeOfDay(hour, minute, 0)) return false;
  // For 3:07 PM the time adds 15 * 3600 + 7 * 60 = 54420 seconds to the start of the day. The text
  // carries no seconds, so the instant falls on a full minute.
  return MakeInstantDate(
      DaysFromCivil(year, month, day) * kSecondsPerDay + hour * 3600 + minute * 60, 0, date);
}

void ParseICloudDetails(std::string_view text, std::string_view file, ICloudDetails& details) {
  CsvReader reader(text);
  std::vector<std::string> fields;
  std::string problem;
  // Takes the line number from the reader at the moment of the call, so it has to be called before
  // the next record is read.
  const auto note = [&](std::string_view why) {
    details.problems.push_back(Concat({file, ": line ", std::to_string(reader.Line()), ": ", why}));
  };
  // The heading.
  std::size_t nameColumn = kMaxCsvFields;
  // kMaxCsvFields stands for "column not found" in both indexes.
  std::size_t dateColumn = kMaxCsvFields;
  // Every path through the body returns or breaks, so just one record is taken as the heading. A
  // malformed heading gives up on the file, unlike a malformed row further down.
  for (;;) {
    const CsvReader::Status status = reader.Next(fields, problem);
    if (status == CsvReader::Status::kEnd) {
      note("no heading");
      return;
    }
    if (status == CsvReader::Status::kMalformed) {
      note(problem);
      return;
    }
    for (std::size_t i = 0; i < fields.size(); ++i) {
      const std::string_view column = TrimSpacesAndTabs(fields[i]);
      // Column names must match in letter case. If a heading repeats a name, the last such column
      // is used.
      if (column == kNameColumn) nameColumn = i;
      if (column == kDateColumn) dateColumn = i;
    }
    if (nameColumn == kMaxCsvFields || dateColumn == kMaxCsvFields) {
      note("no imgName and originalCreationDate columns");
      return;
    }
    break;
  }
  for (;;) {
    const CsvReader::Status status = reader.Next(fields, problem);
    if (status == CsvReader::Status::kEnd) return;
    if (status == CsvReader::Status::kMalformed) {
      note(problem);
      continue;
    }
    // Rows may be shorter than the heading, so both indexes are checked before either field is
    // touched.
    if (nameColumn >= fields.size() || dateColumn >= fields.size()) {
      note("too few fields");
      continue;
    }
    const std::string name = ComposedText(fields[nameColumn]);
    if (name.empty()) {
      note("no imgName");
      continue;
    }
    // `details` may already hold rows of earlier files. An undated first row keeps its place as
    // well: a later row with a good date does not replace it.
    if (details.rows.find(name) != details.rows.end()) continue;  // the first row counts
    ICloudDetails::Row row;
    row.file = std::string(file);
    // A row whose date fails is stored all the same, so that a lookup can tell "listed without a
    // date" from "not listed".
    row.dated = ParseICloudDate(fields[dateColumn], row.date);
    if (!row.dated) {
      row.reason = Concat({file, ": line ", std::to_string(reader.Line()),
                           ": originalCreationDate is no date: \"", fields[dateColumn], "\""});
    }
    details.rows.emplace(name, std::move(row));
  }
}

bool IsICloudDetailsName(std::string_view name) {
  // The prefix has 13 characters, so 17 is the shortest name. This keeps prefix and extension from
  // overlapping and the length subtraction below from wrapping around.
  if (name.size() < kDetailsPrefix.size() + 4 ||
      name.substr(0, kDetailsPrefix.size()) != kDetailsPrefix ||
      !EqualsIgnoringAsciiCase(name.substr(name.size() - 4), ".csv")) {
    return false;
  }
  const std::string_view middle =
      name.substr(kDetailsPrefix.size(), name.size() - 4 - kDetailsPrefix.size());
  if (middle.empty()) return true;
  // "Photo Details-1.csv" passes; "Photo Details-.csv" and "Photo Details 2.csv" do not.
  if (middle.size() < 2 || middle.front() != '-') return false;
  for (const char c : middle.substr(1)) {
    if (!IsDigit(c)) return false;
  }
  return true;
}

ICloudDetails ReadICloudDetails(std::string_view directory, const DirectoryListing& listing) {
  ICloudDetails details;
  for (const std::string_view name : listing.WithPrefix(kDetailsPrefix)) {
    if (!IsICloudDetailsName(name)) continue;
    const std::string path = JoinDirectory(directory, listing.StoredName(name));
    details.files.push_back(path);
    struct stat& status = details.statuses.emplace_back();
    // A zeroed status is kept when stat fails, so `files` and `statuses` stay the same length. It
    // is taken ahead of the read, so a change made meanwhile can be noticed.
    if (stat(path.c_str(), &status) != 0) status = {};
    std::string text;
    bool found = false;
    const SidecarError error = ReadSidecarFile(path, text, found, kMaxICloudDetailsBytes);
    if (error.fault != SidecarFault::kNone) {
      details.problems.push_back(Concat({path, ": cannot be read"}));
      // Only the first unreadable file is remembered; FindICloud reports it when the name has no
      // row in the files that could be read.
      if (details.unread.fault == SidecarFault::kNone) details.unread = error;
      continue;
    }
    if (found) ParseICloudDetails(text, path, details);
  }
  return details;
}

}  // namespace dorvane
