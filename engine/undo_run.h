// Undoing a run: every file a journal lists gets back the last-write time it
// had before the run, unless it has changed since; redoing it sets the run's
// times again on the files an undo gave back. engine/history decides which
// run a plain undo or redo takes.
#pragma once

#include <atomic>
#include <cstdint>
#include <ctime>
#include <map>
#include <utility>

#include "engine/journal.h"
#include "engine/timestamp_run.h"

namespace dorvane {

enum class UndoOutcome {
  kRestored,  // the old time is back (a redo: the run's time; in a dry run,
              // it would be)
  kAlready,   // the file had that time already: nothing written
  kReplaced,  // skipped: the name leads to another file than the run changed
  kModified,  // skipped: the file changed since the run (another last-write
              // time, or another change time: written to, or stamped again
              // by a later run); a redo: since the undo
  kFailed,    // the time could not be set (missing file, no right, a time
              // beyond the file system's range, ...)
};

struct UndoCounters {
  int restored = 0;  // files changed
  int already = 0;   // already at the time they were to get
  int skipped = 0;   // replaced or changed since
  int failed = 0;
  int damaged = 0;       // journal lines that could not be read, skipped
  bool stopped = false;  // the stop flag ended it before the last entry

  // Counts one entry's outcome.
  void Count(UndoOutcome outcome);
};

class UndoObserver {
 public:
  virtual ~UndoObserver() = default;
  // After each entry, in the order carried out.
  virtual void AfterEntry(const JournalEntry& entry, UndoOutcome outcome,
                          const TimeChange& change) = 0;
  // A line of the run's journal that could not be read (before the entries).
  virtual void SkippedLine(const DamagedLine& /*line*/) {}
};

// The change times the newest actions on a run left, by device and inode:
// what an undo or redo expects of each file instead of the run's own.
using ChangeTimes = std::map<std::pair<std::uint64_t, std::uint64_t>, timespec>;

struct UndoOptions {
  bool dryRun = false;
  // Sets the times also on files changed since (never on another file).
  bool force = false;
  // Read between groups of files (from any thread): the action ends there.
  const std::atomic<bool>* stop = nullptr;
  // Change times left by later undos and redos of the run (see ChangeTimes).
  const ChangeTimes* later = nullptr;
};

// Puts back the old time of every entry, the last written first, so that a
// file listed twice (two names of one inode) ends at its first old time.
// Each change is recorded in `journal` when there is one (an undo can itself
// be undone). A dry run only looks.
UndoCounters UndoJournal(const JournalContents& contents, const UndoOptions& options,
                         Journal* journal, UndoObserver* observer);
// Sets the run's new time again on every entry, the first written first,
// where the file still is the one the run changed and has the time it had
// before the run (as an undo left it) or already the run's time. Recorded
// and reported as UndoJournal does.
UndoCounters RedoJournal(const JournalContents& contents, const UndoOptions& options,
                         Journal* journal, UndoObserver* observer);

inline UndoCounters UndoJournal(const JournalContents& contents, bool dryRun, Journal* journal,
                                UndoObserver* observer) {
  return UndoJournal(contents, UndoOptions{.dryRun = dryRun}, journal, observer);
}
inline UndoCounters RedoJournal(const JournalContents& contents, bool dryRun, Journal* journal,
                                UndoObserver* observer) {
  return RedoJournal(contents, UndoOptions{.dryRun = dryRun}, journal, observer);
}

}  // namespace dorvane
