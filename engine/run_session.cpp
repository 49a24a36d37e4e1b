#include "engine/run_session.h"

#include <cerrno>
#include <exception>
#include <system_error>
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

RunSession::~RunSession() {
  // A read of the cache that Run never waited for ends before the cache goes.
  if (cache_loaded_.valid()) cache_loaded_.wait();
}

void RunSession::LoadCacheAhead() {
  if (settings_.cacheDirectory.empty() || cache_) return;
  const ReadMode mode = settings_.run.readMode;
  cache_.emplace(DateCache::FileIn(settings_.cacheDirectory, mode), mode);
  try {
    cache_loaded_ = std::async(std::launch::async, [this] { cache_->Load(); });
  } catch (const std::system_error&) {
    // No thread to spare: Run reads it.
    cache_.reset();
  }
}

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
  if (cache_loaded_.valid()) {
    cache_loaded_.get();  // its read's bad_alloc ends the run here, as Load's would
  } else if (!settings_.cacheDirectory.empty() && !cache_) {
    cache_.emplace(DateCache::FileIn(settings_.cacheDirectory, options.readMode), options.readMode);
    cache_->Load();
  }
  if (cache_) options.cache = &*cache_;
  RunCounters counters;
  try {
    counters = RunTimestamps(paths, rows, observer, options);
  } catch (...) {
    // What was read is kept all the same.
    if (cache_) cache_->Save();
    throw;
  }
  // A cache that cannot be written costs the next run its time, nothing else.
  if (cache_) cache_error_ = cache_->Save();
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
