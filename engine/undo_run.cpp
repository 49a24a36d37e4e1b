#include "engine/undo_run.h"

namespace dorvane {

namespace {

// Sets `to` on the entry's file where it still has `from` (or already `to`),
// and counts and reports what happened.
void PutBack(const JournalEntry& entry, const timespec& from, const timespec& to, bool dryRun,
             Journal* journal, UndoObserver* observer, UndoCounters& counters) {
  const FileExpectation expected{entry.device, entry.inode, from};
  const TimeChange change = dryRun ? CheckLastWriteTimeChange(entry.path, to, &expected)
                                   : ChangeLastWriteTime(entry.path, to, journal, &expected);
  UndoOutcome outcome = UndoOutcome::kRestored;
  if (change.replaced) {
    outcome = UndoOutcome::kReplaced;
    ++counters.skipped;
  } else if (change.modified) {
    outcome = UndoOutcome::kModified;
    ++counters.skipped;
  } else if (change.error != 0) {
    outcome = UndoOutcome::kFailed;
    ++counters.failed;
  } else {
    ++counters.restored;
  }
  if (observer != nullptr) observer->AfterEntry(entry, outcome, change);
}

}  // namespace

UndoCounters UndoJournal(const JournalContents& contents, bool dryRun, Journal* journal,
                         UndoObserver* observer) {
  UndoCounters counters;
  for (auto it = contents.entries.rbegin(); it != contents.entries.rend(); ++it) {
    PutBack(*it, it->newTime, it->oldTime, dryRun, journal, observer, counters);
  }
  return counters;
}

UndoCounters RedoJournal(const JournalContents& contents, bool dryRun, Journal* journal,
                         UndoObserver* observer) {
  UndoCounters counters;
  for (const JournalEntry& entry : contents.entries) {
    PutBack(entry, entry.oldTime, entry.newTime, dryRun, journal, observer, counters);
  }
  return counters;
}

}  // namespace dorvane
