#include "engine/decide_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <utility>

#include "engine/date_cache.h"
#include "metadata/file_dates.h"
#include "metadata/name_date.h"
#include "support/codepage.h"
#include "support/lists.h"

namespace dorvane {

namespace {

// The tag that holds the shooting date and time (EXIF DateTimeOriginal).
constexpr std::string_view kShootingTimeKey = "36867";

timespec KernelCoarseClock() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME_COARSE, &now);
  return now;
}

std::atomic<timespec (*)()> seenAtClock{KernelCoarseClock};

// The time to set for a decision whose date is `time`, and whether the file
// has it already.
void SetTimeToStamp(const ShootingTime& time, FileDecision& decision) {
  const std::uint32_t packed = PackDosDateTime(time);
  if (packed != 0) decision.when = PackedToEpoch(packed);
  decision.alreadySet = decision.when != kNoTime &&
                        decision.status.st_mtim.tv_sec == decision.when &&
                        decision.status.st_mtim.tv_nsec == 0;
}

// A name that leads to no file keeps its plain row, as a file without a
// date does. Any other refusal (too many open files, a failing disk, no
// right to read it, memory run out) leaves nothing certain known of the
// date, and the row says so rather than pass for a file without one.
bool Refused(const ImageStream& stream, FileDecision& decision) {
  if (!stream.Refused()) return false;
  const int error = stream.RefusalError();
  if (error != ENOENT && error != ENOTDIR) {
    decision.outcome = StampOutcome::kFailed;
    decision.reason = {FailureKind::kReadRefused, error};
  }
  return true;
}

constexpr std::int64_t kSecondsPerDay = 86'400;

std::int64_t FloorDivide(std::int64_t a, std::int64_t b) {
  return a / b - ((a % b != 0 && (a < 0) != (b < 0)) ? 1 : 0);
}

std::string LocalText(time_t when) {
  std::tm tm{};
  if (localtime_r(&when, &tm) == nullptr) return std::string();
  char text[96];
  std::snprintf(text, sizeof text, "%04lld/%02d/%02d %02d:%02d:%02d",
                static_cast<long long>(tm.tm_year) + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour,
                tm.tm_min, tm.tm_sec);
  return text;
}

// The decision of a run that looks in other places than the shooting date.
FileDecision DecideFromSources(const std::string& path, ImageStream& opened, ReadMode mode,
                               const DateChoice& choice, DirectoryListings* listings) {
  FileDecision decision;
  opened.ResetRefusal();
  const bool handedOver = opened.IsFile();
  const std::uint64_t opens = opened.OpenCount();
  FileDates dates(path, opened, listings,
                  {mode, choice.lastNameYear != 0 ? choice.lastNameYear : LastFileNameYear(),
                   choice.useOffset || choice.precise});
  SourceDate date;
  const int found = dates.FindFirst(choice.sources, date);
  if (Refused(opened, decision)) return decision;
  // A sidecar the system refused leaves the date unknown: the file fails,
  // rather than take a later source's date.
  if (const SidecarError& refusal = dates.Refusal(); refusal.Refused()) {
    decision.outcome = StampOutcome::kFailed;
    decision.reason = SidecarFailure(refusal);
    return decision;
  }
  // A sidecar that gave no date (malformed, too large, not a file) is said
  // with the row, even when a later source dates the file.
  const std::size_t tried = found < 0 ? choice.sources.size() : static_cast<std::size_t>(found);
  for (std::size_t i = 0; i < tried && decision.reason.kind == FailureKind::kNone; ++i) {
    decision.reason = SidecarFailure(dates.SidecarErrorOf(choice.sources[i]));
  }
  if (handedOver || opened.OpenCount() != opens) {
    decision.status = opened.Status();
  } else if (stat(path.c_str(), &decision.status) != 0 || !S_ISREG(decision.status.st_mode)) {
    // No source opened the file (a name alone): it must still be a file.
    return decision;
  }
  if (found < 0) {
    // A shooting date that is no real date makes the row 不明, as in the
    // plain run, when no other source gave one.
    const std::string value = dates.Tags().Values("36867");
    ShootingTime time;
    if (std::find(choice.sources.begin(), choice.sources.end(), DateSource::kExif) !=
            choice.sources.end() &&
        Utf16Length(value) == kShootingTimeLength && !ParseShootingTime(value, time)) {
      decision.outcome = StampOutcome::kUnknown;
      decision.reason = {FailureKind::kImpossibleDate, 0};
    }
    return decision;
  }
  decision.outcome = StampOutcome::kSet;
  decision.source = DateSourceName(choice.sources[static_cast<std::size_t>(found)]);
  timespec when{};
  TimeOfSourceDate(date, choice, decision.date, when);
  decision.when = when.tv_sec;
  decision.nanoseconds = static_cast<std::int32_t>(when.tv_nsec);
  decision.alreadySet = decision.when != kNoTime &&
                        decision.status.st_mtim.tv_sec == decision.when &&
                        decision.status.st_mtim.tv_nsec == decision.nanoseconds;
  return decision;
}

}  // namespace

