#include "app/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFontInfo>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QListView>
#include <QLocale>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QStatusBar>
#include <QTranslator>
#include <QUrl>
#include <QVBoxLayout>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "app/dialog_provider.h"
#include "app/file_list_view.h"
#include "engine/date_cache.h"
#include "engine/journal.h"
#include "engine/timestamp_run.h"
#include "support/fitting.h"
#include "support/paths.h"

#ifndef DORVANE_VERSION_MAJOR
#define DORVANE_VERSION_MAJOR 0
#define DORVANE_VERSION_MINOR 0
#define DORVANE_VERSION_PATCH 0
#endif

namespace dorvane {

namespace {

const QString kStatusPrompt =
    QStringLiteral("対象ディレクトリまたはファイルを指定してください (ドロップ可)");
const QString kStatusSearching = QStringLiteral("ファイル検索中...");
const QString kCountSuffix = QStringLiteral("個の対象ファイルがあります");
const QString kSettingsNotSaved = QStringLiteral("設定ファイルを保存できません: ");
const QString kUnreadableDirectories = QStringLiteral("読み込めないディレクトリが%1個あります: ");
// The widest result a row can show: the date that was set.
constexpr std::u16string_view kResultColumnSample = u"9999/99/99 99:99:99";

QString CountText(int count) { return QString::number(count) + kCountSuffix; }

// The hourglass for the whole application until restored or destroyed.
class BusyCursor {
 public:
  BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~BusyCursor() { Restore(); }
  BusyCursor(const BusyCursor&) = delete;
  BusyCursor& operator=(const BusyCursor&) = delete;
  void Restore() {
    if (active_) QApplication::restoreOverrideCursor();
    active_ = false;
  }

 private:
  bool active_ = true;
};

// Keeps a widget (the operation panel) disabled for the life of the scope.
class DisabledWidget {
 public:
  explicit DisabledWidget(QWidget* widget) : widget_(widget) { widget_->setEnabled(false); }
  ~DisabledWidget() { widget_->setEnabled(true); }
  DisabledWidget(const DisabledWidget&) = delete;
  DisabledWidget& operator=(const DisabledWidget&) = delete;

 private:
  QWidget* widget_;
};

// A button that shows, enables and fires an action, as a button bound to an
// action of an action list does.
void BindButtonToAction(QPushButton* button, QAction* action) {
  button->setText(action->text());
  button->setEnabled(action->isEnabled());
  QObject::connect(button, &QPushButton::clicked, action, &QAction::trigger);
  QObject::connect(action, &QAction::changed, button, [button, action] {
    button->setText(action->text());
    button->setEnabled(action->isEnabled());
  });
}

}  // namespace

// Keeps the window alive during a run without letting the user act: the
// selected row follows the file being read, the status bar shows progress,
// and pending paints (never user input) are handled at most ten times a
// second.
class TDorvaneForm::RunProgress : public RunObserver {
 public:
  explicit RunProgress(TDorvaneForm& form) : form_(form) {}

  void BeforeFile(int index, const std::string& progressText) override {
    const QModelIndex row = form_.file_list_box_model_->index(index);
    form_.FileListBox->selectionModel()->setCurrentIndex(row, QItemSelectionModel::ClearAndSelect);
    form_.FileListBox->scrollTo(row);
    form_.SetStatusText(QString::fromStdString(progressText));
    Repaint();
  }

  void AfterFile(int /*index*/, const std::string& /*rowText*/, StampOutcome /*outcome*/) override {
    form_.FileListBox->viewport()->update();
  }

 private:
  void Repaint() {
    if (clock_.isValid() && clock_.elapsed() < 100) return;
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    clock_.start();
  }

  TDorvaneForm& form_;
  QElapsedTimer clock_;
};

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

bool LoadQtJapaneseTexts(QTranslator& translator) {
  // The window speaks Japanese whatever the system's language, so Qt's own
  // texts are loaded in Japanese too rather than by the system locale.
  return translator.load(QLocale(QLocale::Japanese, QLocale::Japan), QStringLiteral("qtbase"),
                         QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath));
}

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

