// The run journal: before a run changes a file's last-write time it writes
// down the file, its identity and the time it had, so that the run can be
// undone to the nanosecond, also after the run was killed half-way.
//
// A journal is a UTF-8 text file, one entry per line, fields separated by
// TAB, every path in the escaped form of EscapeText:
//
//   dorvane-journal 1
//   start   2026-12-15T08:56:23.123456789Z   stamp
//   given   /home/u/Pictures
//   option  shift   -01:00:00
//   set     2049   1234567   1700000000.123456789   1681550430.000000000   /home/u/Pictures/a.jpg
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
// use-offset, precise); one "set" line per file,
// written before its time changes: the device and inode numbers (decimal
// st_dev and st_ino), the old and the new last-write time as seconds since
// the epoch and nine digits of nanoseconds, and the path. "end" closes a run
// that finished, with the number of "set" lines; a journal without it
// belongs to a run that was stopped (or is still going).
#pragma once

#include <sys/stat.h>
#include <time.h>

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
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
// "use-offset", "precise", each with its value as the options spell it.
using JournalOptions = std::vector<std::pair<std::string, std::string>>;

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
  // from `before.st_mtim` to `newTime`, with one write(2), so that it
  // survives the process however it ends. Safe to call from several threads.
  // 0 or the errno value; after a failure every later call fails with the
  // same value, and the caller must leave the file alone.
  int Record(const std::string& path, const struct stat& before, const timespec& newTime);
  // The entry Record writes, appended to `lines`, for writing several
  // entries at once with WriteEntries.
  void AppendEntry(std::string& lines, const std::string& path, const struct stat& before,
                   const timespec& newTime) const;
  // Writes `count` entries made by AppendEntry with one write(2): all of
  // them precede the changes they describe. 0 or the errno value, as Record.
  int WriteEntries(std::string_view lines, std::int64_t count);
  // Creates the file with its header now rather than with the first entry,
  // so that the run is on record even when it changes nothing (an undo whose
  // files were all skipped has still undone its run). 0 or the errno value;
  // nothing once the file exists.
  int Open();
  // Writes the end line, syncs to disk and closes. 0 or the errno value of
  // the first failure (of any Record too).
  int Finish();

  // The journal's file (the name it is to have until the first entry).
  std::string Path() const;
  std::int64_t Count() const;

 private:
  Journal(std::string directory, timespec start, std::string command,
          std::vector<std::string> given, std::string workingDirectory, JournalLink link);
  int Create();                          // with mutex_ held
  int WriteLine(std::string_view line);  // with mutex_ held
  void SyncLoop();

  const std::string directory_;
  timespec start_;
  const std::string command_;
  const std::vector<std::string> given_;  // absolute
  const JournalLink link_;
  int fd_ = -1;  // until the first entry
  std::string path_;
  const std::string working_directory_;  // with a trailing "/"
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  std::int64_t count_ = 0;
  int error_ = 0;
  bool dirty_ = false;  // lines written since the last sync
  bool finished_ = false;
  std::thread syncer_;
  JournalOptions options_;  // written with the header
};

struct JournalEntry {
  std::string path;  // the exact bytes
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  timespec oldTime{};
  timespec newTime{};
};

struct JournalContents {
  timespec start{};
  std::string command;
  JournalLink link;        // the "undoes" or "redoes" line, when there is one
  JournalOptions options;  // the "option" lines
  std::vector<std::string> given;
  std::vector<JournalEntry> entries;  // in the order written
  bool finished = false;              // an end line was found
  std::int64_t count = 0;             // "set" lines (from the end line when
                                      // only the summary was read)
};

// Reads a whole journal. False with a message naming the first line that is
// not well formed; a last line without its line end (the run was killed
// while writing it) is ignored, as it never preceded a change.
bool ReadJournal(const std::string& file, JournalContents& out, std::string& message);
// Reads the header and the count only, from the end line when there is one,
// without keeping the entries.
bool ReadJournalSummary(const std::string& file, JournalContents& out, std::string& message);
// The journal files in `directory`, oldest first (their names sort by time).
std::vector<std::string> ListJournals(const std::string& directory);

// "2026-12-15T08:56:23.123456789Z"
std::string FormatUtcTime(const timespec& time);
// "1700000000.123456789"
std::string FormatFileTime(const timespec& time);

}  // namespace dorvane
