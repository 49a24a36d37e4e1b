#include "engine/decide_file.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <new>
#include <utility>

#include "engine/date_cache.h"
#include "sources/file_dates.h"
#include "sources/name_date.h"
#include "support/codepage.h"
#include "support/lists.h"

namespace dorvane {

namespace {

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
  // A run limited to one camera asks the file's make and model first, from
  // the read its dates come from: another camera's file is not looked at
  // any further (its sidecars and name are never asked).
  bool otherCamera = false;
  if (!choice.camera.empty()) {
    std::string make;
    std::string model;
    dates.Camera(make, model);
    otherCamera = !IsCamera(make, model, choice.camera);
  }
  SourcesVerdict verdict;
  if (otherCamera) {
    candidates.clear();
  } else {
    verdict = ChooseAmongSources(dates, choice, candidates);
  }

  const bool opensDone = handedOver || opened.OpenCount() != opens;
  bool fileOk = true;
  if (Refused(opened, decision)) {
    fileOk = false;
  } else if (verdict.sidecarRefused.kind != FailureKind::kNone) {
    decision.outcome = StampOutcome::kFailed;
    decision.reason = verdict.sidecarRefused;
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
  if (fileOk && otherCamera) {
    // A regular file of another camera, or of none: left alone, whatever
    // its dates.
    decision.outcome = StampOutcome::kOtherCamera;
    fileOk = false;
  }
  if (fileOk) {
    if (verdict.chosen >= 0) {
      const DateCandidate& taken = candidates[static_cast<std::size_t>(verdict.chosen)];
      decision.outcome = StampOutcome::kSet;
      decision.date = taken.text;
      decision.when = taken.when.tv_sec;
      decision.nanoseconds = static_cast<std::int32_t>(taken.when.tv_nsec);
      decision.alreadySet = AlreadySet(decision);
      decision.reason = verdict.sidecarReason;
      if (!choice.IsPlain()) {
        decision.source = DateSourceName(taken.source);
        if (taken.dateOnly) decision.source += "(date)";
      }
    } else if (verdict.firstReason.kind == FailureKind::kImpossibleDate) {
      decision.outcome = StampOutcome::kUnknown;
      decision.reason = verdict.firstReason;
    } else if (verdict.firstReason.kind == FailureKind::kOutOfRange) {
      decision.outcome = StampOutcome::kFailed;
      decision.reason = verdict.firstReason;
    } else {
      decision.reason = verdict.sidecarReason;
    }
  }
  // The rest, for the description only: the decision is made.
  if (every != nullptr) {
    DescribeOtherSources(dates, choice, verdict, decision.outcome == StampOutcome::kSet, fileOk,
                         candidates);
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
  if (!choice.camera.empty()) options.emplace_back("camera", choice.camera);
  return options;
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

bool DecideFromCache(const std::string& path, const DateCache& cache, FileDecision& decision,
                     CacheLookups* lookups) {
  if (!cache.Find(path, decision, lookups)) return false;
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
