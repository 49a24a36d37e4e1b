#include "engine/decide_file.h"

#include <atomic>
#include <cerrno>
#include <utility>

#include "engine/date_cache.h"
#include "support/codepage.h"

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

FileDecision DecideFile(const std::string& path, ImageStream& opened, TagList& tags,
                        ReadMode mode) {
  FileDecision decision;
  // Whether the answer comes from this file's bytes alone: the stream was
  // open on it or opened it during the read, and the system refused nothing.
  opened.ResetRefusal();
  const bool handedOver = opened.IsFile();
  const std::uint64_t opens = opened.OpenCount();
  const bool read = ReadShootingDateTags(path, opened, tags, &decision.status, mode);
  if (opened.Refused()) {
    // A name that leads to no file keeps its plain row, as a file without a
    // date does. Any other refusal (too many open files, a failing disk, no
    // right to read it, memory run out) leaves nothing certain known of the
    // date, and the row says so rather than pass for a file without one.
    const int error = opened.RefusalError();
    if (error != ENOENT && error != ENOTDIR) {
      decision.outcome = StampOutcome::kFailed;
      decision.reason = {FailureKind::kReadRefused, error};
    }
    return decision;
  }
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
  // The time is found anew from the date (the cache keeps the date as the
  // file holds it): the zone's rules are the cache's, but the moment is the
  // local clock's.
  ShootingTime time;
  if (decision.outcome == StampOutcome::kSet && ParseShootingTime(decision.date, time)) {
    SetTimeToStamp(time, decision);
  } else if (decision.outcome == StampOutcome::kUnknown) {
    decision.reason = {FailureKind::kImpossibleDate, 0};
  }
  return true;
}

}  // namespace dorvane
