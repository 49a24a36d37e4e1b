// Undo and redo as the window carries them out: the engine's action
// (UndoRedoAction) on a thread of its own, with the progress row, the time
// left and 中止, while the window keeps handling its events; the rows of
// the files it changed show their times again.
#include <QPushButton>
#include <stdexcept>
#include <thread>

#include "app/busy_cursor.h"
#include "app/dialog_provider.h"
#include "app/main_window.h"
#include "app/run_progress.h"
#include "engine/history.h"
#include "engine/run_session.h"

namespace dorvane {

void TDorvaneForm::UndoBtnClick() {
  if (FRunning || last_run_journal_.empty() || last_run_undone_) return;
  ReportErrors([this] {
    // Undone meanwhile from the command line: nothing is left to take back.
    ReadLastRunState();
    if (last_run_undone_) {
      SetStatusText(tr("前回の実行は元に戻してあります"));
      return;
    }
    if (!dialogs_->Ask(this, tr("元に戻す"),
                       tr("前回の実行で設定した%nファイルのタイムスタンプを元に戻しますか?",
                          nullptr, static_cast<int>(last_run_files_))))
      return;
    CarryOutAction(RunAction::kUndo, last_run_journal_);
  });
}

QString TDorvaneForm::ActionLine(bool undo, const UndoCounters& counters) {
  // Only a file whose time was changed counts: one already at its time was
  // left as it was.
  if (counters.restored == 0) {
    QString text =
        undo ? tr("元に戻すファイルはありませんでした") : tr("やり直すファイルはありませんでした");
    if (counters.already != 0) text += tr("  変更不要=%1").arg(counters.already);
    if (counters.skipped != 0) text += tr("  スキップ=%1").arg(counters.skipped);
    if (counters.failed != 0) text += tr("  失敗=%1").arg(counters.failed);
    return text;
  }
  QString text = undo ? tr("元に戻しました: 復元=%1  スキップ=%2  失敗=%3")
                            .arg(counters.restored)
                            .arg(counters.skipped)
                            .arg(counters.failed)
                      : tr("やり直しました: 再設定=%1  スキップ=%2  失敗=%3")
                            .arg(counters.restored)
                            .arg(counters.skipped)
                            .arg(counters.failed);
  if (counters.already != 0) text += tr("  変更不要=%1").arg(counters.already);
  return text;
}

void TDorvaneForm::CarryOutAction(RunAction wanted, const std::string& journal) {
  ActionSettings settings;
  settings.wanted = wanted;
  settings.journal = journal;
  settings.directory = paths_.journalDirectory;
  settings.stop = &stop_requested_;
  UndoRedoAction action(std::move(settings));
  {
    const BusyCursor busy;
    if (!action.Prepare()) {
      const QString reason = RefusalText(action.Refusal());
      throw std::runtime_error((action.Refusal().kind != SessionRefusal::Kind::kNoPlan ? reason
                                : wanted == RunAction::kUndo ? tr("元に戻せません: %1").arg(reason)
                                                             : tr("やり直せません: %1").arg(reason))
                                   .toStdString());
    }
  }
  const bool undo = action.Plan().action == RunAction::kUndo;
  const int total = static_cast<int>(action.Plan().run.entries.size());
  UndoCounters counters;
  bool carried = false;
  std::exception_ptr error;
  ActionProgress progress(*this, undo);
  {
    BusyCursor busy(Qt::BusyCursor);
    const WorkInHand work(*this);
    SetStatusText(undo ? tr("元に戻しています...") : tr("やり直しています..."));
    ShowProgress(0, total);
    // The files change on the action's own thread; the rows and the bar
    // follow here.
    std::thread worker([&action, &progress, &counters, &carried, &error] {
      try {
        carried = action.CarryOut(&progress, counters);
      } catch (...) {
        error = std::current_exception();
      }
      progress.Finished();
    });
    progress.Wait();
    worker.join();
    FRunning = false;
    ShowProgress(total, total);
  }
  if (error) std::rethrow_exception(error);
  if (!carried) throw std::runtime_error(RefusalText(action.Refusal()).toStdString());
  QString summary = ActionLine(undo, counters);
  if (counters.stopped) summary = tr("中止しました  ") + summary;
  SetStatusText(summary);
  if (const int finished = action.Finish(); finished != 0) {
    throw std::runtime_error(
        tr("ジャーナル \"%1\" を書き込めません (%2)")
            .arg(QString::fromStdString(action.JournalPath()), SystemErrorText(finished))
            .toStdString());
  }
  ReadLastRunState();
  if (close_after_run_) {
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    return;
  }
  dialogs_->ShowSummary(this, undo ? tr("元に戻す") : tr("やり直し"), summary, progress.Details());
}

void TDorvaneForm::ReadLastRunState() {
  if (last_run_journal_.empty()) return;
  const History history = ReadHistory(paths_.journalDirectory);
  const int index = FindInHistory(history, last_run_journal_);
  last_run_undone_ =
      index >= 0 && history.entries[static_cast<std::size_t>(index)].state == RunState::kUndone;
}

}  // namespace dorvane