void TDorvaneForm::CreateControls() {
  setObjectName(QStringLiteral("DorvaneForm"));
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setMinimumSize(480, 200);
  setWindowTitle(QString::fromUtf8(kApplicationTitle));

  StartAction = new QAction(QStringLiteral("開始"), this);
  StartAction->setObjectName(QStringLiteral("StartAction"));
  ClrListAction = new QAction(QStringLiteral("クリア"), this);
  ClrListAction->setObjectName(QStringLiteral("ClrListAction"));

  auto* client = new QWidget(this);
  auto* layout = new QVBoxLayout(client);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  // The operation controls sit at fixed places, as designed at 96 dpi.
  OpPanel = new QWidget(client);
  OpPanel->setObjectName(QStringLiteral("OpPanel"));
  OpPanel->setFixedHeight(97);
  const auto place = [](QWidget* w, const char* name, int x, int y, int width, int height) {
    w->setObjectName(QString::fromLatin1(name));
    w->setGeometry(x, y, width, height);
  };
  AddDirBtn = new QPushButton(QStringLiteral("ディレクトリ追加"), OpPanel);
  place(AddDirBtn, "AddDirBtn", 8, 8, 110, 25);
  AddFileBtn = new QPushButton(QStringLiteral("ファイル追加"), OpPanel);
  place(AddFileBtn, "AddFileBtn", 120, 8, 110, 25);
  ClrListBtn = new QPushButton(OpPanel);
  place(ClrListBtn, "ClrListBtn", 240, 8, 75, 25);
  BindButtonToAction(ClrListBtn, ClrListAction);
  ExeButton = new QPushButton(OpPanel);
  place(ExeButton, "ExeButton", 376, 8, 75, 25);
  BindButtonToAction(ExeButton, StartAction);
  OptSubCheckBox = new QCheckBox(QStringLiteral("サブディレクトリ"), OpPanel);
  place(OptSubCheckBox, "OptSubCheckBox", 16, 40, 125, 17);
  OptLogCheckBox = new QCheckBox(QStringLiteral("ログを出力"), OpPanel);
  place(OptLogCheckBox, "OptLogCheckBox", 376, 40, 91, 17);
  FextEdit = new QLineEdit(OpPanel);
  place(FextEdit, "FextEdit", 96, 67, 355, 21);
  FextEdit->setToolTip(QStringLiteral(". で区切って複数指定可能"));
  // The edit's label: 60 wide, three pixels to its left.
  fext_edit_label_ = new QLabel(QStringLiteral("対象拡張子"), OpPanel);
  place(fext_edit_label_, "fext_edit_label_", 96 - 3 - 60, 67, 60, 21);
  fext_edit_label_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  fext_edit_label_->setBuddy(FextEdit);

  file_list_box_model_ = new FileListModel(*this, this);
  file_list_box_delegate_ = new FileListDelegate(*this, this);
  FileListBox = new QListView(client);
  FileListBox->setObjectName(QStringLiteral("FileListBox"));
  FileListBox->setUniformItemSizes(true);
  FileListBox->setSelectionMode(QAbstractItemView::SingleSelection);
  FileListBox->setEditTriggers(QAbstractItemView::NoEditTriggers);
  FileListBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  FileListBox->setModel(file_list_box_model_);
  FileListBox->setItemDelegate(file_list_box_delegate_);

  layout->addWidget(OpPanel);
  layout->addWidget(FileListBox, 1);
  setCentralWidget(client);

  StatusBar1 = new QStatusBar(this);
  StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
  StatusBar1->setFixedHeight(19);
  setStatusBar(StatusBar1);

  setTabOrder(FileListBox, AddDirBtn);
  setTabOrder(AddDirBtn, AddFileBtn);
  setTabOrder(AddFileBtn, ClrListBtn);
  setTabOrder(ClrListBtn, ExeButton);
  setTabOrder(ExeButton, OptSubCheckBox);
  setTabOrder(OptSubCheckBox, OptLogCheckBox);
  setTabOrder(OptLogCheckBox, FextEdit);

  connect(AddDirBtn, &QPushButton::clicked, this, &TDorvaneForm::AddDirBtnClick);
  connect(AddFileBtn, &QPushButton::clicked, this, &TDorvaneForm::AddFileBtnClick);
  connect(StartAction, &QAction::triggered, this, &TDorvaneForm::StartActionExecute);
  connect(ClrListAction, &QAction::triggered, this, &TDorvaneForm::ClrListActionExecute);
}

void TDorvaneForm::FormCreate() {
  FIni = std::make_unique<IniFile>(paths_.iniPath);
  FPathList.Clear();
  FRowList.clear();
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
  SetStatusText(kStatusPrompt);
  FextEdit->setText(QString::fromStdString(FIni->ReadString("Option", "FileExt", ".jpg")));
  // No control on the form: StrictRead=1, set by hand, keeps the reader to
  // the strict container layouts. The key is only read, never written.
  read_mode_ = FIni->ReadBool("Option", "StrictRead", false) ? ReadMode::kStrict : ReadMode::kWide;
  file_list_box_delegate_->SetRowHeight(
      RowHeightForFontHeight(QFontInfo(FileListBox->font()).pixelSize()));
  FileListBox->doItemsLayout();
}

