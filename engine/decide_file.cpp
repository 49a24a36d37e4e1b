#include "engine/decide_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <new>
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

// Whether the file's time already is `when`: then nothing is written.
bool AlreadySet(const FileDecision& decision) {
  return decision.when != kNoTime && decision.status.st_mtim.tv_sec == decision.when &&
         decision.status.st_mtim.tv_nsec == decision.nanoseconds;
}

std::atomic<DecideFault> decideFault{nullptr};

// A name that leads to no file keeps its plain row, as a file without a
// date does. Any other refusal (too many open files, a failing disk, no
// right to read it, memory run out) leaves nothing certain known of the
// date, and the row says so rather than pass for a file without one.
void RefuseWith(int error, FileDecision& decision) {
  decision.reason = {FailureKind::kReadRefused, error};
  if (error != ENOENT && error != ENOTDIR) decision.outcome = StampOutcome::kFailed;
}

bool Refused(const ImageStream& stream, FileDecision& decision) {
  if (!stream.Refused()) return false;
  RefuseWith(stream.RefusalError(), decision);
  return true;
}

// Whether the tags hold a shooting date of the date text's length that is no
// real date and time: the file's own date, unknown rather than missing.
bool ImpossibleShootingDate(const TagList& tags) {
  const std::string value = tags.Values(kShootingTimeKey);
  ShootingTime time;
  return Utf16Length(value) == kShootingTimeLength && !ParseShootingTime(value, time);
}

// Asks `dates` for `source` and describes the answer in `candidate`.
void Ask(FileDates& dates, DateSource source, const DateChoice& choice, DateCandidate& candidate) {
  candidate.source = source;
  SourceDate date;
  const bool found = dates.Find(source, date);
  candidate.file = dates.SourceFile();
  const SidecarError& sidecar = dates.SidecarErrorOf(source);
  if (candidate.file.empty()) candidate.file = sidecar.path;
  if (!found) {
    candidate.verdict = DateCandidate::Verdict::kNoDate;
    if (source == DateSource::kExif && ImpossibleShootingDate(dates.Tags())) {
      candidate.reason = {FailureKind::kImpossibleDate, 0};
    } else {
      candidate.reason = SidecarFailure(sidecar);
    }
    return;
  }
  candidate.dateOnly = date.dateOnly;
  candidate.verdict = DateCandidate::Verdict::kChosen;  // a date that can be set, for now
  TimeOfSourceDate(date, choice, candidate.text, candidate.when);
  if (candidate.when.tv_sec == kNoTime) {
    candidate.verdict = DateCandidate::Verdict::kCannotSet;
    candidate.reason = {FailureKind::kOutOfRange, 0};
  }
}

// What the answer came from besides the file: the folder's listing and the
// sidecars read, each by its name in the file's folder.
void NoteBasis(std::string_view path, const FileDates& dates, AnswerBasis& basis) {
  if (const DirectoryListing* listing = dates.ListingUsed()) {
    basis.listed = true;
    basis.folder = listing->Status();
    basis.listedAt = listing->ListedAt();
  }
  std::string_view directory;
  std::string_view name;
  SplitDirectory(path, directory, name);
  const std::vector<std::string>& read = dates.SidecarsRead();
  for (std::size_t k = 0; k < read.size(); ++k) {
    std::string_view sidecarDirectory;
    std::string_view sidecarName;
    SplitDirectory(read[k], sidecarDirectory, sidecarName);
    const struct stat& status = dates.SidecarStatuses()[k];
    if (sidecarDirectory != directory || status.st_ino == 0) {
      basis.known = false;
      continue;
    }
    basis.sidecars.emplace_back(std::string(sidecarName), status);
  }
}

