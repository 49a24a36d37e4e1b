// The main window: the operation panel, the virtual file list and the status
// bar, wired to the file collection and the timestamp run of engine/.
#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QMainWindow>
#include <QString>
#include <QStringList>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "app/error_texts.h"
#include "app/ini_file.h"
#include "app/window_texts.h"
#include "engine/collect_files.h"
#include "engine/timestamp_run.h"
#include "engine/undo_run.h"
#include "metadata/reader.h"

class QAction;
class QCheckBox;
class QLabel;
class QComboBox;
class QLineEdit;
class QProgressBar;
class QTableView;
class QPushButton;
class QStatusBar;
class QTranslator;

namespace dorvane {

class ActionProgress;
class DialogProvider;
class RunProgress;
class RunRowsFilter;
class RunRowsModel;
enum class RunAction;
struct History;

inline constexpr const char* kApplicationTitle = "Dorvane";

// Where the window keeps its settings, writes the run log and journals its
// runs. The program uses ForProgram(); tests point them elsewhere.
struct FormPaths {
  std::string iniPath;
  std::string logPath;
  std::string executableDir;  // with a trailing separator
  // Every run is journalled there when `keepJournal` is set; a journal that
  // cannot be started stops the run before any file changes.
  bool keepJournal = false;
  std::string journalDirectory;
  // What runs read is cached there (see DateCache), so that a file unchanged
  // since an earlier run is not read again; no cache when empty.
  std::string dateCacheDirectory;

  // The settings file and the log beside the executable when its directory
  // is writable, else under the user's XDG directories; the journals in the
  // user's state directory, the cache of dates in the cache directory.
  static FormPaths ForProgram();
};

// The caption's version suffix, " V1.10" for version 1.1.0: no separator
// between the minor and the release number.
QString VersionSuffix(unsigned major, unsigned minor, unsigned release);
// Row height of the list for a font `height` pixels high (negative: character
// height): |height| * 3 / 2.
int RowHeightForFontHeight(int height);
// The extension field's text in the dot form the directory search takes:
// pieces may also be parted by commas, semicolons and white space, and a
// piece written "*.jpg" or "jpg" means ".jpg" (".jpg, *.heic" gives
// ".jpg.heic"). An empty field, "*" or "*.*" means every extension the
// reader knows in `mode`.
std::string ExtensionListText(const QString& field, ReadMode mode = ReadMode::kWide);
// The open-file dialog's filters: every extension the reader knows in
// `mode`, then JPEG alone as the window always offered it, then all files.
QString OpenFilesFilter(ReadMode mode);

class TDorvaneForm : public QMainWindow {
  Q_OBJECT

 public:
  // `dialogs` stays owned by the caller; null means the real Qt dialogs.
  explicit TDorvaneForm(FormPaths paths = FormPaths::ForProgram(),
                        DialogProvider* dialogs = nullptr, QWidget* parent = nullptr);
  ~TDorvaneForm() override;

  // Handlers of the controls and actions.
  void AddDirBtnClick();
  void AddFileBtnClick();
  void ClrListActionExecute();
  void ClrListActionUpdate();
  void StartActionExecute();
  void StartActionUpdate();
  // The 確認 button: every file read with the current settings and its date,
  // source and reason shown, nothing changed (the engine's dry run).
  void PreviewBtnClick();
  // The 設定 button: the options beyond the form, saved at once.
  void SettingsBtnClick();
  // The 元に戻す button: after asking, puts back the times the window's last
  // run (in this session) set, journalled as an undo.
  void UndoBtnClick();
  // The 履歴 button: the runs of the journal directory, to undo or redo one.
  void HistoryBtnClick();
  // The drop handler, given the dropped paths (their bytes) in drop order.
  void WMDropFiles(const std::vector<std::string>& names);

  void ClearLists();
  // The matching files under `directory`, by the extension field and the
  // subdirectory option; the directories that could not be read go to
  // `errors` when given.
  void CollectFiles(const std::string& directory, std::vector<std::string>& out,
                    std::vector<CollectError>* errors = nullptr) const;
  // During a run, a preview, an undo or a redo: ends it after the file (or
  // group of files) in hand (the 中止 button).
  void RequestStop();
  // Paths handed over by a second start of the program: added as if
  // dropped; during a run or an undo they wait, and are added to the list
  // when it ends, its results kept.
  void TakeHandedPaths(const std::vector<std::string>& names);