void TDorvaneForm::FormClose() {
  // All eight keys in one write that replaces the file whole: a failure
  // leaves the old settings as they were and is said in the status bar.
  // x() and y() are the frame's position, as FormShow restores it.
  const auto flag = [](bool on) { return std::string(on ? "1" : "0"); };
  const std::error_code error = FIni->WriteValues({
      {"General", "WinLeft", std::to_string(x())},
      {"General", "WinTop", std::to_string(y())},
      {"General", "WinWidth", std::to_string(width())},
      {"General", "WinHeight", std::to_string(height())},
      {"General", "ImgSrcDir", FImgSrcDir},
      {"General", "OptSubDir", flag(OptSubCheckBox->isChecked())},
      {"General", "OptLog", flag(OptLogCheckBox->isChecked())},
      {"Option", "FileExt", FextEdit->text().toStdString()},
  });
  if (error) SetStatusText(kSettingsNotSaved + QString::fromStdString(error.message()));
}

void TDorvaneForm::FormResize() {
  // The shortened paths depend on the width.
  FileListBox->viewport()->update();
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
  // Only paints are handled during a run, but a close request from the
  // window manager can still arrive; the run finishes first.
  if (FRunning) {
    event->ignore();
    return;
  }
  FormClose();
  event->accept();
}

