// Reading one file and deciding what the run does with it, before anything
// about the file is changed.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "engine/failure_reason.h"
#include "engine/journal.h"
#include "engine/shooting_time.h"
#include "metadata/date_sources.h"
#include "metadata/image_stream.h"
#include "metadata/reader.h"
#include "metadata/sidecars.h"
#include "metadata/source_date.h"
#include "metadata/tag_list.h"

namespace dorvane {

enum class StampOutcome { kNotRead, kUnknown, kFailed, kSet };

// How a file's date is found and turned into the time to set.
struct DateChoice {
  // Where to look, in order: the first source that gives a date wins.
  std::vector<DateSource> sources = DefaultDateSources();
  // A wall clock whose source tells its UTC offset (36881 beside 36867, an
  // XMP value with a zone) is stamped as that moment rather than read in the
  // local zone. Instants (Takeout, GPS, movies) are moments anyway.
  bool useOffset = false;
  // Seconds added to every date found: a camera whose clock was wrong.
  std::int64_t shift = 0;
  // The exact second, with the source's fraction, instead of the two-second
  // resolution of the packed date.
  bool precise = false;
  // The last year a file name may carry; 0 for next year.
  int lastNameYear = 0;

  // Today's shooting date alone, read on the local clock and packed: the
  // run as it always was (and the only one the cache of dates serves).
  bool IsPlain() const {
    return sources == DefaultDateSources() && !useOffset && shift == 0 && !precise;
  }
};

// How `choice` differs from the plain run, as a journal records it.
JournalOptions JournalOptionsOf(const DateChoice& choice);

// "[+-][D ]HH:MM[:SS]" ("+1:00", "-0:30:15", "+2 03:00:00") as seconds;
// false for anything else.
bool ParseShift(std::string_view text, std::int64_t& seconds);
// The shift as ParseShift reads it, always with its sign and seconds.
std::string ShiftText(std::int64_t seconds);

// The date text a row shows for `date` (shifted), and the time to set for
// it: its moment (an instant, or a wall clock with a UTC offset when the
// choice takes offsets) or its wall clock in the local zone, packed to two
// seconds unless the choice is precise. `when.tv_sec` is kNoTime for a date
// outside 1980..2107 (the packed range) or one the system cannot represent.
void TimeOfSourceDate(const SourceDate& date, const DateChoice& choice, std::string& text,
                      timespec& when);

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
  std::int32_t nanoseconds = 0;  // of `when`: only an exact time has any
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
  // Why the row says 不明, or 失敗 for a file the system refused to read;
  // for another row, why a sidecar looked in gave no date (a malformed one,
  // say), when one did not.
  FailureReason reason;
  // The source that gave the date, when the run looks in other places than
  // the shooting date ("name", "takeout", ...); empty for the plain run.
  std::string_view source;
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
// With a `choice` other than the plain one, the date comes from the first of
// its sources that gives one (sidecars found through `listings`, shared by a
// run's threads; null lists the directory for this file alone).
FileDecision DecideFile(const std::string& path, ImageStream& opened, TagList& tags, ReadMode mode,
                        const DateChoice* choice = nullptr, DirectoryListings* listings = nullptr);

class DateCache;
// The decision for `path` from what `cache` remembers of it, when the file is
// unchanged since (see DateCache); false when it has to be read.
bool DecideFromCache(const std::string& path, const DateCache& cache, FileDecision& decision);

}  // namespace dorvane
