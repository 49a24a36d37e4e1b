#include "engine/undo_run.h"

namespace dorvane {

UndoCounters UndoJournal(const JournalContents& contents, bool dryRun, Journal* journal,
                         UndoObserver* observer) {
  UndoCounters counters;
  for (auto it = contents.entries.rbegin(); it != contents.entries.rend(); ++it) {
    const JournalEntry& entry = *it;
    const FileExpectation expected{entry.device, entry.inode, entry.newTime};
    const TimeChange change =
        dryRun ? CheckLastWriteTimeChange(entry.path, entry.oldTime, &expected)
               : ChangeLastWriteTime(entry.path, entry.oldTime, journal, &expected);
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
  return counters;
}

}  // namespace dorvane
