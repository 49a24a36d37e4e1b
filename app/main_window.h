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

#include "app/ini_file.h"
#include "engine/collect_files.h"
#include "engine/timestamp_run.h"
#include "metadata/reader.h"

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QListView;
class QLocale;
class QPainter;
class QProgressBar;
class QPushButton;
class QStatusBar;
class QTranslator;

namespace dorvane {

class DialogProvider;
class FileListDelegate;
class FileListModel;
enum class RunAction;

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
// Why a row says 失敗 or 不明, in the window's language.
QString FailureReasonText(const FailureReason& reason);
// The system's reason for an errno value, in the window's language.
QString SystemErrorText(int error);
enum class WindowLanguage { kJapanese, kEnglish };
// The window's language: `option` (the value of --lang) when given, else the
// first language of LANGUAGE, else the locale's; Japanese for "ja..." and
// English for anything else.
WindowLanguage ChooseWindowLanguage(const QString& option, const QByteArray& languageVariable,
                                    const QLocale& locale);
// Loads the texts for `language`: the window's English translation into
// `windowTexts`, or Qt's own Japanese texts into `qtTexts` (the window's
// own texts are Japanese as written). False when they cannot be loaded.
bool LoadWindowTexts(WindowLanguage language, QTranslator& windowTexts, QTranslator& qtTexts);
// Loads Qt's own Japanese texts (the buttons and labels of the standard
// dialogs) into `translator`; false when they are not installed.
bool LoadQtJapaneseTexts(QTranslator& translator);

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
  // During a run: ends it after the file in hand (the 中止 button).
  void RequestStop();
  // Paths handed over by a second start of the program: added as if
  // dropped, after the run in hand when there is one.
  void TakeHandedPaths(const std::vector<std::string>& names);

  // Row texts of the list and their drawing.
  QString FileListBoxData(int index) const;
  // Why row `index` failed, for its tooltip; empty for other rows.
  QString FileListBoxToolTip(int index) const;
  void FileListBoxDrawItem(QPainter& painter, int index, const QRect& rect, bool selected);
  // The path column of row `index` as drawn at the list's current width.
  QString ShortenedPath(int index) const;

  const TargetPathList& PathList() const { return FPathList; }
  const std::vector<std::string>& RowList() const { return FRowList; }
  bool Running() const { return FRunning; }
  bool Done() const { return FDone; }
  QString ImgSrcDir() const { return QString::fromStdString(FImgSrcDir); }
  // Files a run reads at the same time (the engine's default unless set).
  void SetRunJobs(int jobs) { run_jobs_ = jobs; }
  // Called on the run's thread before each file is reported, with the run's
  // observer: a test pauses the run there or reports through the observer.
  using BeforeFileHook = std::function<void(int index, RunObserver& observer)>;
  void SetBeforeFileHook(BeforeFileHook hook) { before_file_hook_ = std::move(hook); }
  const std::vector<std::string>& GivenPaths() const { return given_paths_; }
  // The journal of the window's last run that changed a file; empty when
  // there is none.
  const std::string& LastRunJournal() const { return last_run_journal_; }
  QString StatusText() const;

 protected:
  void setVisible(bool visible) override;
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  class RunProgress;
  friend class RunProgress;

  void FormCreate();
  void FormShow();
  void FormClose();
  void FormResize();
  void CreateControls();
  void MergeCandidates(std::vector<std::string>&& candidates);
  // The status after a search: the count of listed files, and how many
  // directories could not be read, the first named with its reason.
  // `found` is the number of files the search turned up (listed already or
  // not); the directories that could not be read are also kept for the
  // 終了 box.
  void ShowSearchResult(const std::vector<CollectError>& errors, std::size_t found);
  void SetRowCount(int count);
  void SetStatusText(const QString& text);
  void UpdateActions();
  // Enables or disables the controls a run keeps still (all but 開始/中止).
  void SetControlsEnabled(bool enabled);
  void UndoHistoryUpdate();
  // Carries out a planned undo or redo, journalled, and says how it went.
  // Undoes or redoes the run of `journal` through the engine's action.
  void CarryOutAction(RunAction wanted, const std::string& journal);
  // Whether the last run has been undone since, by the journal directory.
  void ReadLastRunState();
  // The rows of a run as the run's thread reports them.
  void ShowProgress(int done, int total);
  // The status line for the current row after a run: why it failed.
  void ShowRowDetail(int index);
  // The text of the 終了 box below the summary: the failures counted by
  // reason and the directories the searches could not read.
  QString SummaryDetails() const;
  // The window's own texts for the engine's progress and summary lines.
  static QString ProgressLine(int index, const RunCounters& counters);
  static QString SummaryLine(const RunCounters& counters);
  // A row's result as the window shows it.
  static QString ShownResult(std::u16string_view result);
  int AvailablePathWidth(const QFontMetrics& metrics) const;
  // The path and the result of row `index`, for drawing.
  std::pair<std::u16string, std::u16string> RowColumns(int index) const;
  // Runs `operation`; an unexpected error ends it and is reported in a
  // message box, the way the event loop reports errors of a handler.
  template <typename Operation>
  void ReportErrors(Operation operation);

  FormPaths paths_;
  std::unique_ptr<DialogProvider> own_dialogs_;
  DialogProvider* dialogs_ = nullptr;

  std::unique_ptr<IniFile> FIni;
  std::string FImgSrcDir;  // the bytes of the path, which need not be UTF-8
  TargetPathList FPathList;
  std::vector<std::string> FRowList;
  // The directories and files the user added, in order, for the journal.
  std::vector<std::string> given_paths_;
  bool FRunning = false;
  bool FDone = false;
  std::atomic<bool> stop_requested_{false};
  bool close_after_run_ = false;
  // Why the rows that failed did; the directories the searches since the
  // list was started could not read.
  std::unordered_map<int, FailureReason> failure_reasons_;
  std::vector<CollectError> search_errors_;
  std::vector<std::string> handed_paths_;  // taken after the run in hand
  BeforeFileHook before_file_hook_;
  QElapsedTimer run_clock_;
  qint64 time_left_shown_at_ = 0;  // when the time left was last said
  QString run_summary_;            // the status line the last run ended with
  bool shown_ = false;
  int run_jobs_ = kAutoRunJobs;
  ReadMode read_mode_ = ReadMode::kWide;  // StrictRead in [Option]
  bool journal_wanted_ = true;            // Journal in [Option]
  // Sources, UseOffset, Shift and Precise in [Option]: where a date is
  // looked for and how it becomes a time.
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
  QPushButton* ExeButton = nullptr;
  QPushButton* SettingsBtn = nullptr;
  QPushButton* UndoBtn = nullptr;
  QPushButton* HistoryBtn = nullptr;
  QCheckBox* OptSubCheckBox = nullptr;
  QCheckBox* OptLogCheckBox = nullptr;
  QLabel* fext_edit_label_ = nullptr;
  QLineEdit* FextEdit = nullptr;
  QListView* FileListBox = nullptr;
  FileListModel* file_list_box_model_ = nullptr;
  FileListDelegate* file_list_box_delegate_ = nullptr;
  QStatusBar* StatusBar1 = nullptr;
  QProgressBar* run_progress_bar_ = nullptr;
  QLabel* time_left_label_ = nullptr;
  QAction* StartAction = nullptr;
  QAction* ClrListAction = nullptr;
};

}  // namespace dorvane
