#include "engine/run_session.h"

#include <cerrno>
#include <exception>
#include <utility>

namespace dorvane {

namespace {

// Takes the lock of `directory` for `what`, or fills `refusal`.
std::unique_ptr<JournalLock> Lock(const std::string& directory, std::string_view what,
                                  const LockWaiting& waiting, SessionRefusal& refusal) {
  refusal = SessionRefusal{};
  refusal.directory = directory;
  if (directory.empty()) {
    // No home directory to keep journals in.
    refusal.kind = SessionRefusal::Kind::kNoJournal;
    refusal.error = ENOENT;
    return nullptr;
  }
  LockHolder holder;
  int error = 0;
  std::unique_ptr<JournalLock> lock =
      JournalLock::Take(directory, what, waiting.wait, holder, error, waiting.waiting);
  if (lock == nullptr) {
    refusal.kind =
        error == EWOULDBLOCK ? SessionRefusal::Kind::kLockHeld : SessionRefusal::Kind::kNoJournal;
    refusal.holder = std::move(holder);
    refusal.error = error;
  }
  return lock;
}

// Counts an entry's outcome into the progress an ActionObserver is told.
class ProgressCounter : public UndoObserver {
 public:
  ProgressCounter(ActionObserver* observer, std::size_t total)
      : observer_(observer), total_(total) {}
  void AfterEntry(const JournalEntry& entry, UndoOutcome outcome,
                  const TimeChange& change) override {
    counters_.Count(outcome);
    if (observer_ == nullptr) return;
    observer_->AfterEntry(entry, outcome, change);
    observer_->Progress(++done_, total_, counters_);
  }
  void SkippedLine(const DamagedLine& line) override {
    ++counters_.damaged;
    if (observer_ != nullptr) observer_->SkippedLine(line);
  }

 private:
  ActionObserver* observer_;
  std::size_t total_;
  std::size_t done_ = 0;
  UndoCounters counters_;
};

}  // namespace

RunSession::RunSession(SessionSettings settings) : settings_(std::move(settings)) {}

RunSession::~RunSession() = default;

bool RunSession::Begin() {
  if (settings_.run.dryRun || !settings_.keepJournal) return true;
  // No undo or redo, and no other run, while this one goes; the journal is
  // started before any file is read, so a run that could not be undone
  // does not begin.
  lock_ = Lock(settings_.journalDirectory, settings_.command, settings_.lock, refusal_);
  if (lock_ == nullptr) return false;
  int error = 0;
  journal_ = Journal::Start(settings_.journalDirectory, settings_.command, settings_.given, error);
  if (journal_ == nullptr) {
    refusal_.kind = SessionRefusal::Kind::kNoJournal;
    refusal_.error = error;
    lock_.reset();
    return false;
  }
  journal_->SetOptions(JournalOptionsOf(settings_.run.dates));
  return true;
}

RunCounters RunSession::Run(const PathStore& paths, std::vector<std::string>* rows,
                            RunObserver* observer) {
  RunOptions options = settings_.run;
  options.journal = journal_.get();
  // What earlier runs read; a cache that cannot be read is an empty one. It
  // answers for the run's choice of sources and options alone.
  std::optional<DateCache> cache;
  if (!settings_.cacheDirectory.empty()) {
    cache.emplace(DateCache::FileIn(settings_.cacheDirectory, options.readMode), options.readMode);
    cache->Load();
    options.cache = &*cache;
  }
  RunCounters counters;
  try {
    counters = RunTimestamps(paths, rows, observer, options);
  } catch (...) {
    // What was read is kept all the same.
    if (cache) cache->Save();
    throw;
  }
  // A cache that cannot be written costs the next run its time, nothing else.
  if (cache) cache_error_ = cache->Save();
  return counters;
}

SessionEnd RunSession::End(const PathStore& paths, const std::vector<std::string>& rows,
                           const RunCounters& counters) {
  SessionEnd end;
  end.cacheError = cache_error_;
  if (journal_ != nullptr) {
    end.journalError = journal_->Finish();
    end.journalPath = journal_->Path();
    end.changed = journal_->Count();
  }
  lock_.reset();
  end.summary = SummaryText(counters);
  if (!settings_.logPath.empty()) {
    end.logError = WriteRunLog(settings_.logPath, paths, rows, end.summary);
  }
  return end;
}

UndoRedoAction::UndoRedoAction(ActionSettings settings) : settings_(std::move(settings)) {}

UndoRedoAction::~UndoRedoAction() { Finish(); }

bool UndoRedoAction::Prepare() {
  const bool undo = settings_.wanted == RunAction::kUndo;
  // One run, undo or redo at a time, from before the history is read until
  // the action's journal is finished.
  if (!settings_.directory.empty()) {
    lock_ = Lock(settings_.directory, undo ? "undo" : "redo", settings_.lock, refusal_);
    if (lock_ == nullptr) return false;
  }
  history_ = ReadHistory(settings_.directory);
  if (!PlanAction(history_, settings_.wanted, settings_.journal, plan_, refusal_.plan)) {
    refusal_.kind = SessionRefusal::Kind::kNoPlan;
    lock_.reset();
    return false;
  }
  return true;
}

bool UndoRedoAction::CarryOut(ActionObserver* observer, UndoCounters& counters) {
  if (!settings_.dryRun && settings_.keepJournal) {
    int error = 0;
    journal_ = settings_.directory.empty() ? nullptr : StartActionJournal(history_, plan_, error);
    if (journal_ == nullptr) {
      refusal_.kind = SessionRefusal::Kind::kNoJournal;
      refusal_.directory = settings_.directory;
      refusal_.error = settings_.directory.empty() ? ENOENT : error;
      return false;
    }
    journal_path_ = journal_->Path();
  }
  ProgressCounter progress(observer, plan_.run.entries.size());
  counters = dorvane::CarryOut(
      plan_,
      UndoOptions{.dryRun = settings_.dryRun, .force = settings_.force, .stop = settings_.stop},
      journal_.get(), &progress);
  stopped_ = counters.stopped;
  return true;
}

int UndoRedoAction::Finish() {
  int error = 0;
  if (journal_ != nullptr) {
    error = journal_->Finish(!stopped_);
    journal_path_ = journal_->Path();
    journal_.reset();
  }
  lock_.reset();
  return error;
}

}  // namespace dorvane
