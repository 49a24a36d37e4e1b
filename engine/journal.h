// The run journal: before a run changes a file's last-write time it writes
// down the file, its identity and the time it had, so that the run can be
// undone to the nanosecond, also after the run was killed half-way.
//
// A journal is a UTF-8 text file, one entry per line, fields separated by
// TAB, every path in the escaped form of EscapeText:
//
//   dorvane-journal 2
//   start   2026-12-15T08:56:23.123456789Z   stamp
//   given   /home/u/Pictures
//   option  shift   -01:00:00
//   set     2049   1234567   1700000000.123456789   1681550430.000000000   /home/u/Pictures/a.jpg
//   changed 2049   1234567   1765961783.512034001
//   end     2026-12-15T08:56:25.000000000Z   1
//
// "start" holds the run's start time (UTC) and what ran it ("stamp",
// "window", "undo", "redo"). An undo has an "undoes" line after it, a redo a
// "redoes" line, naming the journal of the run it took back or put back: its
// file name when it lies in the same directory, else its absolute path
// (journals written before these lines existed have neither; an undo's
// "given" line then holds the path of the journal it undid). One "given"
// line per path or folder the run was given; an "option" line for each way
// the run chose its dates other than the plain one (sources, shift,
// use-offset, precise).
//
// One "set" line per file, on the disk (fdatasync) before its time changes:
// the device and inode numbers (decimal st_dev and st_ino), the old and the
// new last-write time as seconds since the epoch and nine digits of
// nanoseconds, and the path. Right after the change a "changed" line gives
// the file's change time (st_ctim) as the change left it, so that an undo
// can tell a file nobody touched since from one edited or stamped again
// with the same time; a "set" line without it is a file the run left alone
// at the last check (or, in a journal without an end line, one whose change
// the end of the process may have cut off). "end" closes a run that
// finished, with the number of files changed; a journal without it belongs
// to a run that was stopped (or is still going). Version 1 journals have no
// "changed" lines: each "set" line counts as a change.
//
// The journal folder holds a lock (JournalLock, on ".lock"): every run, undo
// and redo that writes a journal holds it from before it decides anything
// until its journal is finished, so they never overlap.
#pragma once

#include <sys/stat.h>
#include <time.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dorvane {

// $XDG_STATE_HOME/dorvane/journal (by default ~/.local/state/dorvane/journal);
// empty when there is no home directory.
std::string DefaultJournalDirectory();

// What the journal of an undo or a redo names: the run it acted on.
struct JournalLink {
  enum class Kind {
    kNone,    // a run of its own (or a journal older than these lines)
    kUndoes,  // an undo of the run
    kRedoes,  // a redo of the run, after an undo
  };
  Kind kind = Kind::kNone;
  // The run's journal, as written: a file name ("20261215T085623.123456789Z.journal")
  // for a journal in the same directory, else an absolute path.
  std::string journal;
  bool operator==(const JournalLink&) const = default;
};

// How a run chose its dates, when not as the plain run: "sources", "shift",
// "use-offset", "precise", "camera", each with its value as the options
// spell it.
using JournalOptions = std::vector<std::pair<std::string, std::string>>;

// Test points of a journal's run: tests step in there to edit a file while
// its line goes to the disk, or to cut the power.
class JournalSeam {
 public:
  virtual ~JournalSeam() = default;
  // After a group's lines are on the disk, before any of its files changes.
  virtual void EntriesSynced() {}
  // Before and after change number `change` (counted from 0 over the run).
  virtual void BeforeChange(std::int64_t /*change*/) {}
  virtual void AfterChange(std::int64_t /*change*/) {}
};

class Journal {
 public:
  // Starts the journal of a run in `directory` (made with its parents when
  // missing), named by the current time. The file is created, with its
  // header, by the first entry: a run that changes nothing leaves none.
  // Null, with the errno value in `error`, when the directory cannot be
  // made or written to. `link` is written after the start line when it
  // names a run.
  static std::unique_ptr<Journal> Start(const std::string& directory, std::string_view command,
                                        const std::vector<std::string>& given, int& error,
                                        const JournalLink& link = {});
  ~Journal();
  Journal(const Journal&) = delete;
  // Options of the run written into the header (one "option" line each):
  // before the first entry only.
  void SetOptions(JournalOptions options);
  Journal& operator=(const Journal&) = delete;

