// The timestamp run: read each file's shooting date and make it the file's
// last-write time. No widgets: the window and the command line both drive it.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "engine/date_cache.h"
#include "engine/decide_file.h"
#include "engine/file_time.h"
#include "engine/run_text.h"
#include "metadata/reader.h"
#include "metadata/tag_list.h"
#include "sources/failure_reason.h"
#include "sources/shooting_time.h"
#include "support/path_store.h"

namespace dorvane {

class Journal;

// Carries out a decision for one file: a file whose time is already right is
// neither opened for writing nor touched, and counts as set; a dry run only
// checks that the time could be set; else the time is changed through
// ChangeLastWriteTime (with the change recorded in `journal` first when there
// is one), which refuses a file that is no longer the one read. `row`
// becomes the row text: the path, and for set, failed, unknown and another
// camera's files a TAB and the result; `reason`, when given, says why for a
// failed or unknown one.
StampOutcome ApplyDecision(const std::string& path, const FileDecision& decision, bool dryRun,
                           std::string& row, Journal* journal = nullptr,
                           FailureReason* reason = nullptr);

// Reads, decides and (unless `dryRun`) stamps one file, on this thread.
StampOutcome StampOneFile(const std::string& path, TagList& tags, bool dryRun, std::string& row,
                          ReadMode mode = ReadMode::kStrict, Journal* journal = nullptr);

// Moves the descriptor `stream` read the file by into `decision` when the
// run is to change the file's time (a date to set, not set yet) and the
// stream is still open on the file the decision describes; the stream is
// then closed. The change goes through that descriptor: the file is not
// opened again.
void KeepDescriptor(FileDecision& decision, ImageStream& stream);

// What one thread of a run keeps from file to file: its TagList, its stream
// and its lookups in the cache of dates. It holds one descriptor at a time.
struct RunReading {
  TagList tags;
  ImageStream stream;
  CacheLookups lookups;
};

// How a run decides file `index` of `paths` (its text in `path`), on the
// calling thread: from `cache` when that answers for it, else read through
// the thread's stream (closed before and after) as `choice` says (the plain
// run when null), its moment (FileDecision::seenAt) taken before its status.
// A file its folder's listing gave as a regular file is opened without a
// look at its name first (PathStore::SeenAsRegularFile). With
// `keepDescriptor`, a decision to change the file keeps the descriptor it was
// read by.
FileDecision DecideRunFile(const PathStore& paths, std::size_t index, const std::string& path,
                           const DateCache* cache, RunReading& reading, ReadMode mode,
                           const DateChoice* choice, DirectoryListings* listings,
                           bool keepDescriptor);

class RunObserver {
 public:
  virtual ~RunObserver() = default;
  // Before file `index` is reported (it may have been read ahead already).
  virtual void BeforeFile(int /*index*/, const std::string& /*progressText*/) {}
  // After row `index` has been replaced.
  virtual void AfterFile(int /*index*/, const std::string& /*rowText*/, StampOutcome /*outcome*/) {}
  // Just before AfterFile for a row that says 失敗 or 不明: why.
  virtual void FileFailed(int /*index*/, const FailureReason& /*reason*/) {}
  // Just before AfterFile for another row, when a source looked in gave no
  // date for a reason worth saying (a sidecar malformed, too large or not a
  // file), whether or not a later source dated the file.
  virtual void FileNoted(int /*index*/, const FailureReason& /*reason*/) {}
  // Just before AfterFile for a dated row whose file already had the time
  // to set: nothing was written (in a dry run, nothing would be).
  virtual void FileUnchanged(int /*index*/) {}
};

// RunOptions::jobs for as many threads as suit the run (kDefaultRunJobs).
inline constexpr int kAutoRunJobs = 0;
// The threads that read files at the same time by default. Reading a cold
// library waits on the disk, not the processor, and a disk (or a network
// share) serves many requests at once far faster than one after another, so
// the number is sized for the device's queue rather than for the cores
// (docs/performance.md has the figures).
inline constexpr int kDefaultRunJobs = 32;
// More threads than this only wait on one another.
inline constexpr int kMaxRunJobs = 256;

struct RunOptions {
  bool dryRun = false;
  // Files read and decided at the same time, ahead of the file being
  // reported. 1 reads one file after another on the calling thread;
  // kAutoRunJobs takes kDefaultRunJobs. Fewer threads where the process may
  // not open enough files for them all (RLIMIT_NOFILE): every descriptor the
  // run holds at once is counted.
  int jobs = kAutoRunJobs;
  // How far the reader looks for a date (the front ends read wide unless
  // told to keep to the strict rules).
  ReadMode readMode = ReadMode::kStrict;
  // Where every change is recorded before it is made; none when null.
  Journal* journal = nullptr;
  // What earlier runs read (see DateCache), loaded for `readMode`: a file
  // unchanged since is not read again, and what this run reads is
  // remembered in it (the caller saves it). None when null.
  DateCache* cache = nullptr;
  // When set (from any thread), the run ends after the file (or group of
  // files) in hand: the rows not reached keep their path alone.
  const std::atomic<bool>* stop = nullptr;
  // Where each file's date is looked for, and how it becomes a time. Other
  // than the plain choice, each dated row gets a third column, the source's
  // name, and the cache of dates answers for this choice alone, watching
  // the folders and sidecars each answer came from too.
  DateChoice dates = {};
};

// Runs over `paths` in list order. Files are read and decided ahead on up to
// `options.jobs` threads (a bounded window of files in flight), but every
// file is stamped, counted and reported on the calling thread in list order,
// so the rows, counters, observer calls and progress texts do not depend on
// the number of jobs. When `rows` is given it is made as long as `paths` and
// row i is replaced after file i. Answers the counters. An exception thrown
// by the observer (or by reading) ends the run there, after the reading
// threads have stopped. Unless it is a dry run, the files are carried out a
// group at a time (those read ahead, or with one job those decided one after
// another), their journal lines on the disk together, before they are
// reported: when the observer
// ends the run inside a group, the rest of the group has been carried out
// too, and their rows (not reported) say so.
RunCounters RunTimestamps(const PathStore& paths, std::vector<std::string>* rows,
                          RunObserver* observer, const RunOptions& options);
// The same over paths held one std::string each (copied into a PathStore).
RunCounters RunTimestamps(const std::vector<std::string>& paths, std::vector<std::string>* rows,
                          RunObserver* observer, const RunOptions& options);
inline RunCounters RunTimestamps(const std::vector<std::string>& paths,
                                 std::vector<std::string>& rows, RunObserver* observer,
                                 const RunOptions& options = {}) {
  return RunTimestamps(paths, &rows, observer, options);
}

}  // namespace dorvane