  const TargetPathList& PathList() const { return FPathList; }
  // The engine's row texts, as the log has them.
  std::vector<std::string> RowList() const;
  // The table's model (row i of path i) and the row of the list the current
  // row of the table shows (-1 for none).
  const RunRowsModel& RowsModel() const { return *rows_model_; }
  int CurrentRow() const;
  // Makes row `row` of the list the table's current row.
  void SetCurrentRow(int row);
  bool Running() const { return FRunning; }
  bool Done() const { return FDone; }
  QString ImgSrcDir() const { return QString::fromStdString(FImgSrcDir); }
  // Files a run reads at the same time (the engine's default unless set).
  void SetRunJobs(int jobs) { run_jobs_ = jobs; }
  // Called on the run's thread before each file is reported, with the run's
  // observer: a test pauses the run there or reports through the observer.
  using BeforeFileHook = std::function<void(int index, RunObserver& observer)>;
  void SetBeforeFileHook(BeforeFileHook hook) { before_file_hook_ = std::move(hook); }
  // Called on an undo's or redo's thread after each file, with the files
  // done.
  using ActionHook = std::function<void(std::size_t done)>;
  void SetActionHook(ActionHook hook) { before_entry_hook_ = std::move(hook); }
  // Called on the thread that reads the history for 元に戻す and 履歴, or
  // prepares an undo or a redo, before it does: a test holds it there.
  void SetBesideHook(std::function<void()> hook) { beside_hook_ = std::move(hook); }
  const std::vector<std::string>& GivenPaths() const { return given_paths_; }
  // The journal of the window's last run that changed a file; empty when
  // there is none.
  const std::string& LastRunJournal() const { return last_run_journal_; }
  QString StatusText() const;