  // Paths are written as absolute paths (a relative one is taken from the
  // working directory at Start), so that an undo finds them from anywhere.
  //
  // Writes the entry of one file whose last-write time is about to change
  // from `before.st_mtim` to `newTime` and waits until it is on the disk.
  // Safe to call from several threads. 0 or the errno value; after a failure
  // every later call fails with the same value, and the caller must leave
  // the file alone.
  int Record(const std::string& path, const struct stat& before, const timespec& newTime);
  // The entry Record writes, appended to `lines`, for writing several
  // entries at once with WriteEntries.
  void AppendEntry(std::string& lines, const std::string& path, const struct stat& before,
                   const timespec& newTime) const;
  // Writes `count` entries made by AppendEntry with one write(2) and waits
  // until they are on the disk (fdatasync, the file and, when the write
  // created it, the folder): all of them precede the changes they describe.
  // 0 or the errno value, as Record.
  int WriteEntries(std::string_view lines, std::int64_t count);
  // The "changed" line of a file whose time has just changed, `after` its
  // status taken right after the change.
  static void AppendChange(std::string& lines, const struct stat& after);
  // Writes `count` lines made by AppendChange; they reach the disk with the
  // next entries or the end. 0 or the errno value, as Record.
  int WriteChanges(std::string_view lines, std::int64_t count);
  // Creates the file with its header now rather than with the first entry,
  // so that the run is on record even when it changes nothing (an undo whose
  // files were all skipped has still undone its run). 0 or the errno value;
  // nothing once the file exists.
  int Open();
  // Writes the end line, syncs to disk and closes. 0 or the errno value of
  // the first failure (of any Record too). Without `complete` (the run or
  // action was stopped half-way) the end line is left out, so that the
  // journal reads as stopped.
  int Finish(bool complete = true);
  // The errno value of the first failure so far, or 0.
  int Error() const;

  // The journal's file (the name it is to have until the first entry).
  std::string Path() const;
  // Files changed ("changed" lines written).
  std::int64_t Count() const;

  // For tests: where the run calls out (see JournalSeam), and a power cut:
  // every byte not yet on the disk is dropped and nothing more is written.
  void SetSeamForTesting(JournalSeam* seam) { seam_ = seam; }
  JournalSeam* Seam() const { return seam_; }
  // The number the next change of the run gets (for JournalSeam).
  std::int64_t NextChange() { return changes_.fetch_add(1, std::memory_order_relaxed); }
  void CutPowerForTesting();

 private:
  Journal(std::string directory, timespec start, std::string command,
          std::vector<std::string> given, std::string workingDirectory, JournalLink link);
  int Create();                          // with mutex_ held
  int WriteLine(std::string_view line);  // with mutex_ held
  int Sync();                            // with mutex_ held

  const std::string directory_;
  timespec start_;
  const std::string command_;
  const std::vector<std::string> given_;  // absolute
  const JournalLink link_;
  int fd_ = -1;  // until the first entry
  std::string path_;
  const std::string working_directory_;  // with a trailing "/"
  mutable std::mutex mutex_;
  std::int64_t count_ = 0;    // "changed" lines
  std::int64_t written_ = 0;  // bytes written
  std::int64_t synced_ = 0;   // bytes on the disk
  bool directory_synced_ = true;
  int error_ = 0;
  bool finished_ = false;
  JournalOptions options_;  // written with the header
  JournalSeam* seam_ = nullptr;
  std::atomic<std::int64_t> changes_{0};
};

