// What a run, an undo or a redo reports from its own thread, carried to the
// window's thread. The worker queues each report under a mutex; the window
// takes them in their order from its event loop, at most a fiftieth of a
// second at a time, so that between them it still moves, resizes, paints
// and takes 中止, the close box and paths handed over. Only the window's
// thread touches the rows, the view and the status line.
#pragma once

#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QString>
#include <QStringList>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "engine/run_session.h"
#include "engine/timestamp_run.h"

namespace dorvane {

class TDorvaneForm;

// Reports of one kind, queued on the worker and handled on the window's
// thread by `Handle`, with the count still waiting behind each.
template <typename Report>
class QueuedReports {
 public:
  using Handler = std::function<void(Report& report, std::size_t behind)>;
  QueuedReports(Handler handle, std::function<void()> afterSlice)
      : handle_(std::move(handle)), after_slice_(std::move(afterSlice)) {}

  // On the worker.
  void Push(Report report) { Queue(std::move(report), false); }
  // The worker's last report.
  void Finish() { Queue(Report{}, true); }
  // On the window's thread: handles events until every report has been
  // taken.
  void Wait() {
    if (!finished_) loop_.exec();
  }

 private:
  void Queue(Report report, bool last) {
    bool wake = false;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      queued_.push_back(std::move(report));
      if (last) finish_queued_ = true;
      wake = !wake_posted_;
      wake_posted_ = true;
    }
    if (wake) Post();
  }
  // The queued call goes with `context_`, so none outlives this object.
  void Post() {
    QMetaObject::invokeMethod(
        &context_, [this] { Take(); }, Qt::QueuedConnection);
  }
  void Take() {
    bool last = false;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      wake_posted_ = false;
      for (Report& report : queued_) taken_.push_back(std::move(report));
      queued_.clear();
      last = finish_queued_;
    }
    QElapsedTimer slice;
    slice.start();
    // The empty report that Finish queued is the last one.
    const std::size_t keep = last ? 1 : 0;
    while (taken_.size() > keep) {
      handle_(taken_.front(), taken_.size() - 1 - keep);
      taken_.pop_front();
      if (taken_.size() > keep && slice.elapsed() >= 20) {
        Post();
        after_slice_();
        return;
      }
    }
    if (last) {
      taken_.clear();
      finished_ = true;
    }
    after_slice_();
    if (finished_) loop_.quit();
  }

  Handler handle_;
  std::function<void()> after_slice_;
  QObject context_;
  QEventLoop loop_;
  std::mutex mutex_;  // guards the three below, shared with the worker
  std::vector<Report> queued_;
  bool wake_posted_ = false;
  bool finish_queued_ = false;
  std::deque<Report> taken_;  // the window's thread alone
  bool finished_ = false;
};

// A run's observer for the window.
class RunProgress : public RunObserver {
 public:
  explicit RunProgress(TDorvaneForm& form);

  // On the run's thread.
  void BeforeFile(int index, const std::string& progressText) override;
  void AfterFile(int index, const std::string& rowText, StampOutcome outcome) override;
  void FileFailed(int index, const FailureReason& reason) override;
  void FileNoted(int index, const FailureReason& reason) override;
  void FileUnchanged(int index) override;
  // What the run answered, or the error that ended it.
  void Finished(const RunCounters& counters, std::exception_ptr error);

  // On the window's thread.
  void Wait() { queue_.Wait(); }
  RunCounters Result() const { return result_; }
  std::exception_ptr Error() const { return error_; }
  int Done() const { return done_; }  // the rows reported so far

 private:
  struct Report {
    enum Kind { kBefore, kAfter, kReason, kUnchanged } kind = kBefore;
    int index = 0;
    std::string row;
    StampOutcome outcome = StampOutcome::kNotRead;
    FailureReason reason;
  };
  void Handle(Report& report, std::size_t behind);
  void SliceTaken();

  TDorvaneForm& form_;
  QueuedReports<Report> queue_;
  std::mutex mutex_;
  RunCounters result_;
  std::exception_ptr error_;
  // The window's thread alone.
  RunCounters counters_;
  std::unordered_map<int, bool> unchanged_;
  int done_ = 0;
  int first_changed_ = -1;
  int last_changed_ = -1;
};

// An undo's or a redo's observer for the window: the rows of the files it
// changed show their times again, and what it skipped or could not do is
// kept for its summary.
class ActionProgress : public ActionObserver {
 public:
  ActionProgress(TDorvaneForm& form, bool undo);

  // On the action's thread.
  void AfterEntry(const JournalEntry& entry, UndoOutcome outcome,
                  const TimeChange& change) override;
  void Progress(std::size_t done, std::size_t total, const UndoCounters& counters) override;
  void Finished();

  // On the window's thread.
  void Wait() { queue_.Wait(); }
  QString Details() const;

 private:
  struct Report {
    bool entry = false;
    std::string path;
    UndoOutcome outcome = UndoOutcome::kRestored;
    int error = 0;
    std::size_t done = 0;
    std::size_t total = 0;
  };
  void Handle(Report& report, std::size_t behind);

  TDorvaneForm& form_;
  bool undo_;
  QueuedReports<Report> queue_;
  // The window's thread alone.
  // The row of a restored path: the listed paths' hashes with their rows,
  // sorted, made at the first entry (16 bytes a row; the paths stay in the
  // list's store).
  int RowOf(std::string_view path);
  std::vector<std::pair<std::size_t, int>> rows_;
  bool rows_built_ = false;
  QStringList lines_;
  int more_ = 0;
  std::size_t done_ = 0;
  std::size_t total_ = 0;
};

}  // namespace dorvane
