#include "engine/undo_run.h"

#include <algorithm>
#include <vector>

namespace dorvane {

namespace {

// Entries carried out together: their lines share one sync of the undo's
// journal.
constexpr std::size_t kGroup = 32;

UndoOutcome OutcomeOf(const TimeChange& change) {
  if (change.replaced) return UndoOutcome::kReplaced;
  if (change.modified) return UndoOutcome::kModified;
  if (change.error != 0) return UndoOutcome::kFailed;
  if (change.unchanged) return UndoOutcome::kAlready;
  return UndoOutcome::kRestored;
}

// What each entry's file is expected to be before the action: the time
// `from` gives and the change time the newest change of it left: a later
// undo's or redo's, else (for an undo) the run's own.
FileExpectation ExpectationOf(const JournalEntry& entry, const timespec& from, bool undo,
                              const UndoOptions& options) {
  FileExpectation expected{entry.device,          entry.inode,      from,
                           undo && entry.changed, entry.changeTime, options.force};
  if (options.later != nullptr) {
    if (const auto found = options.later->find({entry.device, entry.inode});
        found != options.later->end()) {
      expected.changeKnown = true;
      expected.change = found->second;
    }
  }
  return expected;
}

// Sets on each entry (in `order`) the time `to` gives where it still has
// the time `from` gives (or already `to`), a group at a time, and counts and
// reports what happened.
template <typename From, typename To>
UndoCounters PutBack(const JournalContents& contents, const std::vector<std::size_t>& order,
                     bool undo, From from, To to, const UndoOptions& options, Journal* journal,
                     UndoObserver* observer) {
  UndoCounters counters;
  counters.damaged = static_cast<int>(contents.damaged.size());
  if (observer != nullptr) {
    for (const DamagedLine& line : contents.damaged) observer->SkippedLine(line);
  }
  std::vector<FileExpectation> expected;
  std::vector<TimeChangeRequest> requests;
  for (std::size_t first = 0; first < order.size(); first += kGroup) {
    if (options.stop != nullptr && options.stop->load(std::memory_order_relaxed)) {
      counters.stopped = true;
      break;
    }
    const std::size_t n = std::min(kGroup, order.size() - first);
    expected.clear();
    requests.clear();
    for (std::size_t k = 0; k < n; ++k) {
      const JournalEntry& entry = contents.entries[order[first + k]];
      expected.push_back(ExpectationOf(entry, from(entry), undo, options));
    }
    for (std::size_t k = 0; k < n; ++k) {
      const JournalEntry& entry = contents.entries[order[first + k]];
      requests.push_back(
          TimeChangeRequest{&entry.path, to(entry), &expected[k], nullptr, nullptr, {}});
    }
    if (options.dryRun) {
      for (TimeChangeRequest& request : requests) {
        request.result = CheckLastWriteTimeChange(*request.path, request.newTime, request.expected);
      }
    } else {
      ChangeLastWriteTimes(requests, journal);
    }
    for (std::size_t k = 0; k < n; ++k) {
      const UndoOutcome outcome = OutcomeOf(requests[k].result);
      counters.Count(outcome);
      if (observer != nullptr) {
        observer->AfterEntry(contents.entries[order[first + k]], outcome, requests[k].result);
      }
    }
    // A journal that cannot be written stops the action: every later file
    // would be left alone for the same reason.
    if (journal != nullptr && journal->Error() != 0) break;
  }
  return counters;
}

}  // namespace

UndoCounters UndoJournal(const JournalContents& contents, const UndoOptions& options,
                         Journal* journal, UndoObserver* observer) {
  std::vector<std::size_t> order(contents.entries.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = order.size() - 1 - i;
  return PutBack(
      contents, order, true, [](const JournalEntry& entry) { return entry.newTime; },
      [](const JournalEntry& entry) { return entry.oldTime; }, options, journal, observer);
}

UndoCounters RedoJournal(const JournalContents& contents, const UndoOptions& options,
                         Journal* journal, UndoObserver* observer) {
  std::vector<std::size_t> order(contents.entries.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  return PutBack(
      contents, order, false, [](const JournalEntry& entry) { return entry.oldTime; },
      [](const JournalEntry& entry) { return entry.newTime; }, options, journal, observer);
}

void UndoCounters::Count(UndoOutcome outcome) {
  switch (outcome) {
    case UndoOutcome::kRestored:
      ++restored;
      break;
    case UndoOutcome::kAlready:
      ++already;
      break;
    case UndoOutcome::kReplaced:
    case UndoOutcome::kModified:
      ++skipped;
      break;
    case UndoOutcome::kFailed:
      ++failed;
      break;
  }
}

}  // namespace dorvane