// The chooser itself (see ChooseFileDate); bad_alloc is left to the caller.
FileDecision Choose(const std::string& path, ImageStream& opened, TagList& tags, ReadMode mode,
                    const DateChoice& choice, DirectoryListings* listings,
                    std::vector<DateCandidate>* every) {
  using Verdict = DateCandidate::Verdict;
  FileDecision decision;
  // Whether the answer comes from this file's bytes alone: the stream was
  // open on it or opened it during the read, and the system refused nothing.
  opened.ResetRefusal();
  if (const DecideFault fault = decideFault.load(std::memory_order_relaxed)) fault(path, opened);
  const bool handedOver = opened.IsFile();
  const std::uint64_t opens = opened.OpenCount();
  FileDates dates(path, opened, listings,
                  {mode, choice.lastNameYear != 0 ? choice.lastNameYear : LastFileNameYear(),
                   choice.useOffset || choice.precise},
                  &tags);
  std::vector<DateCandidate> own;
  std::vector<DateCandidate>& candidates = every != nullptr ? *every : own;
  candidates.clear();
  candidates.reserve(choice.sources.size());
  // The list in order: the first date that can be set, unless it has no
  // time of day and a later source gives a full one.
  int chosen = -1;
  int dateOnly = -1;
  // The first date of the list that is no date or cannot be set (it decides
  // a row without a date), and the first sidecar that gave no date (said
  // with the row, even when a later source dates the file).
  FailureReason firstReason;
  FailureReason sidecarReason;
  // A sidecar the system refused leaves the date unknown: the file fails,
  // rather than take a later source's date.
  FailureReason sidecarRefused;
  for (const DateSource source : choice.sources) {
    DateCandidate& candidate = candidates.emplace_back();
    Ask(dates, source, choice, candidate);
    const int index = static_cast<int>(candidates.size()) - 1;
    if (dates.SidecarErrorOf(source).Refused()) {
      sidecarRefused = candidate.reason;
      break;
    }
    if (candidate.verdict == Verdict::kNoDate || candidate.verdict == Verdict::kCannotSet) {
      const FailureKind kind = candidate.reason.kind;
      if (kind == FailureKind::kImpossibleDate || kind == FailureKind::kOutOfRange) {
        if (firstReason.kind == FailureKind::kNone) firstReason = candidate.reason;
      } else if (sidecarReason.kind == FailureKind::kNone) {
        sidecarReason = candidate.reason;
      }
      continue;
    }
    if (candidate.dateOnly) {
      if (dateOnly < 0) dateOnly = index;
      continue;
    }
    chosen = index;
    break;
  }
  const std::size_t asked = candidates.size();
  if (chosen < 0) chosen = dateOnly;
  if (sidecarRefused.kind != FailureKind::kNone) chosen = -1;

  const bool opensDone = handedOver || opened.OpenCount() != opens;
  bool fileOk = true;
  if (Refused(opened, decision)) {
    fileOk = false;
  } else if (sidecarRefused.kind != FailureKind::kNone) {
    decision.outcome = StampOutcome::kFailed;
    decision.reason = sidecarRefused;
    fileOk = false;
  } else if (opensDone) {
    decision.status = opened.Status();
    decision.conclusive = true;
  } else if (stat(path.c_str(), &decision.status) != 0) {
    // No source opened the file (a name alone, or a name that leads to no
    // regular file): it must still be a file.
    RefuseWith(errno, decision);
    fileOk = false;
  } else if (!S_ISREG(decision.status.st_mode)) {
    decision.reason = {FailureKind::kNotRegular, 0};
    fileOk = false;
  } else {
    // A regular file none of the sources opened: the answer follows from
    // its name and the sidecars read.
    decision.conclusive = true;
  }
  if (decision.conclusive) NoteBasis(path, dates, decision.basis);
  if (fileOk) {
    if (chosen >= 0) {
      const DateCandidate& taken = candidates[static_cast<std::size_t>(chosen)];
      decision.outcome = StampOutcome::kSet;
      decision.date = taken.text;
      decision.when = taken.when.tv_sec;
      decision.nanoseconds = static_cast<std::int32_t>(taken.when.tv_nsec);
      decision.alreadySet = AlreadySet(decision);
      decision.reason = sidecarReason;
      if (!choice.IsPlain()) {
        decision.source = DateSourceName(taken.source);
        if (taken.dateOnly) decision.source += "(date)";
      }
    } else if (firstReason.kind == FailureKind::kImpossibleDate) {
      decision.outcome = StampOutcome::kUnknown;
      decision.reason = firstReason;
    } else if (firstReason.kind == FailureKind::kOutOfRange) {
      decision.outcome = StampOutcome::kFailed;
      decision.reason = firstReason;
    } else {
      decision.reason = sidecarReason;
    }
  }
  if (every == nullptr) return decision;

  // The rest, for the description only: the decision is made.
  for (std::size_t k = 0; k < asked; ++k) {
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
  for (std::size_t k = asked; k < choice.sources.size(); ++k) {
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
    if (candidates.back().verdict != Verdict::kNoDate) {
      candidates.back().verdict = Verdict::kNotListed;
    }
  }
  if (decision.outcome != StampOutcome::kSet) {
    for (DateCandidate& candidate : candidates) {
      if (candidate.verdict == Verdict::kChosen || candidate.verdict == Verdict::kDateOnly ||
          (candidate.verdict == Verdict::kLater && !fileOk)) {
        candidate.verdict = Verdict::kFileNotSet;
      }
    }
  }
  return decision;
}

}  // namespace

