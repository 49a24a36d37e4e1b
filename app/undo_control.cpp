// Undo and redo as the window carries them out: the engine's action
// (UndoRedoAction), its history read and plan too, on a thread of its own,
// with the progress row, the time left and 中止, while the window keeps
// handling its events; the rows of the files it changed show their times
// again.
#include <QEventLoop>
#include <QPushButton>
#include <functional>
#include <optional>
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
    History history;
    if (!ReadHistoryBeside(history)) return;
    TakeLastRunState(history);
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

TDorvaneForm::StatusWhileBusy::StatusWhileBusy(TDorvaneForm& form, const QString& text)
    : form_(form), before_(form.status_base_) {
  form_.SetStatusText(text);
}

TDorvaneForm::StatusWhileBusy::~StatusWhileBusy() { form_.SetStatusText(before_); }

void TDorvaneForm::BesideWindow(const std::function<void()>& work) {
  QEventLoop loop;
  std::exception_ptr error;
  std::thread worker([this, &work, &error, &loop] {
    try {
      if (beside_hook_) beside_hook_();
      work();
    } catch (...) {
      error = std::current_exception();
    }
    // Quits once the loop runs, should the work end before it starts.
    QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
  });
  loop.exec();
  worker.join();
  if (error) std::rethrow_exception(error);
}

bool TDorvaneForm::ReadHistoryBeside(History& history) {
  {
    const StatusWhileBusy status(*this, tr("履歴を読み込んでいます..."));
    const BusyCursor busy(Qt::BusyCursor);
    const WorkInHand work(*this, false);
    BesideWindow(
        [&history, directory = paths_.journalDirectory] { history = ReadHistory(directory); });
  }
  if (close_after_run_) {
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    return false;
  }
  return !stop_requested_;
}

void TDorvaneForm::CarryOutAction(RunAction wanted, const std::string& journal) {
  ActionSettings settings;
  settings.wanted = wanted;
  settings.journal = journal;
  settings.directory = paths_.journalDirectory;
  settings.stop = &stop_requested_;
  UndoRedoAction action(std::move(settings));
  UndoCounters counters;
  bool carried = false;
  int finished = 0;
  History history;  // as the action left it: where the last run stands
  std::exception_ptr error;
  std::optional<ActionProgress> progress;
  {
    BusyCursor busy(Qt::BusyCursor);
    const WorkInHand work(*this, false);
    // The lock, the history and the plan are read beside the window too: a
    // long history on a slow disk leaves it moving, and 中止 is taken.
    bool prepared = false;
    {
      const StatusWhileBusy status(*this, tr("履歴を読み込んでいます..."));
      BesideWindow([&action, &prepared] { prepared = action.Prepare(); });
    }
    if (!prepared) {
      const QString reason = RefusalText(action.Refusal());
      throw std::runtime_error((action.Refusal().kind != SessionRefusal::Kind::kNoPlan ? reason
                                : wanted == RunAction::kUndo ? tr("元に戻せません: %1").arg(reason)
                                                             : tr("やり直せません: %1").arg(reason))
                                   .toStdString());
    }
    if (stop_requested_) {
      SetStatusText(tr("中止しました (ファイルは変更していません)"));
      if (close_after_run_) QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
      return;
    }
    const bool undo = action.Plan().action == RunAction::kUndo;
    const int total = static_cast<int>(action.Plan().run.entries.size());
    progress.emplace(*this, undo);
    SetStatusText(undo ? tr("元に戻しています...") : tr("やり直しています..."));
    ShowProgressRow(true);
    ShowProgress(0, total);
    // The files change on the action's own thread, which then finishes its
    // journal and reads the history it leaves; the rows and the bar follow
    // here.
    std::thread worker([&, directory = paths_.journalDirectory] {
      try {
        carried = action.CarryOut(&*progress, counters);
        finished = action.Finish();
        history = ReadHistory(directory);
      } catch (...) {
        error = std::current_exception();
      }
      progress->Finished();
    });
    progress->Wait();
    worker.join();
    FRunning = false;
    ShowProgress(total, total);
  }
  if (error) std::rethrow_exception(error);
  if (!carried) throw std::runtime_error(RefusalText(action.Refusal()).toStdString());
  const bool undo = action.Plan().action == RunAction::kUndo;
  QString summary = ActionLine(undo, counters);
  if (counters.stopped) summary = tr("中止しました  ") + summary;
  SetStatusText(summary);
  if (finished != 0) {
    throw std::runtime_error(
        tr("ジャーナル \"%1\" を書き込めません (%2)")
            .arg(QString::fromStdString(action.JournalPath()), SystemErrorText(finished))
            .toStdString());
  }
  TakeLastRunState(history);
  if (close_after_run_) {
    QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
    return;
  }
  dialogs_->ShowSummary(this, undo ? tr("元に戻す") : tr("やり直し"), summary, progress->Details());
}

void TDorvaneForm::TakeLastRunState(const History& history) {
  if (last_run_journal_.empty()) return;
  const int index = FindInHistory(history, last_run_journal_);
  last_run_undone_ =
      index >= 0 && history.entries[static_cast<std::size_t>(index)].state == RunState::kUndone;
}

}  // namespace dorvane
