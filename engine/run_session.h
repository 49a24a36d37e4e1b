// One run session and one undo or redo, as both front ends carry them out:
// the lock of the journal folder, the journal with the run's options, the
// cache of dates loaded and saved, the run, the journal's end and the log.
// The window and the command line only show what these answer.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "engine/date_cache.h"
#include "engine/history.h"
#include "engine/journal.h"
#include "engine/timestamp_run.h"
#include "engine/undo_run.h"

namespace dorvane {

// Why a session or an action did not begin; nothing was changed.
struct SessionRefusal {
  enum class Kind {
    kNone,
    kLockHeld,   // another run, undo or redo holds the folder: `holder`
    kNoJournal,  // the lock or the journal cannot be made: `error`
    kNoPlan,     // an undo or redo with nothing to take: `plan`
  };
  Kind kind = Kind::kNone;
  std::string directory;  // the journal folder
  LockHolder holder;      // who holds the lock
  int error = 0;          // errno value
  PlanRefusal plan;
};

// How the folder's lock is waited for.
struct LockWaiting {
  bool wait = false;  // wait for another holder rather than stop
  // Told who holds the lock, once, before waiting for it.
  std::function<void(const LockHolder& holder)> waiting;
};

struct SessionSettings {
  std::string command = "stamp";   // "stamp" or "window", as the journal says
  std::vector<std::string> given;  // the paths and folders given
  // Keeps a journal (and holds the folder's lock) unless a dry run.
  bool keepJournal = true;
  std::string journalDirectory = DefaultJournalDirectory();
  LockWaiting lock;
  // The cache of dates (for the run's choice of sources); none when empty.
  std::string cacheDirectory = DateCache::DefaultDirectory();
  // The run log (code page 932, CR LF); none when empty.
  std::string logPath;
  // dryRun, jobs, readMode, dates and stop; the journal and the cache are
  // the session's.
  RunOptions run;
};

// What the session's end says.
struct SessionEnd {
  int journalError = 0;      // the journal could not be written: the run
                             // stopped before the file it was to change
  std::string journalPath;   // empty without a journal
  std::int64_t changed = 0;  // files whose time the run changed
  int cacheError = 0;        // the cache could not be saved (costs time only)
  std::error_code logError;
  std::string summary;  // SummaryText of the counters (the log's last line)
};

class RunSession {
 public:
  explicit RunSession(SessionSettings settings);
  ~RunSession();
  RunSession(const RunSession&) = delete;
  RunSession& operator=(const RunSession&) = delete;

  // Takes the folder's lock and starts the journal (with the run's options),
  // before anything is read; false with the reason in Refusal() when the run
  // must not begin.
  bool Begin();
  const SessionRefusal& Refusal() const { return refusal_; }

  // The run over `paths` (RunTimestamps, on any one thread) with the journal
  // and the cache of dates, loaded first and saved after, also when the run
  // throws. `rows` as RunTimestamps takes them.
  RunCounters Run(const PathStore& paths, std::vector<std::string>* rows, RunObserver* observer);
  RunCounters Run(const std::vector<std::string>& paths, std::vector<std::string>* rows,
                  RunObserver* observer) {
    return Run(PathStore(paths), rows, observer);
  }

  // Finishes the journal, writes the log of `rows` (row i of paths[i]) when
  // one is asked for, and lets the folder go.
  SessionEnd End(const PathStore& paths, const std::vector<std::string>& rows,
                 const RunCounters& counters);
  SessionEnd End(const std::vector<std::string>& paths, const std::vector<std::string>& rows,
                 const RunCounters& counters) {
    return End(PathStore(paths), rows, counters);
  }

 private:
  SessionSettings settings_;
  SessionRefusal refusal_;
  std::unique_ptr<JournalLock> lock_;
  std::unique_ptr<Journal> journal_;
  int cache_error_ = 0;
};

// Per file and in total, what an undo or redo does.
class ActionObserver : public UndoObserver {
 public:
  // After each entry: `done` of `total` entries, and the counts so far.
  virtual void Progress(std::size_t /*done*/, std::size_t /*total*/,
                        const UndoCounters& /*counters*/) {}
};

struct ActionSettings {
  RunAction wanted = RunAction::kUndo;
  std::string journal = {};  // the journal named; empty for a plain undo or redo
  std::string directory = DefaultJournalDirectory();
  bool dryRun = false;
  bool keepJournal = true;
  bool force = false;
  LockWaiting lock = {};
  // Read between groups of files (from any thread): the action ends there.
  const std::atomic<bool>* stop = nullptr;
};

// One undo or redo: the folder's lock, the history read and the plan, the
// action's own journal, the files, the journal's end.
class UndoRedoAction {
 public:
  explicit UndoRedoAction(ActionSettings settings);
  ~UndoRedoAction();
  UndoRedoAction(const UndoRedoAction&) = delete;
  UndoRedoAction& operator=(const UndoRedoAction&) = delete;

  // Takes the lock (also for a dry run: no run goes on meanwhile), reads the
  // history and plans; false with the reason in Refusal().
  bool Prepare();
  const SessionRefusal& Refusal() const { return refusal_; }
  const History& GetHistory() const { return history_; }
  const ActionPlan& Plan() const { return plan_; }

  // Starts the action's journal and carries the plan out (on any one
  // thread); false with the reason in Refusal() when the journal cannot be
  // started, and nothing is changed.
  bool CarryOut(ActionObserver* observer, UndoCounters& counters);

  // Finishes the action's journal (as stopped, without its end line, when
  // the stop flag ended it) and lets the folder go: 0 or the errno value of
  // the journal's failure. JournalPath() names it.
  int Finish();
  std::string JournalPath() const { return journal_path_; }

 private:
  ActionSettings settings_;
  SessionRefusal refusal_;
  std::unique_ptr<JournalLock> lock_;
  History history_;
  ActionPlan plan_;
  std::unique_ptr<Journal> journal_;
  std::string journal_path_;
  bool stopped_ = false;
};

}  // namespace dorvane
