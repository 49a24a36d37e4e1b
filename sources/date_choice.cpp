/*
 * Decides which of a file's dates to set and turns it into a file time. ChooseAmongSources asks
 * the listed sources in order through Ask, which has TimeOfSourceDate shift, range-check and round
 * each date found, and stops at the first full date that can be set. DescribeOtherSources runs
 * after it on the same candidates and verdict, asks the remaining sources and replaces the
 * provisional verdicts Ask left. The camera filter and the shift text functions stand apart from
 * that path.
 */
#include "sources/date_choice.h"

#include <algorithm>
#include <cstdio>

#include "sources/file_dates.h"
#include "support/codepage.h"
#include "support/lists.h"

namespace dorvane {

namespace {

// The tag that holds the shooting date and time (EXIF DateTimeOriginal).
constexpr std::string_view kShootingTimeKey = "36867";

// Whether the tags hold a shooting date of the date text's length that is no
// real date and time: the file's own date, unknown rather than missing.
bool ImpossibleShootingDate(const TagList& tags) {
  const std::string value = tags.Values(kShootingTimeKey);
  ShootingTime time;
  // A text of another length counts as no date at all rather than an impossible one.
  return Utf16Length(value) == kShootingTimeLength && !ParseShootingTime(value, time);
}

// Asks `dates` for `source` and describes the answer in `candidate`.
void Ask(FileDates& dates, DateSource source, const DateChoice& choice, DateCandidate& candidate) {
  candidate.source = source;
  SourceDate date;
  const bool found = dates.Find(source, date);
  candidate.file = dates.SourceFile();
  const SidecarError& sidecar = dates.SidecarErrorOf(source);
  // When the search names no source file, the path kept with the sidecar error still tells which
  // sidecar the answer is about.
  if (candidate.file.empty()) candidate.file = sidecar.path;
  if (!found) {
    candidate.verdict = DateCandidate::Verdict::kNoDate;
    // Only the Exif source is checked against the tags; for the others the sidecar's error is what
    // explains a missing date.
    if (source == DateSource::kExif && ImpossibleShootingDate(dates.Tags())) {
      candidate.reason = {FailureKind::kImpossibleDate, 0};
    } else {
      candidate.reason = SidecarFailure(sidecar);
    }
    return;
  }
  candidate.dateOnly = date.dateOnly;
  candidate.verdict = DateCandidate::Verdict::kChosen;  // a date that can be set, for now
  // The text is filled even for a date out of range, so the candidate can show the date that was
  // turned down; only `when` tells the two apart.
  TimeOfSourceDate(date, choice, candidate.text, candidate.when);
  if (candidate.when.tv_sec == kNoTime) {
    candidate.verdict = DateCandidate::Verdict::kCannotSet;
    candidate.reason = {FailureKind::kOutOfRange, 0};
  }
}

}  // namespace

SourcesVerdict ChooseAmongSources(FileDates& dates, const DateChoice& choice,
                                  std::vector<DateCandidate>& candidates) {
  using Verdict = DateCandidate::Verdict;
  SourcesVerdict verdict;
  candidates.clear();
  candidates.reserve(choice.sources.size());
  int dateOnly = -1;
  for (const DateSource source : choice.sources) {
    // The reference holds for this turn only, as a later emplace_back may move the elements; what
    // must outlast the turn is kept as an index.
    DateCandidate& candidate = candidates.emplace_back();
    Ask(dates, source, choice, candidate);
    const int index = static_cast<int>(candidates.size()) - 1;
    // Tested before the verdict, because a refused sidecar leaves the date unknown and no later
    // source may answer in its place.
    if (dates.SidecarErrorOf(source).Refused()) {
      verdict.sidecarRefused = candidate.reason;
      break;
    }
    if (candidate.verdict == Verdict::kNoDate || candidate.verdict == Verdict::kCannotSet) {
      const FailureKind kind = candidate.reason.kind;
      // A date that exists but cannot be used goes to `firstReason`, other failures to
      // `sidecarReason`. Each slot keeps its first real reason; storing kNone leaves it open for
      // the next source.
      if (kind == FailureKind::kImpossibleDate || kind == FailureKind::kOutOfRange) {
        if (verdict.firstReason.kind == FailureKind::kNone) verdict.firstReason = candidate.reason;
      } else if (verdict.sidecarReason.kind == FailureKind::kNone) {
        verdict.sidecarReason = candidate.reason;
      }
      continue;
    }
    if (candidate.dateOnly) {
      // The first date without its time is held back while the search goes on. If source 0 gives a
      // bare date and source 2 a full one, 2 is chosen; if no full date comes, the choice falls
      // back to 0.
      if (dateOnly < 0) dateOnly = index;
      continue;
    }
    verdict.chosen = index;
    break;
  }
  // Counts the source that ended the loop too, so it is also the index of the first listed source
  // not yet asked.
  verdict.asked = candidates.size();
  if (verdict.chosen < 0) verdict.chosen = dateOnly;
  // Must follow the fallback above, which would otherwise choose a bare date found before the
  // refused sidecar.
  if (verdict.sidecarRefused.kind != FailureKind::kNone) verdict.chosen = -1;
  return verdict;
}

void DescribeOtherSources(FileDates& dates, const DateChoice& choice, const SourcesVerdict& verdict,
                          bool fileSet, bool fileOk, std::vector<DateCandidate>& candidates) {
  using Verdict = DateCandidate::Verdict;
  const int chosen = verdict.chosen;
  // These candidates were asked already; those with a usable date still carry the provisional
  // kChosen, and the others keep their verdict and reason.
  for (std::size_t k = 0; k < verdict.asked; ++k) {
    DateCandidate& candidate = candidates[k];
    if (candidate.verdict != Verdict::kNoDate && candidate.verdict != Verdict::kCannotSet) {
      // Before the chosen one only a date without its time is passed over;
      // after it (the chosen one being such a date) another one is.
      const int index = static_cast<int>(k);
      candidate.verdict = index == chosen  ? Verdict::kChosen
                          : index < chosen ? Verdict::kDateOnly
                                           : Verdict::kLater;
    }
  }
  for (std::size_t k = verdict.asked; k < choice.sources.size(); ++k) {
    Ask(dates, choice.sources[k], choice, candidates.emplace_back());
    if (candidates.back().verdict != Verdict::kNoDate &&
        candidates.back().verdict != Verdict::kCannotSet) {
      candidates.back().verdict = Verdict::kLater;
    }
  }
  for (const DateSource source : EveryDateSource()) {
    if (std::find(choice.sources.begin(), choice.sources.end(), source) != choice.sources.end()) {
      continue;
    }
    Ask(dates, source, choice, candidates.emplace_back());
    // Unlike in the loop above, a date out of range also becomes kNotListed; only kNoDate stays as
    // it is.
    if (candidates.back().verdict != Verdict::kNoDate) {
      candidates.back().verdict = Verdict::kNotListed;
    }
  }
  if (!fileSet) {
    for (DateCandidate& candidate : candidates) {
      // A later source's date keeps kLater when the file could have been stamped, since the order
      // of the list is then what passed it over.
      if (candidate.verdict == Verdict::kChosen || candidate.verdict == Verdict::kDateOnly ||
          (candidate.verdict == Verdict::kLater && !fileOk)) {
        candidate.verdict = Verdict::kFileNotSet;
      }
    }
  }
}

bool IsCamera(std::string_view make, std::string_view model, std::string_view camera) {
  camera = TrimSpacesAndTabs(camera);
  if (camera.empty()) return true;
  make = TrimSpacesAndTabs(make);
  model = TrimSpacesAndTabs(model);
  // The first slash divides the text, so "A/B/C" means make "A" and model "B/C". A side left blank
  // matches only a blank make or model.
  const std::size_t slash = camera.find('/');
  if (slash == std::string_view::npos) {
    return (!make.empty() && EqualsIgnoringAsciiCase(make, camera)) ||
           (!model.empty() && EqualsIgnoringAsciiCase(model, camera));
  }
  return EqualsIgnoringAsciiCase(make, TrimSpacesAndTabs(camera.substr(0, slash))) &&
         EqualsIgnoringAsciiCase(model, TrimSpacesAndTabs(camera.substr(slash + 1)));
}

bool ParseShift(std::string_view text, std::int64_t& seconds) {
  std::size_t at = 0;
  if (text.empty() || (text[0] != '+' && text[0] != '-')) return false;
  const bool negative = text[at++] == '-';
  // The number of digits up to the next non-digit.
  const auto run = [&text](std::size_t from) {
    std::size_t end = from;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    return end - from;
  };
  int days = 0, hours = 0, minutes = 0, secs = 0;
  std::size_t digits = run(at);
  // Five digits cap the days at 99999, about 8.6 billion seconds, which the 64-bit total holds
  // easily.
  if (digits == 0 || digits > 5) return false;
  // A blank after the first digits makes them a day count and the next run the hours; without it
  // they are the hours themselves.
  if (at + digits < text.size() && text[at + digits] == ' ') {
    if (!ReadDecimalDigits(text, at, digits, days)) return false;
    ++at;
    digits = run(at);
  }
  // Hours of a day: 24 and more are a day count's.
  if (digits == 0 || digits > 2 || !ReadDecimalDigits(text, at, digits, hours) || hours > 23) {
    return false;
  }
  if (at >= text.size() || text[at++] != ':' || run(at) != 2 ||
      !ReadDecimalDigits(text, at, 2, minutes) || minutes > 59) {
    return false;
  }
  // Seconds may be left out, but a colon after the minutes must be followed by two digits.
  if (at < text.size()) {
    if (text[at++] != ':' || run(at) != 2 || !ReadDecimalDigits(text, at, 2, secs) || secs > 59)
      return false;
  }
  if (at != text.size()) return false;
  // The sign covers the whole shift, days included: "-1 02:00" is -(26 * 3600) = -93600. `seconds`
  // is written only on success.
  const std::int64_t total = ((std::int64_t{days} * 24 + hours) * 60 + minutes) * 60 + secs;
  seconds = negative ? -total : total;
  return true;
}

std::string ShiftText(std::int64_t seconds) {
  const char sign = seconds < 0 ? '-' : '+';
  // Negated as unsigned, because the lowest 64-bit value has no positive counterpart.
  std::uint64_t left =
      seconds < 0 ? 0 - static_cast<std::uint64_t>(seconds) : static_cast<std::uint64_t>(seconds);
  const std::uint64_t days = left / kSecondsPerDay;
  left %= kSecondsPerDay;
  char text[48];
  // The day count appears only when it is not zero: -93600 leaves 1 day and 7200 seconds, giving
  // "-1 02:00:00".
  if (days > 0) {
    std::snprintf(text, sizeof text, "%c%llu %02llu:%02llu:%02llu", sign,
                  static_cast<unsigned long long>(days),
                  static_cast<unsigned long long>(left / 3600),
                  static_cast<unsigned long long>(left / 60 % 60),
                  static_cast<unsigned long long>(left % 60));
  } else {
    std::snprintf(text, sizeof text, "%c%02llu:%02llu:%02llu", sign,
                  static_cast<unsigned long long>(left / 3600),
                  static_cast<unsigned long long>(left / 60 % 60),
                  static_cast<unsigned long long>(left % 60));
  }
  return text;
}

void TimeOfSourceDate(const SourceDate& date, const DateChoice& choice, std::string& text,
                      timespec& when) {
  when = {kNoTime, 0};
  text.clear();
  const bool instant = date.kind == SourceDate::Kind::kInstant ||
                       (choice.useOffset && date.utcOffsetMinutes.has_value());
  // The local clock of the time to set: an instant's, shifted, read in the
  // local zone; or a wall clock shifted on the calendar.
  CivilTime local;
  std::int64_t moment = 0;
  if (instant) {
    if (!InstantOf(date, moment)) return;
    // Shifted before the zone is applied, so the local clock follows the rules in force at the
    // shifted moment.
    moment += choice.shift;
    if (!LocalCivilTime(moment, local)) return;
  } else {
    // Goes through Unix seconds only as calendar arithmetic, without the local zone: 23:30 on
    // March 31 plus 3600 is 00:30 on April 1. The zone comes in below.
    local = CivilFromUnix(
        UnixFromCivil({date.year, date.month, date.day, date.hour, date.minute, date.second}) +
        choice.shift);
  }
  // Set before the range check, so a date out of range still has its text.
  text = DateTimeText(local);
  // One range for every run: that of the packed date, on the local clock.
  if (local.year < kFirstSettableYear || local.year > kLastSettableYear) return;
  time_t seconds = kNoTime;
  if (instant) {
    // The two-second resolution of the packed date drops an odd second.
    seconds = static_cast<time_t>(choice.precise ? moment : moment - local.second % 2);
  } else {
    seconds = choice.precise ? LocalTimeToEpoch(local) : PackedToEpoch(PackDosDateTime(local));
  }
  if (seconds == kNoTime) return;
  when = {seconds, choice.precise ? date.nanosecond : 0};
}

}  // namespace dorvane