timespec SeenAtNow() { return seenAtClock.load(std::memory_order_relaxed)(); }

void SetSeenAtClockForTesting(timespec (*clock)()) {
  seenAtClock.store(clock != nullptr ? clock : KernelCoarseClock);
}

FileDecision DecideFile(const std::string& path, TagList& tags, ReadMode mode) {
  ImageStream stream;
  const timespec seenAt = SeenAtNow();
  FileDecision decision = DecideFile(path, stream, tags, mode);
  decision.seenAt = seenAt;
  return decision;
}

JournalOptions JournalOptionsOf(const DateChoice& choice) {
  JournalOptions options;
  if (choice.sources != DefaultDateSources()) {
    options.emplace_back("sources", DateSourcesText(choice.sources));
  }
  if (choice.shift != 0) options.emplace_back("shift", ShiftText(choice.shift));
  if (choice.useOffset) options.emplace_back("use-offset", "1");
  if (choice.precise) options.emplace_back("precise", "1");
  return options;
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
  if (digits == 0 || digits > 5) return false;
  if (at + digits < text.size() && text[at + digits] == ' ') {
    if (!ReadDecimalDigits(text, at, digits, days)) return false;
    ++at;
    digits = run(at);
  }
  if (digits == 0 || digits > 2 || !ReadDecimalDigits(text, at, digits, hours)) return false;
  if (at >= text.size() || text[at++] != ':' || run(at) != 2 ||
      !ReadDecimalDigits(text, at, 2, minutes) || minutes > 59) {
    return false;
  }
  if (at < text.size()) {
    if (text[at++] != ':' || run(at) != 2 || !ReadDecimalDigits(text, at, 2, secs) || secs > 59)
      return false;
  }
  if (at != text.size()) return false;
  const std::int64_t total = ((std::int64_t{days} * 24 + hours) * 60 + minutes) * 60 + secs;
  seconds = negative ? -total : total;
  return true;
}