void SetDecideFaultForTesting(DecideFault fault) { decideFault.store(fault); }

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
  // Hours of a day: 24 and more are a day count's.
  if (digits == 0 || digits > 2 || !ReadDecimalDigits(text, at, digits, hours) || hours > 23) {
    return false;
  }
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
  const std::uint64_t days = left / kSecondsPerDay;
  left %= kSecondsPerDay;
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
  text.clear();
  const bool instant = date.kind == SourceDate::Kind::kInstant ||
                       (choice.useOffset && date.utcOffsetMinutes.has_value());
  // The local clock of the time to set: an instant's, shifted, read in the
  // local zone; or a wall clock shifted on the calendar.
  CivilTime local;
  std::int64_t moment = 0;
  if (instant) {
    if (!InstantOf(date, moment)) return;
    moment += choice.shift;
    if (!LocalCivilTime(moment, local)) return;
  } else {
    local = CivilFromUnix(
        UnixFromCivil({date.year, date.month, date.day, date.hour, date.minute, date.second}) +
        choice.shift);
  }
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

FileDecision ChooseFileDate(const std::string& path, ImageStream& opened, TagList& tags,
                            ReadMode mode, const DateChoice& choice, DirectoryListings* listings,
                            std::vector<DateCandidate>* every) {
  try {
    return Choose(path, opened, tags, mode, choice, listings, every);
  } catch (const std::bad_alloc&) {
    // Memory ran out while the file was read or decided: nothing certain is
    // known of its date, and the run goes on with the next file.
    if (every != nullptr) every->clear();
    FileDecision failed;
    failed.outcome = StampOutcome::kFailed;
    failed.reason = {FailureKind::kReadRefused, ENOMEM};
    return failed;
  }
}

FileDecision DecideFile(const std::string& path, ImageStream& opened, TagList& tags, ReadMode mode,
                        const DateChoice* choice, DirectoryListings* listings) {
  static const DateChoice kPlain;
  return ChooseFileDate(path, opened, tags, mode, choice != nullptr ? *choice : kPlain, listings);
}

bool DecideFromCache(const std::string& path, const DateCache& cache, FileDecision& decision) {
  if (!cache.Find(path, decision)) return false;
  // Another choice's answer comes whole, with its time to set.
  if (!cache.AnswersPlain()) {
    if (decision.outcome == StampOutcome::kSet) decision.alreadySet = AlreadySet(decision);
    return true;
  }
  // The cache keeps the date as the file holds it, and the zone's offset at
  // the time to set where it knew one (it serves one zone only).
  if (decision.outcome == StampOutcome::kSet && decision.when == kNoTime) {
    SourceDate date;
    timespec when{kNoTime, 0};
    std::string text;
    if (ParseExifDateText(decision.date, date)) TimeOfSourceDate(date, DateChoice{}, text, when);
    decision.when = when.tv_sec;
    decision.nanoseconds = 0;
  }
  if (decision.outcome == StampOutcome::kSet) {
    decision.alreadySet = AlreadySet(decision);
  } else if (decision.outcome == StampOutcome::kUnknown) {
    decision.reason = {FailureKind::kImpossibleDate, 0};
  }
  return true;
}

}  // namespace dorvane
