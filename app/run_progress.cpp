/*
 * Carries the progress of a run, or of an undo or redo, from its worker thread into the window's
 * rows, status line and progress bar. On the worker the observer methods only build a report and
 * push it; on the window's thread Handle applies each report in turn, and a callback after each
 * slice moves the bar. The worker has to call Finished as its last act, because that is what lets
 * Wait return. What the reports added up to is read after that.
 */
#include "app/run_progress.h"

#include <QCoreApplication>

#include "app/error_texts.h"
#include "app/main_window.h"
#include "app/run_rows_model.h"

namespace dorvane {

namespace {

// The reports of a backlog that are still shown one by one.
constexpr std::size_t kShownBacklog = 16;
// The summary of an undo names this many files it left alone, then counts
// the rest.
constexpr int kListedFiles = 10;

}  // namespace

// Both callbacks run on the window's thread, from inside the queue's event loop, so they may touch
// the form freely. The observer methods below run on the worker.
RunProgress::RunProgress(TDorvaneForm& form)
    : form_(form),
      queue_([this](Report& report, std::size_t behind) { Handle(report, behind); },
             [this] { SliceTaken(); }) {}

// The hook runs on the worker before the report is queued, so a hook that blocks holds the run in
// front of this file. The progress text is dropped: Handle makes its own line from the counts the
// window has reached.
void RunProgress::BeforeFile(int index, const std::string& /*progressText*/) {
  if (form_.before_file_hook_) form_.before_file_hook_(index, *this);
  queue_.Push({Report::kBefore, index, {}, StampOutcome::kNotRead, {}});
}

// The row text is copied into the report, since it is handled later and on another thread.
void RunProgress::AfterFile(int index, const std::string& rowText, StampOutcome outcome) {
  queue_.Push({Report::kAfter, index, rowText, outcome, {}});
}

// A failure and a note travel as the same kind, and the outcome given here is not read for it.
// What tells them apart later is the outcome AfterFile reports for the row.
void RunProgress::FileFailed(int index, const FailureReason& reason) {
  queue_.Push({Report::kReason, index, {}, StampOutcome::kFailed, reason});
}

void RunProgress::FileNoted(int index, const FailureReason& reason) {
  queue_.Push({Report::kReason, index, {}, StampOutcome::kSet, reason});
}

// Has to be queued before the same file's AfterFile: the mark is looked up once, when that report
// is handled.
void RunProgress::FileUnchanged(int index) {
  queue_.Push({Report::kUnchanged, index, {}, StampOutcome::kSet, {}});
}

void RunProgress::Finished(const RunCounters& counters, std::exception_ptr error) {
  {
    // Stored before the last report is queued, so Wait cannot return ahead of them. Result and
    // Error take no lock and depend on this order.
    const std::lock_guard<std::mutex> lock(mutex_);
    result_ = counters;
    error_ = std::move(error);
  }
  queue_.Finish();
}

void RunProgress::Handle(Report& report, std::size_t behind) {
  switch (report.kind) {
    case Report::kBefore:
      // Behind a long backlog only the last files in it are shown: the
      // window catches up with the run instead of showing each file.
      if (behind > kShownBacklog) break;
      // The backlog counts reports of every kind, not files: with 40 in hand the first has 39
      // behind it, and only those among the last 17 get here.
      form_.FollowRow(report.index);
      form_.SetStatusText(TDorvaneForm::ProgressLine(report.index, counters_) +
                          form_.WaitingText());
      break;
    case Report::kAfter: {
      // Counted again on this side, so the status line agrees with the rows already shown even
      // when the worker is further on. A file without a date adds to none of these.
      if (report.outcome == StampOutcome::kSet) ++counters_.successes;
      if (report.outcome == StampOutcome::kFailed) ++counters_.failures;
      if (report.outcome == StampOutcome::kUnknown) ++counters_.unknowns;
      if (report.outcome == StampOutcome::kOtherCamera) ++counters_.otherCameras;
      const auto unchanged = unchanged_.find(report.index);
      const bool already = unchanged != unchanged_.end();
      if (already) unchanged_.erase(unchanged);
      form_.rows_model_->Reported(report.index, std::move(report.row), report.outcome, already);
      // Widens the range to repaint, where -1 means nothing yet: reports for rows 5, 6 and 7 end
      // as one update of 5 to 7.
      if (first_changed_ < 0 || report.index < first_changed_) first_changed_ = report.index;
      last_changed_ = std::max(last_changed_, report.index);
      // Relies on files being reported in list order: after index 6, seven are done. RunList
      // compares this with the total to tell a stopped run.
      done_ = report.index + 1;
      break;
    }
    case Report::kReason:
      form_.rows_model_->SetReason(report.index, report.reason);
      break;
    case Report::kUnchanged:
      unchanged_[report.index] = true;
      break;
  }
}

void RunProgress::SliceTaken() {
  form_.rows_model_->RowsUpdated(first_changed_, last_changed_);
  // The next slice starts with an empty range again, so rows already announced are not repainted
  // with it.
  first_changed_ = last_changed_ = -1;
  form_.ShowProgress(done_, form_.FPathList.Count());
}

ActionProgress::ActionProgress(TDorvaneForm& form, bool undo)
    : form_(form),
      undo_(undo),
      queue_([this](Report& report, std::size_t behind) { Handle(report, behind); },
             [this] { form_.ShowProgress(static_cast<int>(done_), static_cast<int>(total_)); }) {}

// Copies only what the summary needs, because the entry and the change are the caller's and may be
// gone when the report is handled.
void ActionProgress::AfterEntry(const JournalEntry& entry, UndoOutcome outcome,
                                const TimeChange& change) {
  Report report;
  report.entry = true;
  report.path = entry.path;
  report.outcome = outcome;
  report.error = change.error;
  queue_.Push(std::move(report));
}

void ActionProgress::Progress(std::size_t done, std::size_t total,
                              const UndoCounters& /*counters*/) {
  // Called on the worker before queueing, as in BeforeFile.
  if (form_.before_entry_hook_) form_.before_entry_hook_(done);
  Report report;
  report.done = done;
  report.total = total;
  queue_.Push(std::move(report));
}

void ActionProgress::Finished() { queue_.Finish(); }

void ActionProgress::Handle(Report& report, std::size_t /*behind*/) {
  // One report type carries both kinds, so entries and counts keep their order. A count is only
  // remembered here; the bar moves once per slice.
  if (!report.entry) {
    done_ = report.done;
    total_ = report.total;
    return;
  }
  QString reason;
  switch (report.outcome) {
    case UndoOutcome::kRestored: {
      // The row of a listed file shows the time it has now.
      if (!rows_built_) {
        rows_built_ = true;
        const int count = form_.FPathList.Count();
        rows_.reserve(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) rows_.emplace(std::string(form_.FPathList[i]), i);
      }
      if (const auto row = rows_.find(report.path); row != rows_.end()) {
        form_.rows_model_->Restored(row->second, undo_);
        form_.rows_model_->RowsUpdated(row->second, row->second);
      }
      return;
    }
    case UndoOutcome::kAlready:
      return;
    case UndoOutcome::kReplaced:
      reason = QCoreApplication::translate(
          "dorvane", "スキップ: 実行の後で別のファイルに置き換えられています");
      break;
    case UndoOutcome::kModified:
      reason = QCoreApplication::translate("dorvane",
                                           "スキップ: 実行の後でタイムスタンプが変更されています");
      break;
    case UndoOutcome::kFailed:
      reason = QCoreApplication::translate("dorvane", "失敗: ") + SystemErrorText(report.error);
      break;
  }
  // With 13 files to name, the first ten get a line and more_ ends at 3.
  if (lines_.size() < kListedFiles) {
    lines_ << QString::fromStdString(report.path) + " (" + reason + ")";
  } else {
    ++more_;
  }
}

// Empty when there is nothing to name. The last line uses the form's translation context because
// the form has the same text, so one translation serves both. Call it after Wait.
QString ActionProgress::Details() const {
  QStringList lines = lines_;
  if (more_ > 0)
    lines << QCoreApplication::translate("dorvane::TDorvaneForm", "  ほか%1個").arg(more_);
  return lines.join(u'\n');
}

}  // namespace dorvane
