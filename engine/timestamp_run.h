// The timestamp run: read each file's shooting date and make it the file's
// last-write time. No widgets: the window and the command line both drive it.
#pragma once

#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "engine/failure_reason.h"
#include "metadata/reader.h"
#include "metadata/tag_list.h"

namespace dorvane {

struct ShootingTime {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// Reads the fixed form "YYYY/MM/DD HH:MM:SS". False unless it is a valid
// calendar date with a valid time of day.
bool ParseShootingTime(std::string_view text, ShootingTime& out);
// The MS-DOS packed date-time (two-second resolution); 0 for a year outside
// 1980..2107.
std::uint32_t PackDosDateTime(const ShootingTime& time);
ShootingTime UnpackDosDateTime(std::uint32_t packed);
// Whether this process may set the last-write time of the file `st`
// describes, as far as its status tells: 0, or the errno value the run would
// meet. Setting an explicit time needs the file's owner as the effective user
// or the capability that overrides ownership (CAP_FOWNER); a file without any
// write permission bit is read-only, also for root (EACCES); only regular
// files are stamped (EISDIR for a directory, EINVAL for anything else). The
// run and the dry run both decide with it.
int CheckStampable(const struct stat& st);
// The same for a process whose effective user is `effectiveUser`.
int CheckStampable(const struct stat& st, uid_t effectiveUser);
// The dry run's whole test for `path`: CheckStampable on its status, then
// write access for the effective ids (which also refuses a read-only file
// system), all without opening the file for writing. 0 or an errno value.
int CheckStampable(const std::string& path);
class Journal;

// The file an undo may change: the same device and inode, still with the
// last-write time the run set.
struct FileExpectation {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  timespec lastWrite{};
};

struct TimeChange {
  int error = 0;          // errno value; 0 when changed or refused below
  bool replaced = false;  // the name leads to another file than expected
  bool modified = false;  // the file's time is no longer the expected one
  timespec found{};       // the last-write time the file had (when looked at)
};

// The one place where a run changes a file: opens the existing file for
// writing (never truncating it; only to prove the right to change it),
// checks it against `expected` when given, records the change in `journal`
// when given (with the identity and time of the file actually opened), then
// sets only its last-write time to `newTime` (the access time is left alone)
// and closes it. A file without any write permission bit fails with EACCES
// even for root. A file that is not the expected one (another inode, or a
// time that is neither the expected one nor already `newTime`) is left
// alone, with `replaced` or `modified` set and no error; so is a file whose
// journal entry cannot be written, with that error. `known` is the file as
// it was just read, when there is one: it spares asking for its mode again.
TimeChange ChangeLastWriteTime(const std::string& path, const timespec& newTime, Journal* journal,
                               const FileExpectation* expected = nullptr,
                               const struct stat* known = nullptr);
// What ChangeLastWriteTime would answer, found without opening the file for
// writing and without changing anything.
TimeChange CheckLastWriteTimeChange(const std::string& path, const timespec& newTime,
                                    const FileExpectation* expected = nullptr);

// Sets the file's last-write time to the packed local time through
// ChangeLastWriteTime, recording the change in `journal` when given. 0 on
// success, else an errno value; a packed value of 0 fails with EINVAL.
int SetFileLastWriteTime(const std::string& path, std::uint32_t packed, Journal* journal = nullptr);

enum class StampOutcome { kNotRead, kUnknown, kFailed, kSet };

struct RunCounters {
  int successes = 0;
  int failures = 0;
  int unknowns = 0;
  bool operator==(const RunCounters&) const = default;
};

// "処理中... 4  失敗=1  不明=2"
std::string ProgressText(int index, const RunCounters& counters);
// "3ファイルのタイムスタンプを設定しました  失敗=1"
std::string SummaryText(const RunCounters& counters);

inline constexpr time_t kNoTime = -1;

// What reading one file decided, before anything about the file is changed.
struct FileDecision {
  // kNotRead and kUnknown are final; kSet means "to be set", which stamping the
  // file may still turn into kFailed.
  StampOutcome outcome = StampOutcome::kNotRead;
  std::string date;  // the 19-character date text as read, for kSet
  // The modification time to set, from the packed date (two-second
  // resolution) in the local time of that date; kNoTime for a year outside
  // 1980..2107 or a time the system cannot represent.
  time_t when = kNoTime;
  // The modification time already equals the time the run would set, so
  // there is nothing to write.
  bool alreadySet = false;
  // The file as the read found it (fstat of the open file), for Set.
  struct stat status {};
  // The answer follows from the file's bytes alone: the file was opened and
  // read without the system refusing anything (a date, an impossible date,
  // none, or a file the reader rejects). Only such an answer is cached.
  bool conclusive = false;
  // The answer was taken from the cache, for a file unchanged since.
  bool cached = false;
};

// Reads `path` and decides what the run does with it. Only reads: it may run
// on any thread, each with a TagList of its own.
FileDecision DecideFile(const std::string& path, TagList& tags, ReadMode mode = ReadMode::kStrict);
// The same, reading from `opened` when it is already open on the file.
FileDecision DecideFile(const std::string& path, ImageStream& opened, TagList& tags, ReadMode mode);

class DateCache;
// The decision for `path` from what `cache` remembers of it, when the file is
// unchanged since (see DateCache); false when it has to be read.
bool DecideFromCache(const std::string& path, const DateCache& cache, FileDecision& decision);

// Carries out a decision: the one place where a run changes a file. A file
// whose time is already right is neither opened for writing nor touched, and
// counts as set; a dry run only checks that the time could be set. A change
// is recorded in `journal` first when there is one. `row` becomes the row
// text: the path, and for set/failed/unknown files a TAB and the result.
StampOutcome ApplyDecision(const std::string& path, const FileDecision& decision, bool dryRun,
                           std::string& row, Journal* journal = nullptr);

// Reads, decides and (unless `dryRun`) stamps one file, on this thread.
StampOutcome StampOneFile(const std::string& path, TagList& tags, bool dryRun, std::string& row,
                          ReadMode mode = ReadMode::kStrict, Journal* journal = nullptr);

class RunObserver {
 public:
  virtual ~RunObserver() = default;
  // Before file `index` is reported (it may have been read ahead already).
  virtual void BeforeFile(int /*index*/, const std::string& /*progressText*/) {}
  // After row `index` has been replaced.
  virtual void AfterFile(int /*index*/, const std::string& /*rowText*/, StampOutcome /*outcome*/) {}
  // Just before AfterFile for a row that says 失敗 or 不明: why.
  virtual void FileFailed(int /*index*/, const FailureReason& /*reason*/) {}
};

// RunOptions::jobs for as many threads as suit this system (DefaultRunJobs).
inline constexpr int kAutoRunJobs = 0;
// The threads that read files at the same time by default. Reading a cold
// library waits on the disk, not the processor, and a disk (or a network
// share) serves many requests at once far faster than one after another, so
// the number is sized for the device's queue rather than for the cores.
// Where each thread opens and reads a batch of 16 files with one request to
// the kernel (io_uring, with `batchOpen`), 8 threads keep 128 reads in
// flight: on a cold tree of 20,000 small JPEGs 8, 16 and 32 threads took the
// same time, and with a warm cache 8 were 12 to 16 % faster than 32, which
// only cost starting and switching. Where each thread reads one file at a
// time, 32 threads came within the pace of a bare parallel loop on a cold
// tree, where 16 stayed a fifth behind it.
int DefaultRunJobs(bool batchOpen = true);
// More threads than this only wait on one another.
inline constexpr int kMaxRunJobs = 256;

struct RunOptions {
  bool dryRun = false;
  // Files read and decided at the same time, ahead of the file being
  // reported. 1 reads one file after another on the calling thread;
  // kAutoRunJobs takes DefaultRunJobs(batchOpen).
  int jobs = kAutoRunJobs;
  // How far the reader looks for a date (the front ends read wide unless
  // told to keep to the strict rules).
  ReadMode readMode = ReadMode::kStrict;
  // Where every change is recorded before it is made; none when null.
  Journal* journal = nullptr;
  // With more than one job, the files read ahead are opened and their first
  // blocks read a batch at a time, where the system allows it (io_uring);
  // the results are the same either way.
  bool batchOpen = true;
  // What earlier runs read (see DateCache), loaded for `readMode`: a file
  // unchanged since is not read again, and what this run reads is
  // remembered in it (the caller saves it). None when null.
  DateCache* cache = nullptr;
  // When set (from any thread), the run ends after the file (or group of
  // files) in hand: the rows not reached keep their path alone.
  const std::atomic<bool>* stop = nullptr;
};

// Runs over `paths` in list order. Files are read and decided ahead on up to
// `options.jobs` threads (a bounded window of files in flight), but every
// file is stamped, counted and reported on the calling thread in list order,
// so the rows, counters, observer calls and progress texts do not depend on
// the number of jobs. When `rows` is given it is made as long as `paths` and
// row i is replaced after file i. Answers the counters. An exception thrown
// by the observer (or by reading) ends the run there, after the reading
// threads have stopped. Unless it is a dry run, the files read ahead are
// carried out a group at a time, before they are reported: when the observer
// ends the run inside a group, the rest of the group has been carried out
// too, and their rows (not reported) say so.
RunCounters RunTimestamps(const std::vector<std::string>& paths, std::vector<std::string>* rows,
                          RunObserver* observer, const RunOptions& options);
inline RunCounters RunTimestamps(const std::vector<std::string>& paths,
                                 std::vector<std::string>& rows, RunObserver* observer,
                                 const RunOptions& options = {}) {
  return RunTimestamps(paths, &rows, observer, options);
}

// A row as printed or logged: the path in the escaped form of EscapeText, so
// that a name holding a TAB, a line break or bytes that are not UTF-8 still
// makes one line whose path and result columns stay apart, then the result
// part of `row` unchanged. `row` is `path`, optionally followed by a TAB and
// the result.
std::string PrintableRow(std::string_view path, std::string_view row);

// Writes the rows (as PrintableRow gives them, row i belonging to paths[i]),
// an empty line and the summary, each line ended by CR LF, in code page 932,
// replacing any earlier file. Answers the system's reason when the file cannot
// be created or written, an empty error_code otherwise.
std::error_code WriteRunLog(const std::string& logPath, const std::vector<std::string>& paths,
                            const std::vector<std::string>& rows, const std::string& summary);

}  // namespace dorvane
