// The run and its preview as the window carries them out: the session on
// the window's thread, the files on a thread of the run's own, the rows and
// the progress taken in from the event loop (see run_progress.h).
#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>
#include <QStatusBar>
#include <QTableView>
#include <algorithm>
#include <stdexcept>
#include <thread>

#include "app/busy_cursor.h"
#include "app/dialog_provider.h"
#include "app/main_window.h"
#include "app/run_progress.h"
#include "app/run_rows_model.h"
#include "engine/run_session.h"

namespace dorvane {

namespace {

// The 終了 box names this many unreadable directories, then counts the rest.
constexpr std::size_t kListedDirectories = 10;
// It names this many files under each reason, then counts the rest: a run of
// 20,000 failures still makes a short box.
constexpr int kListedFiles = 5;

}  // namespace

QString TDorvaneForm::FailureCounts(const RunCounters& counters) {
  QString text;
  if (counters.failures != 0) text += tr("  失敗=%1").arg(counters.failures);
  if (counters.unknowns != 0) text += tr("  不明=%1").arg(counters.unknowns);
  return text;
}

QString TDorvaneForm::RowCounts() const {
  // The files the run read without finding a date, and those a stop left.
  QString text;
  if (const int undated = rows_model_->CountOf(RowFilter::kNoDate); undated != 0)
    text += tr("  日付なし=%1").arg(undated);
  if (const int left = rows_model_->CountOf(RowFilter::kNotReached); left != 0)
    text += tr("  未処理=%1").arg(left);
  return text;
}

QString TDorvaneForm::ProgressLine(int index, const RunCounters& counters) {
  return tr("処理中... %1").arg(index) + FailureCounts(counters);
}

QString TDorvaneForm::PreviewLine(const RunCounters& counters) const {
  return tr("確認: %n個のファイルに日付があります", nullptr, counters.successes) +
         tr("  (変更するもの %1)").arg(rows_model_->CountOf(RowFilter::kToChange)) +
         FailureCounts(counters) + RowCounts();
}

QString TDorvaneForm::SummaryLine(const RunCounters& counters) const {
  // The log's summary line (SummaryText) keeps its fixed form; the window
  // says more.
  return tr("%nファイルのタイムスタンプを設定しました", nullptr, counters.successes) +
         FailureCounts(counters) + RowCounts();
}

void TDorvaneForm::StartActionExecute() {
  // The button says 中止 during a run.
  if (FRunning) {
    RequestStop();
    return;
  }
  RunList(false);
}

void TDorvaneForm::PreviewBtnClick() {
  if (!FRunning) RunList(true);
}

void TDorvaneForm::RunList(bool preview) {
  ReportErrors([this, preview] {
    if (FPathList.Count() == 0) return;
    // The lock and the journal come before anything else: a run that could
    // not be undone does not begin. A preview changes nothing and keeps no
    // journal.
    SessionSettings settings;
    settings.command = "window";
    settings.given = given_paths_;
    settings.keepJournal = !preview && paths_.keepJournal && journal_wanted_;
    settings.journalDirectory = paths_.journalDirectory;
    settings.cacheDirectory = paths_.dateCacheDirectory;
    settings.logPath = !preview && OptLogCheckBox->isChecked() ? paths_.logPath : std::string();
    settings.run.dryRun = preview;
    settings.run.jobs = run_jobs_;
    settings.run.readMode = read_mode_;
    settings.run.stop = &stop_requested_;
    settings.run.dates = date_choice_;
    const bool logged = !settings.logPath.empty();
    RunSession session(std::move(settings));
    if (!session.Begin()) throw std::runtime_error(RefusalText(session.Refusal()).toStdString());
    BusyCursor busy(Qt::BusyCursor);
    const WorkInHand work(*this);
    rows_model_->BeginRun(preview);
    const int total = FPathList.Count();
    // The run reads the list's own store: the list stays still while it
    // runs (drops wait, handed-over paths are added after).
    const PathStore& paths = FPathList.Paths();
    ShowProgress(0, total);
    // The files are read, decided and stamped on a thread of the run's own;
    // the rows, the selection and the status bar advance here, one file
    // after another, while the window keeps handling its events.
    RunProgress progress(*this);
    std::thread run([&progress, &session, &paths] {
      RunCounters counters;
      std::exception_ptr error;
      try {
        counters = session.Run(paths, nullptr, &progress);
      } catch (...) {
        error = std::current_exception();
      }
      progress.Finished(counters, error);
    });
    progress.Wait();
    run.join();
    rows_model_->EndRun();
    if (progress.Error()) std::rethrow_exception(progress.Error());
    const RunCounters counters = progress.Result();
    FRunning = false;
    if (!preview) FDone = true;
    UpdateActions();
    ShowProgress(progress.Done(), total);
    QString summary = preview ? PreviewLine(counters) : SummaryLine(counters);
    if (progress.Done() < total) {
      summary = tr("中止しました (%1/%nファイル)  ", nullptr, total).arg(progress.Done()) + summary;
    }
    // The log keeps the Japanese summary whatever the window's language.
    // The rows' texts are made only for a log.
    const SessionEnd end =
        session.End(paths, logged ? rows_model_->Rows() : std::vector<std::string>(), counters);
    if (preview) {
      SetStatusText(summary);
      run_summary_ = summary;
      return;
    }
    // The run is the one 元に戻す takes back, when it changed a file.
    last_run_journal_.clear();
    last_run_undone_ = false;
    if (end.changed > 0) {
      last_run_journal_ = end.journalPath;
      last_run_files_ = end.changed;
    }
    if (end.journalError != 0) {
      SetStatusText(summary);
      throw std::runtime_error(
          tr("ジャーナル \"%1\" を書き込めません (%2)")
              .arg(QString::fromStdString(end.journalPath), SystemErrorText(end.journalError))
              .toStdString());
    }
    if (end.logError) {
      // The rows keep their results; the counts stay visible below them.
      SetStatusText(summary);
      throw std::runtime_error(
          tr("ファイル \"%1\" を作成できません: %2")
              .arg(QString::fromStdString(paths_.logPath), CollectErrorText(end.logError))
              .toStdString());
    }
    SetStatusText(summary);
    run_summary_ = summary;
    busy.Restore();
    if (close_after_run_) {
      // Closed once this handler has returned.
      QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
      return;
    }
    QString details = SummaryDetails();
    if (logged) {
      if (!details.isEmpty()) details += u'\n';
      details += tr("ログ: %1").arg(QString::fromStdString(paths_.logPath));
    }
    dialogs_->ShowSummary(this, tr("終了"), summary, details);
  });
}

TDorvaneForm::WorkInHand::WorkInHand(TDorvaneForm& form, bool progressRow) : form_(form) {
  form_.FRunning = true;
  form_.stop_requested_ = false;
  form_.close_after_run_ = false;
  form_.following_ = true;
  form_.SetControlsEnabled(false);
  form_.UpdateActions();
  if (progressRow) form_.ShowProgressRow(true);
}

TDorvaneForm::WorkInHand::~WorkInHand() {
  form_.FRunning = false;
  form_.SetControlsEnabled(true);
  form_.UpdateActions();
  // Paths handed over meanwhile are added once the handler has returned
  // (after the 終了 box), the rows of the work kept.
  if (!form_.handed_paths_.empty()) {
    TDorvaneForm* form = &form_;
    QMetaObject::invokeMethod(
        form, [form] { form->TakeWaitingPaths(); }, Qt::QueuedConnection);
  }
}

void TDorvaneForm::RequestStop() {
  if (!FRunning) return;
  stop_requested_ = true;
  UpdateActions();
}

void TDorvaneForm::ShowProgressRow(bool shown) {
  ProgressRow->setVisible(shown);
  run_clock_.start();
  time_left_shown_at_ = 0;
  TimeLeftLabel->clear();
}

void TDorvaneForm::ShowProgress(int done, int total) {
  RunProgressBar->setMaximum(std::max(total, 1));
  RunProgressBar->setValue(done);
  // The time left from the pace so far, once there is a pace to go by;
  // said again at most twice a second.
  if (!FRunning || done >= total) {
    TimeLeftLabel->clear();
    return;
  }
  const qint64 elapsed = run_clock_.elapsed();
  if (done == 0 || elapsed < 1000) return;
  if (!TimeLeftLabel->text().isEmpty() && elapsed < time_left_shown_at_ + 500) return;
  time_left_shown_at_ = elapsed;
  const qint64 seconds = std::max<qint64>(1, elapsed * (total - done) / done / 1000);
  TimeLeftLabel->setText(seconds < 60 ? tr("残り約%1秒").arg(seconds)
                                      : tr("残り約%1分").arg((seconds + 59) / 60));
}

void TDorvaneForm::ShowRowDetail(int index) {
  // A row without a reason brings the run's summary back.
  const QString reason = rows_model_->ReasonText(index);
  if (index < 0 || reason.isEmpty()) {
    SetStatusText(run_summary_);
    return;
  }
  SetStatusText(rows_model_->ResultText(index));
}

QString TDorvaneForm::SummaryDetails() const {
  QStringList lines;
  if (const auto failed = rows_model_->FailedRows(); !failed.empty()) {
    // Each reason with its count and its first files in list order, the
    // most frequent first. Rows are grouped by their reason's code, and
    // codes that read the same are one reason.
    struct Reason {
      FailureReason code;
      QString text;
      int count = 0;
      QStringList files;
    };
    std::vector<Reason> reasons;
    for (const auto& [row, code] : failed) {
      auto same = std::find_if(reasons.begin(), reasons.end(),
                               [&code](const Reason& reason) { return reason.code == code; });
      if (same == reasons.end()) {
        const QString text = FailureReasonText(code);
        same = std::find_if(reasons.begin(), reasons.end(),
                            [&text](const Reason& reason) { return reason.text == text; });
        if (same == reasons.end()) same = reasons.insert(reasons.end(), Reason{code, text, 0, {}});
      }
      if (same->count++ < kListedFiles) {
        const std::string_view path = FPathList[row];
        same->files << QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size()));
      }
    }
    std::stable_sort(reasons.begin(), reasons.end(), [](const Reason& a, const Reason& b) {
      return a.count != b.count ? a.count > b.count : a.text < b.text;
    });
    lines << tr("失敗・不明の理由:");
    for (const Reason& reason : reasons) {
      lines << tr("  %1: %2件").arg(reason.text).arg(reason.count);
      for (const QString& file : reason.files) lines << QStringLiteral("    ") + file;
      if (reason.count > reason.files.size())
        lines << tr("    ほか%1件").arg(reason.count - reason.files.size());
    }
  }
  if (!search_errors_.empty()) {
    lines << tr("読み込めないディレクトリ (%1個):").arg(search_errors_.size());
    for (std::size_t i = 0; i < search_errors_.size() && i < kListedDirectories; ++i) {
      lines << QStringLiteral("  ") + QString::fromStdString(search_errors_[i].path) + " (" +
                   CollectErrorText(search_errors_[i].reason) + ")";
    }
    if (search_errors_.size() > kListedDirectories)
      lines << tr("  ほか%1個").arg(search_errors_.size() - kListedDirectories);
  }
  return lines.join(u'\n');
}

}  // namespace dorvane