// Who holds a journal folder's lock, as its lock file says.
struct LockHolder {
  bool known = false;   // the file named a holder
  std::string process;  // its process id
  std::string what;     // "stamp", "window", "undo", "redo"
  std::string since;    // UTC, as FormatUtcTime writes it
};
// The command line's words: "process 1234 (stamp, since
// 2026-12-17T13:00:00.000000000Z)", or "another process".
std::string LockHolderText(const LockHolder& holder);

// The lock of a journal folder: one run, undo or redo at a time. A flock(2)
// on the folder's ".lock" file, which also says who holds it (process id,
// what, since when), so that a second one can name it. The lock ends with
// the process however it ends.
class JournalLock {
 public:
  // Takes the lock of `directory` (made when missing) for `what` ("stamp",
  // "window", "undo", "redo"). When another holds it: with `wait`, calls
  // `waiting` with who holds it and waits for it; without, answers null with
  // who holds it in `holder` and EWOULDBLOCK in `error`. Null with the errno
  // value in `error` when the lock file cannot be made.
  static std::unique_ptr<JournalLock> Take(
      const std::string& directory, std::string_view what, bool wait, LockHolder& holder,
      int& error, const std::function<void(const LockHolder&)>& waiting = {});
  ~JournalLock();
  JournalLock(const JournalLock&) = delete;
  JournalLock& operator=(const JournalLock&) = delete;

 private:
  explicit JournalLock(int fd) : fd_(fd) {}
  int fd_;
};

// The message for a lock another holds: "the journal folder DIR is in use by
// HOLDER".
std::string LockHeldMessage(const std::string& directory, const LockHolder& holder);

struct JournalEntry {
  std::string path;  // the exact bytes
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  timespec oldTime{};
  timespec newTime{};
  // The change time the change left (a "changed" line), when known.
  bool changed = false;
  timespec changeTime{};
  std::int64_t line = 0;  // its line number in the journal
};

// A line that could not be read: skipped, and said.
struct DamagedLine {
  std::int64_t number = 0;
  std::string message;
};

struct JournalContents {
  timespec start{};
  std::string command;
  JournalLink link;        // the "undoes" or "redoes" line, when there is one
  JournalOptions options;  // the "option" lines
  std::vector<std::string> given;
  std::vector<JournalEntry> entries;  // in the order written
  bool finished = false;              // an end line was found
  int version = 0;                    // of the first line
  std::int64_t count = 0;             // files changed: "changed" lines (in a
                                      // version 1 journal, "set" lines)
  std::int64_t lines = 0;             // "set" lines
  std::vector<DamagedLine> damaged;   // lines skipped, in order
};

// Why a journal could not be read; the front ends put it into their words.
struct JournalReadError {
  enum class Kind {
    kNone,
    kCannotOpen,  // the file cannot be opened
    kNotJournal,  // its first line is not a journal's
    kCannotRead,  // reading it failed half-way
  };
  Kind kind = Kind::kNone;
  std::string file;
  bool operator==(const JournalReadError&) const = default;
};
// The command line's words: "cannot open 'FILE'", "'FILE' is not a journal",
// "cannot read 'FILE'".
std::string JournalReadMessage(const JournalReadError& error);

// Reads a whole journal. A line that is not well formed is skipped and
// listed in `damaged` with its number; a last line without its line end (the
// run was killed while writing it) is ignored, as it never preceded a
// change. False with the reason in `error` when the file cannot be read or
// is not a journal.
bool ReadJournal(const std::string& file, JournalContents& out, JournalReadError& error);
// The same without keeping the entries.
bool ReadJournalSummary(const std::string& file, JournalContents& out, JournalReadError& error);
// Both with the reason in the command line's words.
bool ReadJournal(const std::string& file, JournalContents& out, std::string& message);
bool ReadJournalSummary(const std::string& file, JournalContents& out, std::string& message);
// The journal files in `directory`, oldest first (their names sort by time).
std::vector<std::string> ListJournals(const std::string& directory);

// "2026-12-15T08:56:23.123456789Z"
std::string FormatUtcTime(const timespec& time);
// "1700000000.123456789"
std::string FormatFileTime(const timespec& time);

}  // namespace dorvane
