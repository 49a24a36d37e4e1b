#include "app/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDateTime>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFontInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QStatusBar>
#include <QTableView>
#include <QUrl>
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <stdexcept>
#include <system_error>

#include "app/dialog_provider.h"
#include "app/history_dialog.h"
#include "app/run_rows_model.h"
#include "engine/date_cache.h"
#include "engine/history.h"
#include "engine/journal.h"
#include "engine/run_session.h"
#include "support/lists.h"
#include "support/paths.h"

#ifndef DORVANE_VERSION_MAJOR
#define DORVANE_VERSION_MAJOR 0
#define DORVANE_VERSION_MINOR 0
#define DORVANE_VERSION_PATCH 0
#endif

namespace dorvane {

namespace {

// A journal's time in local time, as the 履歴 dialog shows it.
QString LocalTimeText(const timespec& time) {
  return QDateTime::fromSecsSinceEpoch(time.tv_sec).toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
}

QString RunStateText(RunState state) {
  switch (state) {
    case RunState::kDone:
      return QCoreApplication::translate("dorvane", "実行済み");
    case RunState::kUndone:
      return QCoreApplication::translate("dorvane", "元に戻しました");
    case RunState::kPartlyUndone:
      return QCoreApplication::translate("dorvane", "一部を元に戻しました");
    case RunState::kRedone:
      return QCoreApplication::translate("dorvane", "やり直しました");
    case RunState::kPartlyRedone:
      return QCoreApplication::translate("dorvane", "一部をやり直しました");
  }
  return QString();
}

// The rows of the 履歴 dialog, the newest first, and the index in
// `history.entries` of the run each acts on (-1 for none).
QList<HistoryRow> HistoryRows(const History& history, std::vector<int>& runs) {
  QList<HistoryRow> rows;
  runs.clear();
  for (auto entry = history.entries.rbegin(); entry != history.entries.rend(); ++entry) {
    HistoryRow row;
    int run = -1;
    if (!entry->readable) {
      row.time = QString::fromStdString(entry->name);
      row.state = JournalReadErrorText(entry->error);
    } else {
      const JournalContents& contents = entry->summary;
      row.time = LocalTimeText(contents.start);
      row.command = CommandText(contents.command);
      row.files = contents.count;
      row.finished = contents.finished;
      if (entry->role == JournalRole::kRun) {
        run = static_cast<int>(history.entries.rend() - entry) - 1;
        // A journal without its end line is a run that was stopped.
        row.state = !contents.finished && entry->state == RunState::kDone
                        ? QCoreApplication::translate("dorvane", "途中で中止しました")
                        : RunStateText(entry->state);
      } else {
        run = entry->run;
        const bool undo = entry->role == JournalRole::kUndo;
        if (run < 0) {
          row.state = QCoreApplication::translate("dorvane", "対象の実行が見つかりません");
        } else {
          const QString runTime =
              LocalTimeText(history.entries[static_cast<std::size_t>(run)].summary.start);
          row.state =
              undo ? QCoreApplication::translate("dorvane", "%1 の実行を元に戻す").arg(runTime)
                   : QCoreApplication::translate("dorvane", "%1 の実行をやり直す").arg(runTime);
          if (!contents.finished)
            row.state = QCoreApplication::translate("dorvane", "%1 (途中で中止)").arg(row.state);
        }
      }
      const std::size_t of = run >= 0 ? static_cast<std::size_t>(run) : 0;
      if (run >= 0 && history.entries[of].readable)
        row.folders = RunFolders(history.entries[of].summary.given);
    }
    if (run >= 0 && history.entries[static_cast<std::size_t>(run)].readable) {
      const RunState state = history.entries[static_cast<std::size_t>(run)].state;
      row.canUndo = state != RunState::kUndone;
      row.canRedo = state == RunState::kUndone || state == RunState::kPartlyUndone ||
                    state == RunState::kPartlyRedone;
    }
    rows.append(row);
    runs.push_back(run);
  }
  return rows;
}

}  // namespace

FormPaths FormPaths::ForProgram() {
  FormPaths paths;
  const std::string executable = ExecutablePath();
  paths.iniPath = ProgramFilePath(executable, ".INI", XdgBase::kConfig);
  paths.logPath = ProgramFilePath(executable, ".LOG", XdgBase::kState);
  // The settings file of an installed program lives in a directory that may
  // not exist yet; a failure shows when the settings are written.
  for (const std::string* file : {&paths.iniPath, &paths.logPath}) {
    MakeDirectories(std::filesystem::path(*file).parent_path().string());
  }
  paths.executableDir = std::filesystem::path(executable).parent_path().string();
  // The directory dialog of an installed program starts in the user's home
  // rather than in /usr/bin.
  if (const char* home = std::getenv("HOME");
      home != nullptr && home[0] == '/' && !IsPortableProgramDirectory(paths.executableDir)) {
    paths.executableDir = home;
  }
  if (paths.executableDir.empty() || paths.executableDir.back() != '/') paths.executableDir += '/';
  paths.keepJournal = true;
  paths.journalDirectory = DefaultJournalDirectory();
  paths.dateCacheDirectory = DateCache::DefaultDirectory();
  return paths;
}

QString VersionSuffix(unsigned major, unsigned minor, unsigned release) {
  return QString::asprintf(" V%u.%u%u", major, minor, release);
}

int RowHeightForFontHeight(int height) { return (height < 0 ? -height : height) * 3 / 2; }

TDorvaneForm::TDorvaneForm(FormPaths paths, DialogProvider* dialogs, QWidget* parent)
    : QMainWindow(parent), paths_(std::move(paths)) {
  if (dialogs == nullptr) {
    own_dialogs_ = std::make_unique<QtDialogProvider>();
    dialogs = own_dialogs_.get();
  }
  dialogs_ = dialogs;
  CreateControls();
  FormCreate();
}

TDorvaneForm::~TDorvaneForm() = default;

void TDorvaneForm::FormCreate() {
  FIni = std::make_unique<IniFile>(paths_.iniPath);
  FPathList.Clear();
  FImgSrcDir = paths_.executableDir;
  FDone = false;
  FRunning = false;
  setAcceptDrops(true);
  UpdateActions();
}

void TDorvaneForm::FormShow() {
  // Runs before the window exists on the screen: a position given then is
  // that of the frame, the same thing FormClose saves, so the window opens
  // where it was left instead of one title bar lower each time. The minimum
  // size applies, so the default width 400 shows as 480.
  move(FIni->ReadInteger("General", "WinLeft", 100), FIni->ReadInteger("General", "WinTop", 100));
  resize(FIni->ReadInteger("General", "WinWidth", 400),
         FIni->ReadInteger("General", "WinHeight", 400));
  setWindowTitle(QString::fromUtf8(kApplicationTitle) + VersionSuffix(DORVANE_VERSION_MAJOR,
                                                                      DORVANE_VERSION_MINOR,
                                                                      DORVANE_VERSION_PATCH));
  FImgSrcDir = FIni->ReadString("General", "ImgSrcDir", paths_.executableDir);
  OptSubCheckBox->setChecked(FIni->ReadBool("General", "OptSubDir", false));
  OptLogCheckBox->setChecked(FIni->ReadBool("General", "OptLog", false));
  SetStatusText(tr("対象ディレクトリまたはファイルを指定してください (ドロップ可)"));
  // A new user starts with every known format; a settings file keeps the
  // extensions it has.
  FextEdit->setText(QString::fromStdString(FIni->ReadString("Option", "FileExt", "*")));
  // The options of the 設定 dialog, written only by it: StrictRead=1 keeps
  // the reader to the strict container layouts, ReadThreads the files read
  // at the same time (0: as suits the system), Journal=0 runs without a
  // journal.
  read_mode_ = FIni->ReadBool("Option", "StrictRead", false) ? ReadMode::kStrict : ReadMode::kWide;
  run_jobs_ = std::clamp(FIni->ReadInteger("Option", "ReadThreads", kAutoRunJobs), 0, kMaxRunJobs);
  journal_wanted_ = FIni->ReadBool("Option", "Journal", true);
  // Where a date comes from (the 設定 dialog writes them too): a value that
  // is not understood leaves the plain run's choice, and the status says so.
  {
    DateChoice choice;
    std::string error;
    const std::string sources = FIni->ReadString("Option", "Sources", "exif");
    const std::string shift = FIni->ReadString("Option", "Shift", "");
    if (!ParseDateSources(sources, choice.sources, error) ||
        (!shift.empty() && !ParseShift(shift, choice.shift))) {
      SetStatusText(tr("設定ファイルの日付の情報源 (Sources, Shift) が読めません"));
      choice = DateChoice();
    }
    choice.useOffset = FIni->ReadBool("Option", "UseOffset", false);
    choice.precise = FIni->ReadBool("Option", "Precise", false);
    choice.camera = std::string(TrimSpacesAndTabs(FIni->ReadString("Option", "Camera", "")));
    date_choice_ = choice;
  }
  FileListBox->verticalHeader()->setDefaultSectionSize(
      RowHeightForFontHeight(QFontInfo(FileListBox->font()).pixelSize()));
  RestoreColumnWidths();
  last_file_dir_ = FImgSrcDir;
  // Where the log goes, said beside its option.
  OptLogCheckBox->setToolTip(
      tr("ログの書き込み先: %1").arg(QString::fromStdString(paths_.logPath)));
}

void TDorvaneForm::FormClose() {
  // All eight keys in one write that replaces the file whole: a failure
  // leaves the old settings as they were and is said in the status bar.
  // x() and y() are the frame's position, as FormShow restores it.
  const auto flag = [](bool on) { return std::string(on ? "1" : "0"); };
  std::vector<IniValue> values = {
      {"General", "WinLeft", std::to_string(x())},
      {"General", "WinTop", std::to_string(y())},
      {"General", "WinWidth", std::to_string(width())},
      {"General", "WinHeight", std::to_string(height())},
      {"General", "ImgSrcDir", FImgSrcDir},
      {"General", "OptSubDir", flag(OptSubCheckBox->isChecked())},
      {"General", "OptLog", flag(OptLogCheckBox->isChecked())},
      {"Option", "FileExt", FextEdit->text().toStdString()},
  };
  // The table's column widths, once the user has set them.
  if (columns_resized_) values.push_back({"Columns", "Widths", ColumnWidthsText()});
  const std::error_code error = FIni->WriteValues(values);
  if (error) SetStatusText(tr("設定ファイルを保存できません: ") + CollectErrorText(error));
}

void TDorvaneForm::setVisible(bool visible) {
  // The settings are applied before the window is first created, while a
  // position still means the frame's (see FormShow).
  if (visible && !shown_) {
    shown_ = true;
    FormShow();
  }
  QMainWindow::setVisible(visible);
}

void TDorvaneForm::closeEvent(QCloseEvent* event) {
  // During a run, an undo or a redo the window asks first; stopping ends it
  // after the file in hand, which then closes the window (see RunList and
  // CarryOutAction).
  if (FRunning) {
    event->ignore();
    if (close_after_run_) return;
    if (dialogs_->Ask(this, QString::fromUtf8(kApplicationTitle),
                      tr("処理中です。中止して閉じますか?"))) {
      close_after_run_ = true;
      RequestStop();
    }
    return;
  }
  FormClose();
  event->accept();
}

void TDorvaneForm::dragEnterEvent(QDragEnterEvent* event) {
  if (!FRunning && event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void TDorvaneForm::dropEvent(QDropEvent* event) {
  if (FRunning) return;
  std::vector<std::string> names;
  for (const QUrl& url : event->mimeData()->urls()) {
    if (url.isLocalFile()) names.push_back(LocalPath(url));
  }
  event->acceptProposedAction();
  WMDropFiles(names);
}

void TDorvaneForm::ReportErrors(const std::function<void()>& operation) {
  try {
    operation();
  } catch (const std::exception& error) {
    dialogs_->ShowError(this, QString::fromUtf8(kApplicationTitle),
                        QString::fromUtf8(error.what()));
  }
  UpdateActions();
}

void TDorvaneForm::SetStatusText(const QString& text) {
  status_base_ = text;
  const QString shown = FRunning ? text + WaitingText() : text;
  StatusBar1->showMessage(shown);
  // A line cut at the window's width is read whole on hovering it.
  StatusBar1->setToolTip(shown);
}

QString TDorvaneForm::StatusText() const { return StatusBar1->currentMessage(); }

void TDorvaneForm::UpdateActions() {
  StartActionUpdate();
  ClrListActionUpdate();
  UndoHistoryUpdate();
}

void TDorvaneForm::UndoHistoryUpdate() {
  UndoBtn->setEnabled(!FRunning && !last_run_journal_.empty() && !last_run_undone_);
  HistoryBtn->setEnabled(!FRunning && paths_.keepJournal && !paths_.journalDirectory.empty());
}

void TDorvaneForm::SetControlsEnabled(bool enabled) {
  for (QWidget* control :
       std::initializer_list<QWidget*>{AddDirBtn, AddFileBtn, SettingsBtn, OptSubCheckBox,
                                       OptLogCheckBox, FextEdit, FextEditLabel})
    control->setEnabled(enabled);
  ClrListActionUpdate();
  UndoHistoryUpdate();
}

void TDorvaneForm::StartActionUpdate() {
  // During a run, a preview, an undo or a redo the button stops it. After a
  // run it stays available: the same list runs again (after a change of
  // the settings, say).
  StartAction->setText(FRunning ? tr("中止(&T)") : tr("開始(&S)"));
  StartAction->setEnabled(FRunning ? !stop_requested_.load() : FPathList.Count() >= 1);
  PreviewBtn->setEnabled(!FRunning && FPathList.Count() >= 1);
}

void TDorvaneForm::SettingsBtnClick() {
  ReportErrors([this] {
    WindowSettings settings;
    settings.strictRead = read_mode_ == ReadMode::kStrict;
    settings.readThreads = run_jobs_;
    settings.journal = journal_wanted_;
    settings.journalAvailable = paths_.keepJournal;
    settings.sources = date_choice_.sources;
    settings.useOffset = date_choice_.useOffset;
    settings.shift = date_choice_.shift;
    settings.precise = date_choice_.precise;
    settings.camera = date_choice_.camera;
    const WindowSettings before = settings;
    // The dialog takes only values it has checked.
    if (!dialogs_->EditSettings(this, settings) || settings == before) return;
    date_choice_.sources = settings.sources;
    date_choice_.useOffset = settings.useOffset;
    date_choice_.shift = settings.shift;
    date_choice_.precise = settings.precise;
    date_choice_.camera = settings.camera;
    read_mode_ = settings.strictRead ? ReadMode::kStrict : ReadMode::kWide;
    run_jobs_ = std::clamp(settings.readThreads, 0, kMaxRunJobs);
    journal_wanted_ = settings.journal;
    const auto flag = [](bool on) { return std::string(on ? "1" : "0"); };
    std::vector<IniValue> values = {
        {"Option", "StrictRead", flag(settings.strictRead)},
        {"Option", "ReadThreads", std::to_string(run_jobs_)},
        {"Option", "Journal", flag(journal_wanted_)},
    };
    // A date key only once the dialog changed it: a settings file that
    // never had them keeps the plain run without them.
    if (settings.sources != before.sources)
      values.push_back({"Option", "Sources", DateSourcesText(settings.sources)});
    if (settings.useOffset != before.useOffset)
      values.push_back({"Option", "UseOffset", flag(settings.useOffset)});
    if (settings.shift != before.shift)
      values.push_back({"Option", "Shift", settings.shift != 0 ? ShiftText(settings.shift) : ""});
    if (settings.precise != before.precise)
      values.push_back({"Option", "Precise", flag(settings.precise)});
    if (settings.camera != before.camera) values.push_back({"Option", "Camera", settings.camera});
    if (const std::error_code error = FIni->WriteValues(values))
      SetStatusText(tr("設定ファイルを保存できません: ") + CollectErrorText(error));
  });
}

void TDorvaneForm::HistoryBtnClick() {
  if (FRunning || !paths_.keepJournal || paths_.journalDirectory.empty()) return;
  ReportErrors([this] {
    History history;
    if (!ReadHistoryBeside(history)) return;
    std::vector<int> runs;
    const QList<HistoryRow> rows = HistoryRows(history, runs);
    const HistoryChoice choice = dialogs_->ShowHistory(this, rows);
    if (choice.action == HistoryChoice::Action::kNone || choice.row < 0 ||
        static_cast<std::size_t>(choice.row) >= runs.size() ||
        runs[static_cast<std::size_t>(choice.row)] < 0)
      return;
    const HistoryEntry& run =
        history.entries[static_cast<std::size_t>(runs[static_cast<std::size_t>(choice.row)])];
    const RunAction wanted =
        choice.action == HistoryChoice::Action::kUndo ? RunAction::kUndo : RunAction::kRedo;
    // Asked as the 元に戻す button asks: a run of the history may be one of
    // thousands of files.
    const QString runTime = LocalTimeText(run.summary.start);
    const int files = static_cast<int>(std::min<std::int64_t>(run.summary.count, INT_MAX));
    if (!(wanted == RunAction::kUndo
              ? dialogs_->Ask(this, tr("元に戻す"),
                              tr("%1 の実行で設定した%nファイルのタイムスタンプを元に戻しますか?",
                                 nullptr, files)
                                  .arg(runTime))
              : dialogs_->Ask(
                    this, tr("やり直し"),
                    tr("%1 の実行で設定した%nファイルのタイムスタンプをもう一度設定しますか?",
                       nullptr, files)
                        .arg(runTime))))
      return;
    CarryOutAction(wanted, run.file);
  });
}

}  // namespace dorvane