void TDorvaneForm::resizeEvent(QResizeEvent* event) {
  QMainWindow::resizeEvent(event);
  FormResize();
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

template <typename Operation>
void TDorvaneForm::ReportErrors(Operation operation) {
  try {
    operation();
  } catch (const std::exception& error) {
    dialogs_->ShowError(this, QString::fromUtf8(kApplicationTitle),
                        QString::fromUtf8(error.what()));
  }
  UpdateActions();
}

void TDorvaneForm::SetStatusText(const QString& text) { StatusBar1->showMessage(text); }

QString TDorvaneForm::StatusText() const { return StatusBar1->currentMessage(); }

void TDorvaneForm::SetRowCount(int count) {
  file_list_box_model_->SetCount(count);
  UpdateActions();
}

void TDorvaneForm::UpdateActions() {
  StartActionUpdate();
  ClrListActionUpdate();
}

void TDorvaneForm::ClearLists() {
  FPathList.Clear();
  FRowList.clear();
  given_paths_.clear();
  SetRowCount(0);
  FDone = false;
  UpdateActions();
}

void TDorvaneForm::CollectFiles(const std::string& directory, std::vector<std::string>& out,
                                std::vector<CollectError>* errors) const {
  dorvane::CollectFiles(directory, FextEdit->text().toStdString(), OptSubCheckBox->isChecked(), out,
                        errors);
}

void TDorvaneForm::ShowSearchResult(const std::vector<CollectError>& errors) {
  // Without errors an empty search leaves the status as it was.
  QString text;
  if (FPathList.Count() > 0) text = CountText(FPathList.Count());
  if (!errors.empty()) {
    // The path is shown as the list shows it, with replacement characters
    // where its bytes are not UTF-8.
    const CollectError& first = errors.front();
    if (!text.isEmpty()) text += QStringLiteral("。");
    text += kUnreadableDirectories.arg(errors.size()) + QStringLiteral("\"") +
            QString::fromStdString(first.path) + QStringLiteral("\" (") +
            QString::fromStdString(first.reason.message()) + QStringLiteral(")");
  }
  if (!text.isEmpty()) SetStatusText(text);
}

void TDorvaneForm::MergeCandidates(std::vector<std::string>&& candidates) {
  FPathList.Merge(std::move(candidates));
  FRowList = FPathList.Paths();  // every row shows its plain path again
  SetRowCount(FPathList.Count());
}

void TDorvaneForm::AddDirBtnClick() {
  ReportErrors([this] {
    // Cleared before the dialog, so a cancelled dialog still leaves the
    // finished list empty.
    if (FDone) ClearLists();
    const QUrl chosen = dialogs_->SelectDirectory(this, QStringLiteral("画像ディレクトリを追加"),
                                                  QString::fromStdString(FImgSrcDir));
    if (!chosen.isLocalFile()) return;
    FImgSrcDir = LocalPath(chosen);
    given_paths_.push_back(FImgSrcDir);
    BusyCursor busy;
    DisabledWidget panel(OpPanel);
    SetStatusText(kStatusSearching);
    std::vector<std::string> candidates;
    std::vector<CollectError> errors;
    CollectFiles(FImgSrcDir, candidates, &errors);
    MergeCandidates(std::move(candidates));
    ShowSearchResult(errors);
  });
}

void TDorvaneForm::AddFileBtnClick() {
  ReportErrors([this] {
    if (FDone) ClearLists();
    OpenFilesRequest request;
    request.title = QStringLiteral("画像ファイルを追加");
    request.filter = QStringLiteral("JPEGファイル(*.JPG) (*.JPG *.JPE *.JPEG)");
    request.defaultSuffix = QStringLiteral("JPG");
    request.initialFileName = QStringLiteral("*.JPG");
    request.multiSelect = true;
    const QList<QUrl> files = dialogs_->OpenFiles(this, request);
    std::vector<std::string> candidates;
    candidates.reserve(static_cast<std::size_t>(files.size()));
    for (const QUrl& file : files) {
      if (file.isLocalFile()) candidates.push_back(LocalPath(file));
    }
    if (candidates.empty()) return;
    given_paths_.insert(given_paths_.end(), candidates.begin(), candidates.end());
    MergeCandidates(std::move(candidates));
    SetStatusText(CountText(FPathList.Count()));
  });
}

void TDorvaneForm::WMDropFiles(const std::vector<std::string>& names) {
  ReportErrors([this, &names] {
    if (!names.empty()) {
      BusyCursor busy;
      DisabledWidget panel(OpPanel);
      std::vector<std::string> candidates;
      std::vector<CollectError> errors;
      for (const std::string& path : names) {
        // Follows a symbolic link to its target. A name that cannot be
        // looked at counts as a directory: its search finds nothing and says
        // why.
        std::error_code error;
        const std::filesystem::file_status status = std::filesystem::status(path, error);
        const bool directory = error || status.type() == std::filesystem::file_type::not_found ||
                               status.type() == std::filesystem::file_type::directory;
        if (directory) {
          SetStatusText(kStatusSearching);
          StatusBar1->repaint();
          CollectFiles(path, candidates, &errors);
          SetStatusText(QString());
          StatusBar1->repaint();
        } else {
          candidates.push_back(path);  // dropped files skip the extension list
        }
      }
      if (FDone) {  // the finished run's list is discarded
        FPathList.Clear();
        FRowList.clear();
        given_paths_.clear();
        SetRowCount(0);
      }
      given_paths_.insert(given_paths_.end(), names.begin(), names.end());
      MergeCandidates(std::move(candidates));
      ShowSearchResult(errors);
      FDone = false;
    }
    activateWindow();
    raise();
  });
}

void TDorvaneForm::ClrListActionExecute() {
  ClearLists();
  SetStatusText(kStatusPrompt);
}

void TDorvaneForm::ClrListActionUpdate() {
  ClrListAction->setEnabled(file_list_box_model_->rowCount() >= 1);
}

void TDorvaneForm::StartActionUpdate() {
  StartAction->setEnabled(!FDone && file_list_box_model_->rowCount() >= 1);
}

void TDorvaneForm::StartActionExecute() {
  ReportErrors([this] {
    if (FPathList.Count() == 0) return;
    // The journal is started before anything else: a run that could not be
    // undone does not begin.
    std::unique_ptr<Journal> journal;
    if (paths_.keepJournal) {
      int error = 0;
      journal = Journal::Start(paths_.journalDirectory, "window", given_paths_, error);
      if (journal == nullptr) {
        throw std::runtime_error("ジャーナルを \"" + paths_.journalDirectory +
                                 "\" に作成できません (" + std::strerror(error) +
                                 ")。ファイルは変更していません。");
      }
    }
    BusyCursor busy;
    FRunning = true;
    struct RunningFlag {
      bool& flag;
      ~RunningFlag() { flag = false; }
    } running{FRunning};
    DisabledWidget panel(OpPanel);
    RunProgress progress(*this);
    // The files are read ahead on other threads; the rows, the selection and
    // the status bar still advance here, one file after another.
    RunOptions options;
    options.jobs = run_jobs_;
    options.readMode = read_mode_;
    options.journal = journal.get();
    std::optional<DateCache> cache;
    if (!paths_.dateCacheDirectory.empty()) {
      cache.emplace(DateCache::FileIn(paths_.dateCacheDirectory, read_mode_), read_mode_);
      cache->Load();
      options.cache = &*cache;
    }
    const RunCounters counters = RunTimestamps(FPathList.Paths(), FRowList, &progress, options);
    // A cache that cannot be written only costs the next run its time.
    if (cache) cache->Save();
    FRunning = false;
    FDone = true;
    FileListBox->viewport()->update();
    const QString summary = QString::fromStdString(SummaryText(counters));
    if (journal != nullptr) {
      if (const int error = journal->Finish(); error != 0) {
        SetStatusText(summary);
        throw std::runtime_error("ジャーナル \"" + journal->Path() + "\" を書き込めません (" +
                                 std::strerror(error) + ")");
      }
    }
    if (OptLogCheckBox->isChecked()) {
      if (const std::error_code error =
              WriteRunLog(paths_.logPath, FPathList.Paths(), FRowList, summary.toStdString())) {
        // The rows keep their results; the counts stay visible below them.
        SetStatusText(summary);
        throw std::runtime_error("ファイル \"" + paths_.logPath +
                                 "\" を作成できません: " + error.message());
      }
    }
    SetStatusText(summary);
    busy.Restore();
    UpdateActions();
    dialogs_->ShowMessage(this, QStringLiteral("終了"), summary);
  });
}

QString TDorvaneForm::FileListBoxData(int index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= FRowList.size()) return QString();
  return QString::fromStdString(FRowList[static_cast<std::size_t>(index)]);
}

