// Reading one file and deciding what the run does with it, before anything
// about the file is changed.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/file_time.h"
#include "engine/journal.h"
#include "metadata/image_stream.h"
#include "metadata/reader.h"
#include "metadata/tag_list.h"
#include "sources/date_choice.h"
#include "sources/sidecars.h"

namespace dorvane {

// kOtherCamera: a run limited to one camera (DateChoice::camera) leaves the
// file of another camera, or of none, alone, whatever its dates: no
// failure, and no file without a date either.
enum class StampOutcome { kNotRead, kUnknown, kFailed, kSet, kOtherCamera };

// How `choice` differs from the plain run, as a journal records it.
JournalOptions JournalOptionsOf(const DateChoice& choice);

// What an answer rests on besides the file itself, for the cache of dates:
// the listing of the file's folder, when a sidecar was looked for there, and
// each sidecar read (by its name in that folder), with the status each had
// when it was listed or just before it was read.
struct AnswerBasis {
  bool listed = false;
  struct stat folder {};
  timespec listedAt{};
  std::vector<std::pair<std::string, struct stat>> sidecars;
  // False when a sidecar's status could not be taken, or it lies in another
  // folder: the answer is then not remembered.
  bool known = true;
};

struct FileDecision {
  // kNotRead and kUnknown are final, and so is kFailed for a file the system
  // refused to read; kSet means "to be set", which stamping the file may
  // still turn into kFailed.
  StampOutcome outcome = StampOutcome::kNotRead;
  std::string date;  // the date text the row shows, for kSet
  // The modification time to set (see TimeOfSourceDate), with its
  // nanoseconds: only a precise run's time has any.
  time_t when = kNoTime;
  std::int32_t nanoseconds = 0;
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
  // What else the answer was read from (see AnswerBasis).
  AnswerBasis basis;
  // Why the row says 不明 or 失敗; for a dated row, why a sidecar looked in
  // before the source taken gave no date (a malformed one, say); for a row
  // with no date, why there is none when the name leads to no file or to
  // one that is not a regular file.
  FailureReason reason;
  // The source that gave the date, when the run is not the plain one
  // ("name", "takeout", "name(date)" for a date without its time); empty for
  // the plain run.
  std::string source;
  // The descriptor the file was read through, kept by a run for the change
  // of its time (see KeepDescriptor in engine/timestamp_run.h).
  FileDescriptor descriptor;
};

// The coarse clock for FileDecision::seenAt. Tests may put another in its
// place (nullptr puts the kernel's back).
timespec SeenAtNow();
void SetSeenAtClockForTesting(timespec (*clock)());

// The one chooser: the date the run sets for `path`, read through `opened`
// (already open on the file, its status then taken when it was opened, or
// closed) as `choice` says. The sources of the list are asked in order; the
// first date that can be set is taken, except that a date without its time
// gives way to a full date from a later source. A date that cannot be set
// is a reason, and the next source is asked; when no source gives a date
// that can be set, the first reason of the list decides the row (an
// impossible shooting date 不明, a date out of range 失敗). A run limited
// to one camera first takes the make and model from the same read of the
// file, and another camera's file is kOtherCamera, its sources not asked
// (and, with `every`, each described as not set). Sidecars are
// found through `listings` (shared by a run's threads; null lists the
// directory for this file alone). Memory running out while the file is read
// or decided fails the file (ENOMEM). `seenAt` is left to the caller.
//
// With `every`, every source is asked, also those after the chosen one and
// those not in the list, once the decision is made (so that it does not
// depend on them), and each is described there, in the list's order and
// then in the order of the names.
FileDecision ChooseFileDate(const std::string& path, ImageStream& opened, TagList& tags,
                            ReadMode mode, const DateChoice& choice,
                            DirectoryListings* listings = nullptr,
                            std::vector<DateCandidate>* every = nullptr);

// Reads `path` and decides what the plain run does with it (ChooseFileDate).
// Only reads: it may run on any thread, each with a TagList of its own.
FileDecision DecideFile(const std::string& path, TagList& tags, ReadMode mode = ReadMode::kStrict);
// ChooseFileDate with the plain choice when `choice` is null.
FileDecision DecideFile(const std::string& path, ImageStream& opened, TagList& tags, ReadMode mode,
                        const DateChoice* choice = nullptr, DirectoryListings* listings = nullptr);

// Tests may make the chooser meet what the system may do to a read: `fault`,
// when set, is called for each file just before it is read, on the reading
// thread, and may refuse the stream (ImageStream::Refuse) or throw
// std::bad_alloc. nullptr removes it.
using DecideFault = void (*)(const std::string& path, ImageStream& stream);
void SetDecideFaultForTesting(DecideFault fault);

class DateCache;
class CacheLookups;
// The decision for `path` from what `cache` remembers of it for the choice
// it answers for (DateCache::Answering), when the file and everything else
// the answer came from are unchanged since (see DateCache); false when it
// has to be read. The time to set for a remembered date is found as the
// chooser finds it. `lookups`: the calling thread's, or null.
bool DecideFromCache(const std::string& path, const DateCache& cache, FileDecision& decision,
                     CacheLookups* lookups = nullptr);

}  // namespace dorvane
