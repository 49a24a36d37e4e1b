// Reading one file and deciding what the run does with it, before anything
// about the file is changed.
#pragma once

#include <sys/stat.h>

#include <ctime>
#include <string>

#include "engine/failure_reason.h"
#include "engine/shooting_time.h"
#include "metadata/image_stream.h"
#include "metadata/reader.h"
#include "metadata/tag_list.h"

namespace dorvane {

enum class StampOutcome { kNotRead, kUnknown, kFailed, kSet };

struct FileDecision {
  // kNotRead and kUnknown are final, and so is kFailed for a file the system
  // refused to read; kSet means "to be set", which stamping the file may
  // still turn into kFailed.
  StampOutcome outcome = StampOutcome::kNotRead;
  std::string date;  // the 19-character date text as read, for kSet
  // The modification time to set, from the packed date (two-second
  // resolution) in the local time of that date; kNoTime for a year outside
  // 1980..2107 or a time the system cannot represent.
  time_t when = kNoTime;
  // The modification time already equals the time the run would set, so
  // there is nothing to write.
  bool alreadySet = false;
  // The file as the read found it: its status, taken before any of its bytes
  // were read, so that a change during the read shows as a change after it.
  struct stat status {};
  // The kernel's coarse clock (CLOCK_REALTIME_COARSE, which file times are
  // taken from) a moment before `status` was taken; see DateCache.
  timespec seenAt{};
  // The answer follows from the file's bytes alone: the file was opened and
  // read without the system refusing anything (a date, an impossible date,
  // none, or a file the reader rejects). Only such an answer is cached.
  bool conclusive = false;
  // The answer was taken from the cache, for a file unchanged since.
  bool cached = false;
  // Why the row says 不明, or 失敗 for a file the system refused to read.
  FailureReason reason;
};

// The coarse clock for FileDecision::seenAt. Tests may put another in its
// place (nullptr puts the kernel's back).
timespec SeenAtNow();
void SetSeenAtClockForTesting(timespec (*clock)());

// Reads `path` and decides what the run does with it. Only reads: it may run
// on any thread, each with a TagList of its own.
FileDecision DecideFile(const std::string& path, TagList& tags, ReadMode mode = ReadMode::kStrict);
// The same, reading from `opened` when it is already open on the file (its
// status then taken when it was opened, and `seenAt` left to the caller).
FileDecision DecideFile(const std::string& path, ImageStream& opened, TagList& tags, ReadMode mode);

class DateCache;
// The decision for `path` from what `cache` remembers of it, when the file is
// unchanged since (see DateCache); false when it has to be read.
bool DecideFromCache(const std::string& path, const DateCache& cache, FileDecision& decision);

}  // namespace dorvane