std::string ShiftText(std::int64_t seconds) {
  const char sign = seconds < 0 ? '-' : '+';
  std::uint64_t left =
      seconds < 0 ? 0 - static_cast<std::uint64_t>(seconds) : static_cast<std::uint64_t>(seconds);
  const std::uint64_t days = left / 86'400;
  left %= 86'400;
  char text[48];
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
  std::int64_t moment = 0;
  if (date.kind == SourceDate::Kind::kInstant ||
      (choice.useOffset && date.utcOffsetMinutes.has_value())) {
    if (!InstantOf(date, moment)) return;
    moment += choice.shift;
    const auto seconds = static_cast<time_t>(moment);
    text = LocalText(seconds);
    std::tm local{};
    if (text.empty() || localtime_r(&seconds, &local) == nullptr) return;
    if (choice.precise) {
      when = {seconds, date.nanosecond};
      return;
    }
    // The two-second resolution of the packed date, on the local clock.
    if (local.tm_year < 1980 - 1900 || local.tm_year > 2107 - 1900) return;
    when = {seconds - (local.tm_sec % 2), 0};
    return;
  }
  // A wall clock, shifted on the calendar, then read in the local zone.
  const std::int64_t total = DaysFromCivil(date.year, date.month, date.day) * kSecondsPerDay +
                             date.hour * 3600 + date.minute * 60 + date.second + choice.shift;
  const std::int64_t days = FloorDivide(total, kSecondsPerDay);
  const std::int64_t inDay = total - days * kSecondsPerDay;
  ShootingTime local;
  CivilFromDays(days, local.year, local.month, local.day);
  local.hour = static_cast<int>(inDay / 3600);
  local.minute = static_cast<int>(inDay / 60 % 60);
  local.second = static_cast<int>(inDay % 60);
  SourceDate shifted = date;
  shifted.year = local.year;
  shifted.month = local.month;
  shifted.day = local.day;
  shifted.hour = local.hour;
  shifted.minute = local.minute;
  shifted.second = local.second;
  text = CalendarText(shifted);
  if (choice.precise) {
    if (local.year < 1 || local.year > 9999) return;
    const time_t seconds = LocalTimeToEpoch(local);
    if (seconds != kNoTime) when = {seconds, date.nanosecond};
    return;
  }
  const std::uint32_t packed = PackDosDateTime(local);
  if (packed != 0) when = {PackedToEpoch(packed), 0};
}

FileDecision DecideFile(const std::string& path, ImageStream& opened, TagList& tags, ReadMode mode,
                        const DateChoice* choice, DirectoryListings* listings) {
  if (choice != nullptr && !choice->IsPlain()) {
    return DecideFromSources(path, opened, mode, *choice, listings);
  }
  FileDecision decision;
  // Whether the answer comes from this file's bytes alone: the stream was
  // open on it or opened it during the read, and the system refused nothing.
  opened.ResetRefusal();
  const bool handedOver = opened.IsFile();
  const std::uint64_t opens = opened.OpenCount();
  const bool read = ReadShootingDateTags(path, opened, tags, &decision.status, mode);
  if (Refused(opened, decision)) return decision;
  if (!read) {
    // A file the reader rejects (no metadata it knows, a damaged structure)
    // is answered by its bytes as much as a dated one.
    if (handedOver || opened.OpenCount() != opens) {
      decision.status = opened.Status();
      decision.conclusive = true;
    }
    return decision;
  }
  decision.conclusive = true;
  std::string value = tags.Values(kShootingTimeKey);
  if (Utf16Length(value) != kShootingTimeLength) return decision;

  ShootingTime time;
  if (!ParseShootingTime(value, time)) {
    decision.outcome = StampOutcome::kUnknown;
    decision.reason = {FailureKind::kImpossibleDate, 0};
    return decision;
  }
  decision.outcome = StampOutcome::kSet;
  decision.date = std::move(value);
  SetTimeToStamp(time, decision);
  return decision;
}

bool DecideFromCache(const std::string& path, const DateCache& cache, FileDecision& decision) {
  if (!cache.Find(path, decision)) return false;
  // The time is found from the date (the cache keeps the date as the file
  // holds it) in the zone the cache was written in, which is this one.
  ShootingTime time;
  if (decision.outcome == StampOutcome::kSet && decision.when != kNoTime) {
    // The cache knew the zone's offset at that time: no local time to work
    // out.
    decision.alreadySet =
        decision.status.st_mtim.tv_sec == decision.when && decision.status.st_mtim.tv_nsec == 0;
  } else if (decision.outcome == StampOutcome::kSet && ParseShootingTime(decision.date, time)) {
    SetTimeToStamp(time, decision);
  } else if (decision.outcome == StampOutcome::kUnknown) {
    decision.reason = {FailureKind::kImpossibleDate, 0};
  }
  return true;
}

}  // namespace dorvane
