#include "engine/clock_shift.h"

#include <cerrno>
#include <cstring>

#include "metadata/reader.h"
#include "sources/source_date.h"
#include "support/lists.h"

namespace dorvane {
namespace {

bool Expect(std::string_view text, std::size_t& at, std::string_view choices) {
  if (at >= text.size() || choices.find(text[at]) == std::string_view::npos) return false;
  ++at;
  return true;
}

}  // namespace

bool ParseShiftFrom(std::string_view text, std::string& file, ShootingTime& truth) {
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
  DateChoice unshifted = choice;
  unshifted.shift = 0;
  ImageStream stream;
  TagList tags;
  const FileDecision decision = DecideFile(file, stream, tags, mode, &unshifted, nullptr);
  ShootingTime time;
  if (decision.outcome != StampOutcome::kSet || !ParseShootingTime(decision.date, time)) {
    error = stream.Refused() ? std::strerror(stream.RefusalError())
                             : "no date from the sources " + DateSourcesText(choice.sources);
    return false;
  }
  shown = decision.date;
  // Both are calendar texts: their difference in plain calendar seconds.
  shift = UnixFromCivil(truth) - UnixFromCivil(time);
  return true;
}

bool IsCamera(std::string_view make, std::string_view model, std::string_view camera) {
  camera = TrimSpacesAndTabs(camera);
  if (camera.empty()) return true;
  make = TrimSpacesAndTabs(make);
  model = TrimSpacesAndTabs(model);
  const std::size_t slash = camera.find('/');
  if (slash == std::string_view::npos) {
    return (!make.empty() && EqualsIgnoringAsciiCase(make, camera)) ||
           (!model.empty() && EqualsIgnoringAsciiCase(model, camera));
  }
  return EqualsIgnoringAsciiCase(make, TrimSpacesAndTabs(camera.substr(0, slash))) &&
         EqualsIgnoringAsciiCase(model, TrimSpacesAndTabs(camera.substr(slash + 1)));
}

bool IsCameraFile(const std::string& path, std::string_view camera, ReadMode mode) {
  ImageStream stream;
  TagList tags;
  if (!ReadSourceDateTags(path, stream, tags, nullptr, mode)) return false;
  return IsCamera(tags.Values("271"), tags.Values("272"), camera);
}

}  // namespace dorvane
