// The history of the runs kept in one journal directory: which journals are
// undos and redos, which run each of them took back or put back, where every
// run stands, and which run a plain undo or redo takes. The command line's
// undo, redo and history and the window share it.
//
// Every undo and redo works from the journal of the run itself: an undo puts
// back the old time of each of its entries, a redo sets the new time again
// (engine/undo_run). So a run undone, redone and undone again always works
// from the same entries, and an undo or redo that was stopped half-way is
// finished by doing it again: a file already at the time it is to get is
// left as it is.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/journal.h"
#include "engine/undo_run.h"

namespace dorvane {

// What a journal did to the run it belongs to.
enum class JournalRole {
  kRun,   // a run of its own (stamp, window): it set the times of its entries
  kUndo,  // it put back the times a run had replaced
  kRedo,  // it set the times of an undone run again
};

// Where a run stands, by the newest undo or redo of it.
enum class RunState {
  kDone,          // never undone
  kUndone,        // the newest is an undo that finished
  kPartlyUndone,  // the newest is an undo that was stopped half-way
  kRedone,        // the newest is a redo that finished
  kPartlyRedone,  // the newest is a redo that was stopped half-way
};

struct HistoryEntry {
  std::string file;  // the journal's path
  std::string name;  // its file name without ".journal", as history lists it
  bool readable = false;
  JournalReadError error;   // why it could not be read
  JournalContents summary;  // header and count (ReadJournalSummary)
  JournalRole role = JournalRole::kRun;
  // An undo or a redo: the journal of the run it acted on (empty when it
  // names none), and its index in History::entries (-1 when that journal is
  // not in the directory or cannot be read). An undo of an undo, which
  // earlier versions wrote, counts as a redo of the first undo's run.
  std::string runFile;
  int run = -1;
  // A run: where it stands, and the index of the newest undo or redo of it
  // (-1 when there is none).
  RunState state = RunState::kDone;
  int lastAction = -1;
};

struct History {
  std::string directory;
  std::vector<HistoryEntry> entries;  // oldest first
};

// Reads the header and count of every journal in `directory` and links the
// undos and redos to their runs. A journal that cannot be read is listed with
// its message and takes no part.
History ReadHistory(const std::string& directory);

// The index in `history.entries` of the run a plain undo takes, or -1: of
// the runs not wholly undone (never undone, redone, or with an undo stopped
// half-way, which undoing again finishes), the one whose newest journal
// (its own, or that of its newest undo or redo) is the newest. Undos and
// redos are never taken themselves, so repeated undos walk back run by run.
int PlainUndoRun(const History& history);
// The index of the run a plain redo takes, or -1: of the runs whose newest
// undo or redo is an undo (finished or stopped) or a stopped redo, the one
// whose newest undo or redo is the newest.
int PlainRedoRun(const History& history);
// The index of the entry for `file` (a path, of a journal in the history's
// directory), or -1.
int FindInHistory(const History& history, const std::string& file);

enum class RunAction { kUndo, kRedo };

// One undo or redo of a run, ready to be carried out.
struct ActionPlan {
  RunAction action = RunAction::kUndo;
  std::string runFile;  // the run's journal
  JournalContents run;  // read whole
  // The journal that was named, when it was an undo or redo of the run
  // rather than the run's own, and which of the two it is.
  std::string via;
  JournalRole viaRole = JournalRole::kRun;
  RunState state = RunState::kDone;  // where the run stands now
  std::string lastAction;            // the journal of its newest undo or redo
  // The change times the run's undos and redos left on its files, oldest
  // first, the newest kept: what the action expects of each file.
  ChangeTimes later;
};

// Why an undo or a redo has nothing to take, with what the reason names;
// the front ends put it into their words.
struct PlanRefusal {
  enum class Kind {
    kNone,
    // A plain action: the journal `name` (`read.file`), newer than the run
    // it would take, cannot be read (`read`); it may be the newest run.
    kNewerUnreadable,
    kNoJournals,  // a plain action: no journal in `directory`
    kAllUndone,   // a plain undo: every run in `directory` is undone
    kNoneUndone,  // a plain redo: no run in `directory` is undone
    kUnreadable,  // the journal named, or that of its run, cannot be read (`read`)
    kNoRunNamed,  // `name` is an undo or a redo (`role`) that does not name its run
  };
  Kind kind = Kind::kNone;
  RunAction action = RunAction::kUndo;  // what was asked for
  std::string name;                     // a journal: its name or path, as above
  std::string directory;                // the history's directory
  JournalRole role = JournalRole::kRun;
  JournalReadError read;
};
// The command line's words for a refusal ("no run to undo: ...").
std::string PlanRefusalMessage(const PlanRefusal& refusal);

// Plans what "undo FILE" (`wanted` kUndo) or "redo FILE" (kRedo) does.
// Without `file`, the run PlainUndoRun or PlainRedoRun takes, unless a
// journal newer than that run's newest cannot be read: it may be a run of
// its own, and a plain action never passes over it (the refusal names it).
// A run's journal
// is undone or redone itself. The journal of an undo or a redo stands for
// its run: an undo of an undo's journal redoes the run, an undo of a redo's
// undoes it, and a redo of either redoes it. A run is planned whatever it
// stands at (undoing an undone run again gives back what is still at the
// run's times); `state` says where. False with the reason in `refusal` when
// there is no run to take, a journal cannot be read, or an undo does not
// name its run.
bool PlanAction(const History& history, RunAction wanted, const std::string& file, ActionPlan& plan,
                PlanRefusal& refusal);

// Starts the journal of a planned action in the history's directory:
// command "undo" or "redo", the run's journal as the given path and in the
// "undoes" or "redoes" line, its file made at once so that the action counts
// even when it changes nothing. Null, with the errno value in `error`, when
// it cannot be written.
std::unique_ptr<Journal> StartActionJournal(const History& history, const ActionPlan& plan,
                                            int& error);

// Carries out the plan: UndoJournal or RedoJournal on the run's entries,
// each file expected as the newest change of it left it.
UndoCounters CarryOut(const ActionPlan& plan, UndoOptions options, Journal* journal,
                      UndoObserver* observer);
inline UndoCounters CarryOut(const ActionPlan& plan, bool dryRun, Journal* journal,
                             UndoObserver* observer) {
  return CarryOut(plan, UndoOptions{.dryRun = dryRun}, journal, observer);
}

}  // namespace dorvane