int TDorvaneForm::AvailablePathWidth(const QFontMetrics& metrics) const {
  int width = FileListBox->viewport()->width() - 4;
  if (FRunning || FDone) {
    width -= metrics.horizontalAdvance(QString::fromUtf16(
                 kResultColumnSample.data(), static_cast<qsizetype>(kResultColumnSample.size()))) +
             32;
  }
  return width;
}

std::pair<std::u16string, std::u16string> TDorvaneForm::RowColumns(int index) const {
  const auto i = static_cast<std::size_t>(index);
  if (i < FPathList.Paths().size() && i < FRowList.size()) {
    // A name may itself hold a TAB, so the row is split after its known path
    // (its bytes shown with replacement characters where they are not UTF-8);
    // that is the row's last TAB whenever it has a result, which never holds
    // one.
    const std::string& path = FPathList.Paths()[i];
    const std::string& row = FRowList[i];
    if (row.starts_with(path)) {
      const std::string_view rest = std::string_view(row).substr(path.size());
      return {QString::fromStdString(path).toStdU16String(),
              QString::fromUtf8(rest.substr(rest.empty() ? 0 : 1)).toStdU16String()};
    }
  }
  // Otherwise the row text as the list has it, which asks FileListBoxData.
  std::u16string path =
      file_list_box_model_->data(file_list_box_model_->index(index), Qt::DisplayRole)
          .toString()
          .toStdU16String();
  const std::size_t tab = path.rfind(u'\t');
  if (tab == std::u16string::npos) return {path, {}};
  std::u16string result = path.substr(tab + 1);
  path.resize(tab);
  return {path, result};
}

QString TDorvaneForm::ShortenedPath(int index) const {
  const std::u16string path = RowColumns(index).first;
  const QFont font = FileListBox->font();
  const FontMetricsSurface surface(font);
  return QString::fromStdU16String(
      FitTextToWidth(path, surface, AvailablePathWidth(QFontMetrics(font))));
}

void TDorvaneForm::FileListBoxDrawItem(QPainter& painter, int index, const QRect& rect,
                                       bool selected) {
  painter.save();
  painter.setFont(FileListBox->font());
  const QPalette& palette = FileListBox->palette();
  painter.fillRect(rect, palette.color(selected ? QPalette::Highlight : QPalette::Base));
  painter.setPen(palette.color(selected ? QPalette::HighlightedText : QPalette::Text));

  const auto [path, result] = RowColumns(index);
  const FontMetricsSurface surface(painter.font());
  const int available = AvailablePathWidth(painter.fontMetrics());
  const int flags = Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine;
  const int unbounded = 1 << 16;
  painter.drawText(QRect(rect.left() + 2, rect.top() + 1, unbounded, rect.height()), flags,
                   QString::fromStdU16String(FitTextToWidth(path, surface, available)));
  if (FRunning || FDone) {
    if (result.find(u"失敗") != std::u16string::npos ||
        result.find(u"不明") != std::u16string::npos) {
      painter.setPen(QColor(255, 0, 0));  // also on the selected row
    }
    painter.drawText(
        QRect(rect.left() + 2 + available + 24, rect.top() + 1, unbounded, rect.height()), flags,
        QString::fromStdU16String(result));
  }
  painter.restore();
}

}  // namespace dorvane
