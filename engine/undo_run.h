// Undoing a run: every file a journal lists gets back the last-write time it
// had before the run, unless it has changed since; redoing it sets the run's
// times again on the files an undo gave back. engine/history decides which
// run a plain undo or redo takes.
#pragma once

#include <cstdint>
#include <ctime>

#include "engine/journal.h"
#include "engine/timestamp_run.h"

namespace dorvane {

enum class UndoOutcome {
  kRestored,  // the old time is back (a redo: the run's time; in a dry run,
              // it would be)
  kReplaced,  // skipped: the name leads to another file than the run changed
  kModified,  // skipped: the file's time is no longer the one the run set
              // (a redo: the one it had before the run)
  kFailed,    // the time could not be set (missing file, no right, ...)
};

struct UndoCounters {
  int restored = 0;
  int skipped = 0;
  int failed = 0;
};

class UndoObserver {
 public:
  virtual ~UndoObserver() = default;
  virtual void AfterEntry(const JournalEntry& entry, UndoOutcome outcome,
                          const TimeChange& change) = 0;
};

// Puts back the old time of every entry, the last written first, so that a
// file listed twice (two names of one inode) ends at its first old time.
// Each change is recorded in `journal` when there is one (an undo can itself
// be undone). A dry run only looks.
UndoCounters UndoJournal(const JournalContents& contents, bool dryRun, Journal* journal,
                         UndoObserver* observer);
// Sets the run's new time again on every entry, the first written first,
// where the file still is the one the run changed and has the time it had
// before the run (as an undo left it) or already the run's time. Recorded
// and reported as UndoJournal does.
UndoCounters RedoJournal(const JournalContents& contents, bool dryRun, Journal* journal,
                         UndoObserver* observer);

}  // namespace dorvane
