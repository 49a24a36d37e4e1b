/*
 * Turns a clock photo's known true time into a shift in seconds. ParseShiftFrom splits the
 * argument into a file name and a checked ShootingTime; ShiftFromFile takes that pair, has
 * DecideFile date the file and subtracts the two. Both return false on failure and leave the file,
 * time, shift and shown outputs untouched.
 */
#include "engine/clock_shift.h"

#include <cerrno>
#include <cstring>

#include "metadata/reader.h"
#include "sources/source_date.h"
#include "support/lists.h"

namespace dorvane {
namespace {

// Moves `at` on by one only when the character there is one of `choices`, so a chain of these
// stops at the first mismatch or at the end of the text.
bool Expect(std::string_view text, std::size_t& at, std::string_view choices) {
  if (at >= text.size() || choices.find(text[at]) == std::string_view::npos) return false;
  ++at;
  return true;
}

}  // namespace

bool ParseShiftFrom(std::string_view text, std::string& file, ShootingTime& truth) {
  // "a=b.jpg=2024-05-01 10:00:00" gives the file "a=b.jpg"; only the time is trimmed, as blanks
  // may belong to the name.
  const std::size_t equals = text.find_last_of('=');
  if (equals == std::string_view::npos || equals == 0) return false;
  const std::string_view value = TrimSpacesAndTabs(text.substr(equals + 1));
  std::size_t at = 0;
  int year = 0;
  ShootingTime time;
  if (!ReadDecimalDigits(value, at, 4, year) || !Expect(value, at, "-:/") ||
      !ReadDecimalDigits(value, at, 2, time.month) || !Expect(value, at, "-:/") ||
      !ReadDecimalDigits(value, at, 2, time.day) || !Expect(value, at, " T") ||
      !ReadDecimalDigits(value, at, 2, time.hour) || !Expect(value, at, ":") ||
      !ReadDecimalDigits(value, at, 2, time.minute) || !Expect(value, at, ":") ||
      !ReadDecimalDigits(value, at, 2, time.second) || at != value.size() ||
      !IsValidCalendarDate(year, time.month, time.day) ||
      !IsValidTimeOfDay(time.hour, time.minute, time.second)) {
    return false;
  }
  file = std::string(text.substr(0, equals));
  time.year = year;
  truth = time;
  return true;
}

bool ShiftFromFile(const std::string& file, const ShootingTime& truth, const DateChoice& choice,
                   ReadMode mode, std::int64_t& shift, std::string& shown, std::string& error) {
  // A shift already set would otherwise count in the file's date and falsify the difference.
  DateChoice unshifted = choice;
  unshifted.shift = 0;
  ImageStream stream;
  TagList tags;
  const FileDecision decision = DecideFile(file, stream, tags, mode, &unshifted, nullptr);
  ShootingTime time;
  if (decision.outcome != StampOutcome::kSet || !ParseShootingTime(decision.date, time)) {
    if (stream.Refused()) {
      error = std::strerror(stream.RefusalError());
    } else if (decision.outcome == StampOutcome::kOtherCamera) {
      error = "taken by another camera than '";
      error += choice.camera;
      error += '\'';
    } else {
      error = "no date from the sources " + DateSourcesText(choice.sources);
    }
    return false;
  }
  shown = decision.date;
  // Both are calendar texts: their difference in plain calendar seconds.
  shift = UnixFromCivil(truth) - UnixFromCivil(time);
  return true;
}

}  // namespace dorvane