 protected:
  void setVisible(bool visible) override;
  void closeEvent(QCloseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  friend class RunProgress;
  friend class ActionProgress;

  void FormCreate();
  void FormShow();
  void FormClose();
  void CreateControls();
  void CreateShortcuts();
  void MergeCandidates(std::vector<std::string>&& candidates);
  // Adds dropped (or handed) paths: directories searched, files as they
  // are. `keepResults`: a finished run's rows stay, the new ones follow.
  void AddDropped(const std::vector<std::string>& names, bool keepResults);
  // The status after a search: the count of listed files, and how many
  // directories could not be read, the first named with its reason.
  // `found` is the number of files the search turned up (listed already or
  // not); the directories that could not be read are also kept for the
  // 終了 box.
  void ShowSearchResult(const std::vector<CollectError>& errors, std::size_t found);
  void SetStatusText(const QString& text);
  void UpdateActions();
  // Enables or disables the controls a run keeps still (all but 開始/中止).
  void SetControlsEnabled(bool enabled);
  void UndoHistoryUpdate();
  // Carries out a planned undo or redo, journalled, and says how it went.
  // Undoes or redoes the run of `journal` through the engine's action.
  void CarryOutAction(RunAction wanted, const std::string& journal);
  // Runs `work` on a thread of its own and returns once it has ended, the
  // window handling its events meanwhile; its exception is thrown here.
  void BesideWindow(const std::function<void()>& work);
  // Reads the journal folder's history beside the window, which is busy
  // meanwhile; false when stopped or closed meanwhile.
  bool ReadHistoryBeside(History& history);
  // Whether the last run stands undone in `history`.
  void TakeLastRunState(const History& history);
  // The run over the list, or its preview (a dry run).
  void RunList(bool preview);
  // The progress bar and the time left, `done` of `total`.
  void ShowProgress(int done, int total);
  // Shows the progress row for work that starts now, or hides it.
  void ShowProgressRow(bool shown);
  // Selects row `index` of the list and scrolls to it, while the table
  // follows the run (until the user scrolls or picks a row).
  void FollowRow(int index);
  // " (追加待ち: 2)" while handed paths wait; empty otherwise.
  QString WaitingText() const;
  // Adds the paths handed over during a run or an undo, keeping its rows.
  void TakeWaitingPaths();
  // The status line for the current row after a run: why it failed.
  void ShowRowDetail(int index);
  // The text of the 終了 box below the summary: the failures counted by
  // reason, each with its first files, and the directories the searches
  // could not read.
  QString SummaryDetails() const;
  // The window's own texts for the engine's progress and summary lines; the
  // summary and the preview's line also count the rows without a date and,
  // after a stop, those not reached.
  static QString ProgressLine(int index, const RunCounters& counters);
  QString SummaryLine(const RunCounters& counters) const;
  static QString FailureCounts(const RunCounters& counters);
  QString RowCounts() const;
  // The status line after a preview: the files dated, how many would change.
  QString PreviewLine(const RunCounters& counters) const;
  // What an undo or a redo did, in the window's words.
  static QString ActionLine(bool undo, const UndoCounters& counters);
  // The window while a run, a preview, an undo or a redo goes on, or the
  // history is read: the controls still, 開始 saying 中止, the progress row
  // shown when asked; all given back (and the paths handed over meanwhile
  // added) on every way out.
  class WorkInHand {
   public:
    explicit WorkInHand(TDorvaneForm& form, bool progressRow = true);
    ~WorkInHand();
    WorkInHand(const WorkInHand&) = delete;
    WorkInHand& operator=(const WorkInHand&) = delete;

   private:
    TDorvaneForm& form_;
  };
  // The status line says `text` for the life of the scope, then what it
  // said before.
  class StatusWhileBusy {
   public:
    StatusWhileBusy(TDorvaneForm& form, const QString& text);
    ~StatusWhileBusy();
    StatusWhileBusy(const StatusWhileBusy&) = delete;
    StatusWhileBusy& operator=(const StatusWhileBusy&) = delete;

   private:
    TDorvaneForm& form_;
    QString before_;
  };
  // The column widths kept in the settings, and their saving.
  void RestoreColumnWidths();
  std::string ColumnWidthsText() const;
  // Runs `operation`; an unexpected error ends it and is reported in a
  // message box, the way the event loop reports errors of a handler.
  void ReportErrors(const std::function<void()>& operation);

  // Names: the controls and actions as a form designer names them, their
  // object names too (AddDirBtn, RowFilterBox); the fields of the original
  // form with their F (FPathList, FRunning); everything else the window
  // holds in snake case with a trailing underscore.
  FormPaths paths_;
  std::unique_ptr<DialogProvider> own_dialogs_;
  DialogProvider* dialogs_ = nullptr;

  std::unique_ptr<IniFile> FIni;
  std::string FImgSrcDir;      // the bytes of the path, which need not be UTF-8
  std::string last_file_dir_;  // where the file dialog was last left
  TargetPathList FPathList;
  // The directories and files the user added, in order, for the journal.
  std::vector<std::string> given_paths_;
  bool FRunning = false;  // a run, a preview, an undo or a redo is going on
  bool FDone = false;     // a run has ended and its results are shown
  std::atomic<bool> stop_requested_{false};
  bool close_after_run_ = false;
  bool following_ = true;          // the table follows the run's current file
  bool moving_selection_ = false;  // the window itself moves the table
  bool columns_resized_ = false;   // by the user: the widths are saved
  // The directories the searches since the list was started could not read.
  std::vector<CollectError> search_errors_;
  std::vector<std::string> handed_paths_;  // taken after the run in hand
  BeforeFileHook before_file_hook_;
  ActionHook before_entry_hook_;
  std::function<void()> beside_hook_;
  QElapsedTimer run_clock_;
  qint64 time_left_shown_at_ = 0;  // when the time left was last said
  QString run_summary_;            // the status line the last run ended with
  QString status_base_;            // the status line without what waits
  bool shown_ = false;
  int run_jobs_ = kAutoRunJobs;
  ReadMode read_mode_ = ReadMode::kWide;  // StrictRead in [Option]
  bool journal_wanted_ = true;            // Journal in [Option]
  // Sources, UseOffset, Shift, Precise and Camera in [Option]: where a date
  // is looked for, how it becomes a time, and whose files are taken.
  DateChoice date_choice_;
  // The window's last run that changed a file: its journal, how many files
  // it changed, and whether it stands undone.
  std::string last_run_journal_;
  std::int64_t last_run_files_ = 0;
  bool last_run_undone_ = false;

  QWidget* OpPanel = nullptr;
  QPushButton* AddDirBtn = nullptr;
  QPushButton* AddFileBtn = nullptr;
  QPushButton* ClrListBtn = nullptr;
  QPushButton* PreviewBtn = nullptr;
  QPushButton* ExeButton = nullptr;
  QPushButton* SettingsBtn = nullptr;
  QPushButton* UndoBtn = nullptr;
  QPushButton* HistoryBtn = nullptr;
  QCheckBox* OptSubCheckBox = nullptr;
  QCheckBox* OptLogCheckBox = nullptr;
  QLabel* FextEditLabel = nullptr;
  QLineEdit* FextEdit = nullptr;
  QComboBox* RowFilterBox = nullptr;
  QLineEdit* FindEdit = nullptr;
  QTableView* FileListBox = nullptr;
  RunRowsModel* rows_model_ = nullptr;
  RunRowsFilter* rows_filter_ = nullptr;
  QWidget* ProgressRow = nullptr;
  QProgressBar* RunProgressBar = nullptr;
  QLabel* TimeLeftLabel = nullptr;
  QStatusBar* StatusBar1 = nullptr;
  QAction* StartAction = nullptr;
  QAction* ClrListAction = nullptr;
};

}  // namespace dorvane
