#include "app/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDateTime>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFontInfo>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QListView>
#include <QLocale>
#include <QMimeData>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTranslator>
#include <QUrl>
#include <QVBoxLayout>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <filesystem>
#include <initializer_list>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "app/dialog_provider.h"
#include "app/file_list_view.h"
#include "app/history_dialog.h"
#include "engine/date_cache.h"
#include "engine/history.h"
#include "engine/journal.h"
#include "engine/run_session.h"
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

// The widest result a row can show: the date that was set.
constexpr std::u16string_view kResultColumnSample = u"9999/99/99 99:99:99";
// The 終了 box names this many unreadable directories, then counts the rest.
constexpr std::size_t kListedDirectories = 10;

// The hourglass for the whole application until restored or destroyed.
class BusyCursor {
 public:
  explicit BusyCursor(Qt::CursorShape shape = Qt::WaitCursor) {
    QApplication::setOverrideCursor(shape);
  }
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

// The reason of a directory search error in the window's language.
QString CollectErrorText(const std::error_code& reason) {
  if (reason.category() == std::system_category() || reason.category() == std::generic_category())
    return SystemErrorText(reason.value());
  return QString::fromStdString(reason.message());
}

// A journal's time in local time, as the 履歴 dialog shows it.
QString LocalTimeText(const timespec& time) {
  return QDateTime::fromSecsSinceEpoch(time.tv_sec).toString(QStringLiteral("yyyy/MM/dd HH:mm:ss"));
}

// What ran a journal, in the window's words.
QString CommandText(const std::string& command) {
  if (command == "stamp") return QCoreApplication::translate("dorvane", "コマンドライン");
  if (command == "window") return QCoreApplication::translate("dorvane", "ウィンドウ");
  if (command == "undo") return QCoreApplication::translate("dorvane", "元に戻す");
  if (command == "redo") return QCoreApplication::translate("dorvane", "やり直し");
  return QString::fromStdString(command);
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
      row.state = QCoreApplication::translate("dorvane", "読み込めません: %1")
                      .arg(QString::fromStdString(entry->message));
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

// Keeps what an undo or redo skipped or could not do, for its summary.
class ActionReport : public ActionObserver {
 public:
  void AfterEntry(const JournalEntry& entry, UndoOutcome outcome,
                  const TimeChange& change) override {
    QString reason;
    switch (outcome) {
      case UndoOutcome::kRestored:
      case UndoOutcome::kAlready:
        return;
      case UndoOutcome::kReplaced:
        reason = QCoreApplication::translate(
            "dorvane", "スキップ: 実行の後で別のファイルに置き換えられています");
        break;
      case UndoOutcome::kModified:
        reason = QCoreApplication::translate(
            "dorvane", "スキップ: 実行の後でタイムスタンプが変更されています");
        break;
      case UndoOutcome::kFailed:
        reason = QCoreApplication::translate("dorvane", "失敗: ") + SystemErrorText(change.error);
        break;
    }
    if (lines_.size() < static_cast<qsizetype>(kListedDirectories)) {
      lines_ << QString::fromStdString(entry.path) + " (" + reason + ")";
    } else {
      ++more_;
    }
  }
  QString Details() const {
    QStringList lines = lines_;
    if (more_ > 0)
      lines << QCoreApplication::translate("dorvane::TDorvaneForm", "  ほか%1個").arg(more_);
    return lines.join(u'\n');
  }

 private:
  QStringList lines_;
  int more_ = 0;
};

}  // namespace

QString SystemErrorText(int error) {
  switch (error) {
    case EACCES:
      return QCoreApplication::translate("dorvane", "アクセスが拒否されました");
    case EPERM:
      return QCoreApplication::translate("dorvane", "操作が許可されていません");
    case ENOENT:
      return QCoreApplication::translate("dorvane", "ファイルまたはディレクトリがありません");
    case ENOTDIR:
      return QCoreApplication::translate("dorvane", "ディレクトリではありません");
    case EISDIR:
      return QCoreApplication::translate("dorvane", "ディレクトリです");
    case EROFS:
      return QCoreApplication::translate("dorvane", "読み取り専用のファイルシステムです");
    case EIO:
      return QCoreApplication::translate("dorvane", "入出力エラーです");
    case EMFILE:
      return QCoreApplication::translate("dorvane", "開いているファイルが多すぎます");
    case ENFILE:
      return QCoreApplication::translate("dorvane", "システム全体で開いているファイルが多すぎます");
    case ENAMETOOLONG:
      return QCoreApplication::translate("dorvane", "ファイル名が長すぎます");
    case ELOOP:
      return QCoreApplication::translate("dorvane", "シンボリックリンクの段数が多すぎます");
    case ENOSPC:
      return QCoreApplication::translate("dorvane", "デバイスに空き領域がありません");
    case ENOMEM:
      return QCoreApplication::translate("dorvane", "メモリが足りません");
    case EBUSY:
      return QCoreApplication::translate("dorvane", "デバイスまたはリソースが使用中です");
    case ETXTBSY:
      return QCoreApplication::translate("dorvane", "実行中のファイルです");
    case EINVAL:
      return QCoreApplication::translate("dorvane", "引数が無効です");
    case ESTALE:
      return QCoreApplication::translate("dorvane", "ファイルハンドルが古くなっています");
    case ETIMEDOUT:
      return QCoreApplication::translate("dorvane", "接続がタイムアウトしました");
    case ENODEV:
    case ENXIO:
      return QCoreApplication::translate("dorvane", "デバイスがありません");
    case EFBIG:
    case EOVERFLOW:
      return QCoreApplication::translate("dorvane", "ファイルが大きすぎます");
    case EAGAIN:
      return QCoreApplication::translate("dorvane", "一時的に利用できません");
    case EINTR:
      return QCoreApplication::translate("dorvane", "割り込まれました");
    default:
      // A rare one: its number and the system's own words.
      return QCoreApplication::translate("dorvane", "エラー %1 (%2)")
          .arg(error)
          .arg(QString::fromLocal8Bit(std::strerror(error)));
  }
}

namespace {

// Why a run, an undo or a redo did not begin; nothing was changed.
QString RefusalText(const SessionRefusal& refusal) {
  const QString directory = QString::fromStdString(refusal.directory);
  switch (refusal.kind) {
    case SessionRefusal::Kind::kLockHeld:
      return QCoreApplication::translate(
                 "dorvane::TDorvaneForm",
                 "ジャーナルのフォルダ \"%1\" は %2 が使用中です。ファイルは変更していません。")
          .arg(directory, QString::fromStdString(refusal.holder));
    case SessionRefusal::Kind::kNoPlan:
      return QString::fromStdString(refusal.message);
    case SessionRefusal::Kind::kNone:
    case SessionRefusal::Kind::kNoJournal:
      break;
  }
  return QCoreApplication::translate(
             "dorvane::TDorvaneForm",
             "ジャーナルを \"%1\" に作成できません (%2)。ファイルは変更していません。")
      .arg(directory, SystemErrorText(refusal.error));
}

}  // namespace

QString FailureReasonText(const FailureReason& reason) {
  QString text;
  switch (reason.kind) {
    case FailureKind::kNone:
      return text;
    case FailureKind::kImpossibleDate:
      text = QCoreApplication::translate("dorvane", "撮影日時が実在しない日時です");
      break;
    case FailureKind::kOutOfRange:
      text = QCoreApplication::translate("dorvane", "撮影日時が1980年から2107年の範囲外です");
      break;
    case FailureKind::kReadOnly:
      text = QCoreApplication::translate("dorvane", "読み取り専用のファイルです");
      break;
    case FailureKind::kNotOwner:
      text = QCoreApplication::translate("dorvane", "ファイルの所有者ではありません");
      break;
    case FailureKind::kNotRegular:
      text = QCoreApplication::translate("dorvane", "通常のファイルではありません");
      break;
    case FailureKind::kReplaced:
      text = QCoreApplication::translate("dorvane", "読み込んだ後にファイルが置き換えられました");
      break;
    case FailureKind::kReadRefused:
      text = QCoreApplication::translate("dorvane", "読み込みを拒否されました");
      break;
    case FailureKind::kWriteFailed:
      text = QCoreApplication::translate("dorvane", "タイムスタンプを設定できませんでした");
      break;
    case FailureKind::kListingRefused:
      text = QCoreApplication::translate("dorvane", "フォルダーの一覧を読み込めません");
      break;
    case FailureKind::kSidecarRefused:
      text = QCoreApplication::translate("dorvane", "サイドカーの読み込みを拒否されました");
      break;
    case FailureKind::kSidecarNotRegular:
      text = QCoreApplication::translate("dorvane", "サイドカーが通常のファイルではありません");
      break;
    case FailureKind::kSidecarTooLarge:
      text = QCoreApplication::translate("dorvane", "サイドカーが1 MiBを超えています");
      break;
    case FailureKind::kSidecarNoDate:
      text = QCoreApplication::translate("dorvane", "サイドカーが壊れているか日付がありません");
      break;
  }
  // The system's own words where they tell more than the kind: a refused
  // read or write.
  const bool systemSaysMore =
      reason.kind == FailureKind::kReadRefused || reason.kind == FailureKind::kWriteFailed ||
      reason.kind == FailureKind::kListingRefused || reason.kind == FailureKind::kSidecarRefused;
  if (systemSaysMore && reason.error != 0)
    text += QStringLiteral(" (") + SystemErrorText(reason.error) + ")";
  return text;
}

std::string ExtensionListText(const QString& field, ReadMode mode) {
  // Words parted by commas, semicolons or blanks; in each, the stars of a
  // file pattern dropped and the rest parted at its dots: "*.jpg *.heic"
  // and ".jpg.heic" are both ".jpg.heic". A word of stars and dots alone
  // ("*", "*.*"), or a field that names no extension, means every format
  // the read knows.
  std::string out;
  bool every = false;
  QString word;
  const auto flush = [&out, &word, &every] {
    if (word.isEmpty()) return;
    bool named = false;
    for (const QString& piece : word.split(u'.', Qt::SkipEmptyParts)) {
      qsizetype star = 0;
      while (star < piece.size() && piece[star] == u'*') ++star;
      if (star == piece.size()) continue;
      out += '.';
      out += piece.mid(star).toStdString();
      named = true;
    }
    if (!named) every = true;
    word.clear();
  };
  for (const QChar c : field) {
    if (c == u',' || c == u';' || c.isSpace()) {
      flush();
    } else {
      word += c;
    }
  }
  flush();
  if (every || out.empty()) return KnownExtensions(mode);
  return out;
}

QString OpenFilesFilter(ReadMode mode) {
  // The file dialog matches names case by case: each extension in the two
  // cases names are usually written in.
  QStringList patterns;
  for (const QString& extension :
       QString::fromStdString(KnownExtensions(mode)).split(u'.', Qt::SkipEmptyParts)) {
    patterns << QStringLiteral("*.") + extension.toLower()
             << QStringLiteral("*.") + extension.toUpper();
  }
  patterns.removeDuplicates();
  return QCoreApplication::translate("dorvane", "画像・動画ファイル") + " (" + patterns.join(u' ') +
         ");;" +
         QCoreApplication::translate("dorvane", "JPEGファイル(*.JPG) (*.JPG *.JPE *.JPEG)") + ";;" +
         QCoreApplication::translate("dorvane", "すべてのファイル") + " (*)";
}

// The reports of a backlog that are still shown one by one.
constexpr std::size_t kShownBacklog = 16;

// Carries what the run's thread reports to the window. That thread queues
// each report; the window takes them in their order from its event loop, at
// most a fiftieth of a second at a time, so that between them it still
// moves, resizes, paints and takes the 中止 button and the close box.
class TDorvaneForm::RunProgress : public RunObserver {
 public:
  explicit RunProgress(TDorvaneForm& form) : form_(form) {}

  // On the run's thread.
  void BeforeFile(int index, const std::string& /*progressText*/) override {
    if (form_.before_file_hook_) form_.before_file_hook_(index, *this);
    Push({Report::kBefore, index, {}, StampOutcome::kNotRead, {}});
  }
  void AfterFile(int index, const std::string& rowText, StampOutcome outcome) override {
    Push({Report::kAfter, index, rowText, outcome, {}});
  }
  void FileFailed(int index, const FailureReason& reason) override {
    Push({Report::kFailed, index, {}, StampOutcome::kNotRead, reason});
  }
  // The run's last report: what it answered, or the error that ended it.
  void Finished(const RunCounters& counters, std::exception_ptr error) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      result_ = counters;
      error_ = std::move(error);
    }
    Push({Report::kFinished, 0, {}, StampOutcome::kNotRead, {}});
  }

  // On the window's thread: handles events until every report of the
  // finished run has been taken.
  void Wait() {
    if (!finished_) loop_.exec();
  }
  RunCounters Result() const { return result_; }
  std::exception_ptr Error() const { return error_; }
  // The rows reported so far.
  int Done() const { return done_; }

 private:
  struct Report {
    enum Kind { kBefore, kAfter, kFailed, kFinished } kind;
    int index = 0;
    std::string row;
    StampOutcome outcome = StampOutcome::kNotRead;
    FailureReason reason;
  };

  void Push(Report report) {
    bool wake = false;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      queued_.push_back(std::move(report));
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
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      wake_posted_ = false;
      for (Report& report : queued_) taken_.push_back(std::move(report));
      queued_.clear();
    }
    QElapsedTimer slice;
    slice.start();
    while (!taken_.empty()) {
      Handle(taken_.front());
      taken_.pop_front();
      if (!taken_.empty() && slice.elapsed() >= 20) {
        Post();
        break;
      }
    }
    form_.FileListBox->viewport()->update();
    form_.ShowProgress(done_, static_cast<int>(form_.FRowList.size()));
    if (finished_) loop_.quit();
  }

  void Handle(Report& report) {
    switch (report.kind) {
      case Report::kBefore: {
        // Behind a long backlog only the last files in it are shown: the
        // window catches up with the run instead of showing each file.
        if (taken_.size() > kShownBacklog) break;
        const QModelIndex row = form_.file_list_box_model_->index(report.index);
        form_.FileListBox->selectionModel()->setCurrentIndex(row,
                                                             QItemSelectionModel::ClearAndSelect);
        form_.FileListBox->scrollTo(row);
        form_.SetStatusText(ProgressLine(report.index, counters_));
        break;
      }
      case Report::kAfter:
        form_.FRowList[static_cast<std::size_t>(report.index)].swap(report.row);
        if (report.outcome == StampOutcome::kSet) ++counters_.successes;
        if (report.outcome == StampOutcome::kFailed) ++counters_.failures;
        if (report.outcome == StampOutcome::kUnknown) ++counters_.unknowns;
        done_ = report.index + 1;
        break;
      case Report::kFailed:
        form_.failure_reasons_[report.index] = report.reason;
        break;
      case Report::kFinished:
        finished_ = true;
        break;
    }
  }

  TDorvaneForm& form_;
  QObject context_;
  QEventLoop loop_;
  // Shared with the run's thread.
  std::mutex mutex_;
  std::vector<Report> queued_;
  bool wake_posted_ = false;
  RunCounters result_;
  std::exception_ptr error_;
  // The window's thread alone.
  std::deque<Report> taken_;
  RunCounters counters_;
  int done_ = 0;
  bool finished_ = false;
};

QString TDorvaneForm::ProgressLine(int index, const RunCounters& counters) {
  QString text = tr("処理中... %1").arg(index);
  if (counters.failures != 0) text += tr("  失敗=%1").arg(counters.failures);
  if (counters.unknowns != 0) text += tr("  不明=%1").arg(counters.unknowns);
  return text;
}

QString TDorvaneForm::SummaryLine(const RunCounters& counters) {
  QString text = tr("%nファイルのタイムスタンプを設定しました", nullptr, counters.successes);
  if (counters.failures != 0) text += tr("  失敗=%1").arg(counters.failures);
  if (counters.unknowns != 0) text += tr("  不明=%1").arg(counters.unknowns);
  return text;
}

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

WindowLanguage ChooseWindowLanguage(const QString& option, const QByteArray& languageVariable,
                                    const QLocale& locale) {
  const auto fromName = [](QStringView name) {
    return name.startsWith(u"ja") ? WindowLanguage::kJapanese : WindowLanguage::kEnglish;
  };
  if (!option.isEmpty()) return fromName(option);
  // LANGUAGE lists languages by preference, parted by colons.
  for (const QByteArray& name : languageVariable.split(':')) {
    if (!name.isEmpty()) return fromName(QString::fromLatin1(name));
  }
  return locale.language() == QLocale::Japanese ? WindowLanguage::kJapanese
                                                : WindowLanguage::kEnglish;
}

bool LoadWindowTexts(WindowLanguage language, QTranslator& windowTexts, QTranslator& qtTexts) {
  // The window's texts are written in Japanese; English comes from the
  // translation built into the program. Qt's own dialogs are English unless
  // given their Japanese texts.
  if (language == WindowLanguage::kJapanese) return LoadQtJapaneseTexts(qtTexts);
  return windowTexts.load(QStringLiteral(":/i18n/dorvane_en.qm"));
}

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

  StartAction = new QAction(tr("開始"), this);
  StartAction->setObjectName(QStringLiteral("StartAction"));
  ClrListAction = new QAction(tr("クリア"), this);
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
  AddDirBtn = new QPushButton(tr("ディレクトリ追加"), OpPanel);
  place(AddDirBtn, "AddDirBtn", 8, 8, 110, 25);
  AddFileBtn = new QPushButton(tr("ファイル追加"), OpPanel);
  place(AddFileBtn, "AddFileBtn", 120, 8, 110, 25);
  ClrListBtn = new QPushButton(OpPanel);
  place(ClrListBtn, "ClrListBtn", 240, 8, 75, 25);
  BindButtonToAction(ClrListBtn, ClrListAction);
  ExeButton = new QPushButton(OpPanel);
  place(ExeButton, "ExeButton", 376, 8, 75, 25);
  BindButtonToAction(ExeButton, StartAction);
  SettingsBtn = new QPushButton(tr("設定"), OpPanel);
  place(SettingsBtn, "SettingsBtn", 240, 37, 75, 23);
  // Either side of 設定, in the room the check boxes leave.
  UndoBtn = new QPushButton(tr("元に戻す"), OpPanel);
  place(UndoBtn, "UndoBtn", 160, 37, 75, 23);
  UndoBtn->setToolTip(tr("この窓で前回設定したタイムスタンプを元に戻します"));
  HistoryBtn = new QPushButton(tr("履歴"), OpPanel);
  place(HistoryBtn, "HistoryBtn", 320, 37, 52, 23);
  HistoryBtn->setToolTip(tr("これまでの実行を一覧し、元に戻すかやり直します"));
  OptSubCheckBox = new QCheckBox(tr("サブディレクトリ"), OpPanel);
  place(OptSubCheckBox, "OptSubCheckBox", 16, 40, 125, 17);
  OptLogCheckBox = new QCheckBox(tr("ログを出力"), OpPanel);
  place(OptLogCheckBox, "OptLogCheckBox", 376, 40, 91, 17);
  FextEdit = new QLineEdit(OpPanel);
  place(FextEdit, "FextEdit", 96, 67, 355, 21);
  FextEdit->setToolTip(tr(". で区切って複数指定可能"));
  // An empty field means the default, which shows there in grey.
  FextEdit->setPlaceholderText(tr("* (対応するすべての形式)"));
  // The edit's label: 60 wide, three pixels to its left.
  fext_edit_label_ = new QLabel(tr("対象拡張子"), OpPanel);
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
  // The run's progress, shown from the start of a run until the list
  // changes: files done of all, and the time the rest should take.
  time_left_label_ = new QLabel(StatusBar1);
  time_left_label_->setObjectName(QStringLiteral("TimeLeftLabel"));
  time_left_label_->hide();
  StatusBar1->addPermanentWidget(time_left_label_);
  run_progress_bar_ = new QProgressBar(StatusBar1);
  run_progress_bar_->setObjectName(QStringLiteral("RunProgressBar"));
  run_progress_bar_->setFormat(QStringLiteral("%v/%m"));
  run_progress_bar_->setFixedSize(140, 15);
  run_progress_bar_->hide();
  StatusBar1->addPermanentWidget(run_progress_bar_);

  setTabOrder(FileListBox, AddDirBtn);
  setTabOrder(AddDirBtn, AddFileBtn);
  setTabOrder(AddFileBtn, ClrListBtn);
  setTabOrder(ClrListBtn, ExeButton);
  setTabOrder(ExeButton, OptSubCheckBox);
  setTabOrder(OptSubCheckBox, OptLogCheckBox);
  setTabOrder(OptLogCheckBox, FextEdit);
  setTabOrder(FextEdit, SettingsBtn);
  setTabOrder(SettingsBtn, UndoBtn);
  setTabOrder(UndoBtn, HistoryBtn);

  connect(AddDirBtn, &QPushButton::clicked, this, &TDorvaneForm::AddDirBtnClick);
  connect(AddFileBtn, &QPushButton::clicked, this, &TDorvaneForm::AddFileBtnClick);
  connect(SettingsBtn, &QPushButton::clicked, this, &TDorvaneForm::SettingsBtnClick);
  connect(UndoBtn, &QPushButton::clicked, this, &TDorvaneForm::UndoBtnClick);
  connect(HistoryBtn, &QPushButton::clicked, this, &TDorvaneForm::HistoryBtnClick);
  connect(StartAction, &QAction::triggered, this, &TDorvaneForm::StartActionExecute);
  connect(ClrListAction, &QAction::triggered, this, &TDorvaneForm::ClrListActionExecute);
  connect(FileListBox->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
          [this](const QModelIndex& current) {
            if (FDone && !FRunning && current.isValid()) ShowRowDetail(current.row());
          });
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
    date_choice_ = choice;
  }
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
  if (error) SetStatusText(tr("設定ファイルを保存できません: ") + CollectErrorText(error));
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
  // During a run the window asks first; stopping ends the run after the
  // file in hand, which then closes the window (see StartActionExecute).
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

void TDorvaneForm::SetStatusText(const QString& text) {
  StatusBar1->showMessage(text);
  // A line cut at the window's width is read whole on hovering it.
  StatusBar1->setToolTip(text);
}

QString TDorvaneForm::StatusText() const { return StatusBar1->currentMessage(); }

void TDorvaneForm::SetRowCount(int count) {
  file_list_box_model_->SetCount(count);
  UpdateActions();
}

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
                                       OptLogCheckBox, FextEdit, fext_edit_label_})
    control->setEnabled(enabled);
  ClrListActionUpdate();
  UndoHistoryUpdate();
}

void TDorvaneForm::ClearLists() {
  FPathList.Clear();
  FRowList.clear();
  given_paths_.clear();
  failure_reasons_.clear();
  search_errors_.clear();
  SetRowCount(0);
  FDone = false;
  run_progress_bar_->hide();
  time_left_label_->hide();
  UpdateActions();
}

void TDorvaneForm::CollectFiles(const std::string& directory, std::vector<std::string>& out,
                                std::vector<CollectError>* errors) const {
  dorvane::CollectFiles(directory, ExtensionListText(FextEdit->text(), read_mode_),
                        OptSubCheckBox->isChecked(), out, errors);
}

void TDorvaneForm::ShowSearchResult(const std::vector<CollectError>& errors, std::size_t found) {
  // What the search found, or that it found nothing, and how many files the
  // list holds; then the directories that could not be read, the first
  // named with its reason.
  QString text;
  if (found == 0) text = tr("対象ファイルが見つかりませんでした");
  if (FPathList.Count() > 0) {
    if (!text.isEmpty()) text += tr("。");
    text += tr("%n個の対象ファイルがあります", nullptr, FPathList.Count());
  }
  if (!errors.empty()) {
    // The path is shown as the list shows it, with replacement characters
    // where its bytes are not UTF-8.
    const CollectError& first = errors.front();
    text +=
        tr("。") +
        tr("読み込めないディレクトリが%n個あります: ", nullptr, static_cast<int>(errors.size())) +
        QStringLiteral("\"") + QString::fromStdString(first.path) + QStringLiteral("\" (") +
        CollectErrorText(first.reason) + QStringLiteral(")");
    search_errors_.insert(search_errors_.end(), errors.begin(), errors.end());
  }
  SetStatusText(text);
}

void TDorvaneForm::MergeCandidates(std::vector<std::string>&& candidates) {
  FPathList.Merge(std::move(candidates));
  FRowList = FPathList.Paths();  // every row shows its plain path again
  SetRowCount(FPathList.Count());
}

void TDorvaneForm::AddDirBtnClick() {
  ReportErrors([this] {
    const QUrl chosen = dialogs_->SelectDirectory(this, tr("画像ディレクトリを追加"),
                                                  QString::fromStdString(FImgSrcDir));
    // A cancelled dialog leaves the list, a finished one too, as it was.
    if (!chosen.isLocalFile()) return;
    if (FDone) ClearLists();
    FImgSrcDir = LocalPath(chosen);
    given_paths_.push_back(FImgSrcDir);
    BusyCursor busy;
    DisabledWidget panel(OpPanel);
    SetStatusText(tr("ファイル検索中..."));
    std::vector<std::string> candidates;
    std::vector<CollectError> errors;
    CollectFiles(FImgSrcDir, candidates, &errors);
    const std::size_t found = candidates.size();
    MergeCandidates(std::move(candidates));
    ShowSearchResult(errors, found);
  });
}

void TDorvaneForm::AddFileBtnClick() {
  ReportErrors([this] {
    OpenFilesRequest request;
    request.title = tr("画像ファイルを追加");
    request.filter = OpenFilesFilter(read_mode_);
    request.defaultSuffix = QStringLiteral("JPG");
    request.initialFileName = QStringLiteral("*.JPG");
    request.multiSelect = true;
    const QList<QUrl> files = dialogs_->OpenFiles(this, request);
    std::vector<std::string> candidates;
    candidates.reserve(static_cast<std::size_t>(files.size()));
    for (const QUrl& file : files) {
      if (file.isLocalFile()) candidates.push_back(LocalPath(file));
    }
    if (candidates.empty()) return;  // cancelled: the list stays as it was
    if (FDone) ClearLists();
    given_paths_.insert(given_paths_.end(), candidates.begin(), candidates.end());
    MergeCandidates(std::move(candidates));
    SetStatusText(tr("%n個の対象ファイルがあります", nullptr, FPathList.Count()));
  });
}

void TDorvaneForm::WMDropFiles(const std::vector<std::string>& names) {
  if (FRunning) {  // the list stays still during a run
    TakeHandedPaths(names);
    return;
  }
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
          SetStatusText(tr("ファイル検索中..."));
          StatusBar1->repaint();
          CollectFiles(path, candidates, &errors);
          SetStatusText(QString());
          StatusBar1->repaint();
        } else {
          candidates.push_back(path);  // dropped files skip the extension list
        }
      }
      if (FDone) ClearLists();  // the finished run's list is discarded
      given_paths_.insert(given_paths_.end(), names.begin(), names.end());
      const std::size_t found = candidates.size();
      MergeCandidates(std::move(candidates));
      ShowSearchResult(errors, found);
      FDone = false;
    }
    if (isMinimized()) showNormal();
    activateWindow();
    raise();
  });
}

void TDorvaneForm::TakeHandedPaths(const std::vector<std::string>& names) {
  if (FRunning) {
    handed_paths_.insert(handed_paths_.end(), names.begin(), names.end());
    if (isMinimized()) showNormal();
    activateWindow();
    raise();
    return;
  }
  WMDropFiles(names);
}

void TDorvaneForm::ClrListActionExecute() {
  if (FRunning) return;
  ClearLists();
  SetStatusText(tr("対象ディレクトリまたはファイルを指定してください (ドロップ可)"));
}

void TDorvaneForm::ClrListActionUpdate() {
  ClrListAction->setEnabled(!FRunning && file_list_box_model_->rowCount() >= 1);
}

void TDorvaneForm::StartActionUpdate() {
  // During a run the button stops it.
  StartAction->setText(FRunning ? tr("中止") : tr("開始"));
  StartAction->setEnabled(FRunning ? !stop_requested_.load()
                                   : !FDone && file_list_box_model_->rowCount() >= 1);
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
    const WindowSettings before = settings;
    // The dialog takes only values it has checked.
    if (!dialogs_->EditSettings(this, settings) || settings == before) return;
    date_choice_.sources = settings.sources;
    date_choice_.useOffset = settings.useOffset;
    date_choice_.shift = settings.shift;
    date_choice_.precise = settings.precise;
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
    if (const std::error_code error = FIni->WriteValues(values))
      SetStatusText(tr("設定ファイルを保存できません: ") + CollectErrorText(error));
  });
}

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

void TDorvaneForm::HistoryBtnClick() {
  if (FRunning || !paths_.keepJournal || paths_.journalDirectory.empty()) return;
  ReportErrors([this] {
    History history;
    std::vector<int> runs;
    QList<HistoryRow> rows;
    {
      BusyCursor busy;
      history = ReadHistory(paths_.journalDirectory);
      rows = HistoryRows(history, runs);
    }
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

void TDorvaneForm::CarryOutAction(RunAction wanted, const std::string& journal) {
  // Synchronous: an undo changes times only, a few thousand files a second
  // at the least, with the panel still and the busy cursor meanwhile.
  BusyCursor busy;
  DisabledWidget panel(OpPanel);
  ActionSettings settings;
  settings.wanted = wanted;
  settings.journal = journal;
  settings.directory = paths_.journalDirectory;
  UndoRedoAction action(std::move(settings));
  if (!action.Prepare()) {
    const QString reason = RefusalText(action.Refusal());
    throw std::runtime_error((action.Refusal().kind != SessionRefusal::Kind::kNoPlan ? reason
                              : wanted == RunAction::kUndo ? tr("元に戻せません: %1").arg(reason)
                                                           : tr("やり直せません: %1").arg(reason))
                                 .toStdString());
  }
  ActionReport report;
  UndoCounters counters;
  if (!action.CarryOut(&report, counters)) {
    throw std::runtime_error(RefusalText(action.Refusal()).toStdString());
  }
  const bool undo = action.Plan().action == RunAction::kUndo;
  const QString summary =
      (undo ? tr("元に戻しました") : tr("やり直しました")) + tr(": 復元=%1  スキップ=%2  失敗=%3")
                                                                 .arg(counters.restored)
                                                                 .arg(counters.skipped)
                                                                 .arg(counters.failed);
  SetStatusText(summary);
  if (const int finished = action.Finish(); finished != 0) {
    throw std::runtime_error(
        tr("ジャーナル \"%1\" を書き込めません (%2)")
            .arg(QString::fromStdString(action.JournalPath()), SystemErrorText(finished))
            .toStdString());
  }
  ReadLastRunState();
  busy.Restore();
  dialogs_->ShowSummary(this, undo ? tr("元に戻す") : tr("やり直し"), summary, report.Details());
}

void TDorvaneForm::ReadLastRunState() {
  if (last_run_journal_.empty()) return;
  const History history = ReadHistory(paths_.journalDirectory);
  const int index = FindInHistory(history, last_run_journal_);
  last_run_undone_ =
      index >= 0 && history.entries[static_cast<std::size_t>(index)].state == RunState::kUndone;
}

void TDorvaneForm::RequestStop() {
  if (!FRunning) return;
  stop_requested_ = true;
  UpdateActions();
}

void TDorvaneForm::ShowProgress(int done, int total) {
  run_progress_bar_->setMaximum(std::max(total, 1));
  run_progress_bar_->setValue(done);
  // The time left from the pace so far, once there is a pace to go by;
  // said again at most twice a second.
  if (!FRunning || done >= total) {
    time_left_label_->clear();
    return;
  }
  const qint64 elapsed = run_clock_.elapsed();
  if (done == 0 || elapsed < 1000) return;
  if (!time_left_label_->text().isEmpty() && elapsed < time_left_shown_at_ + 500) return;
  time_left_shown_at_ = elapsed;
  const qint64 seconds = std::max<qint64>(1, elapsed * (total - done) / done / 1000);
  time_left_label_->setText(seconds < 60 ? tr("残り約%1秒").arg(seconds)
                                         : tr("残り約%1分").arg((seconds + 59) / 60));
}

QString TDorvaneForm::ShownResult(std::u16string_view result) {
  // The result words are data (the log keeps them); the window shows them
  // in its own language.
  if (result == u"失敗") return tr("失敗");
  if (result == u"不明") return tr("不明");
  // A date from another source than the shooting date comes with the
  // source's name in a column of its own: shown after the date.
  QString shown = QString::fromUtf16(result.data(), static_cast<qsizetype>(result.size()));
  if (const qsizetype tab = shown.indexOf(QLatin1Char('\t')); tab >= 0) {
    shown = shown.left(tab) + QStringLiteral("  (") + shown.mid(tab + 1) + QLatin1Char(')');
  }
  return shown;
}

QString TDorvaneForm::FileListBoxToolTip(int index) const {
  const auto found = failure_reasons_.find(index);
  if (found == failure_reasons_.end()) return QString();
  return FailureReasonText(found->second);
}

void TDorvaneForm::ShowRowDetail(int index) {
  // A row without a reason brings the run's summary back.
  const QString reason = FileListBoxToolTip(index);
  if (reason.isEmpty()) {
    SetStatusText(run_summary_);
    return;
  }
  SetStatusText(ShownResult(RowColumns(index).second) + ": " + reason);
}

QString TDorvaneForm::SummaryDetails() const {
  QStringList lines;
  if (!failure_reasons_.empty()) {
    // The reasons, the most frequent first.
    std::vector<std::pair<QString, int>> counts;
    for (const auto& [index, reason] : failure_reasons_) {
      const QString text = FailureReasonText(reason);
      const auto same = std::find_if(counts.begin(), counts.end(),
                                     [&text](const auto& count) { return count.first == text; });
      if (same == counts.end()) {
        counts.emplace_back(text, 1);
      } else {
        ++same->second;
      }
    }
    std::stable_sort(counts.begin(), counts.end(), [](const auto& a, const auto& b) {
      return a.second != b.second ? a.second > b.second : a.first < b.first;
    });
    lines << tr("失敗・不明の理由:");
    for (const auto& [text, count] : counts) lines << tr("  %1: %2件").arg(text).arg(count);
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

void TDorvaneForm::StartActionExecute() {
  // The button says 中止 during a run.
  if (FRunning) {
    RequestStop();
    return;
  }
  ReportErrors([this] {
    if (FPathList.Count() == 0) return;
    // The lock and the journal come before anything else: a run that could
    // not be undone does not begin.
    SessionSettings settings;
    settings.command = "window";
    settings.given = given_paths_;
    settings.keepJournal = paths_.keepJournal && journal_wanted_;
    settings.journalDirectory = paths_.journalDirectory;
    settings.cacheDirectory = paths_.dateCacheDirectory;
    settings.logPath = OptLogCheckBox->isChecked() ? paths_.logPath : std::string();
    settings.run.jobs = run_jobs_;
    settings.run.readMode = read_mode_;
    settings.run.stop = &stop_requested_;
    settings.run.dates = date_choice_;
    RunSession session(std::move(settings));
    if (!session.Begin()) throw std::runtime_error(RefusalText(session.Refusal()).toStdString());
    BusyCursor busy(Qt::BusyCursor);
    FRunning = true;
    stop_requested_ = false;
    close_after_run_ = false;
    failure_reasons_.clear();
    struct RunningFlag {
      TDorvaneForm& form;
      ~RunningFlag() {
        form.FRunning = false;
        form.SetControlsEnabled(true);
      }
    } running{*this};
    SetControlsEnabled(false);
    UpdateActions();
    run_clock_.start();
    time_left_label_->clear();
    time_left_label_->show();
    run_progress_bar_->show();
    ShowProgress(0, FPathList.Count());
    // The files are read, decided and stamped on a thread of the run's own;
    // the rows, the selection and the status bar advance here, one file
    // after another, while the window keeps handling its events.
    RunProgress progress(*this);
    std::thread run([this, &progress, &session] {
      RunCounters counters;
      std::exception_ptr error;
      try {
        counters = session.Run(FPathList.Paths(), nullptr, &progress);
      } catch (...) {
        error = std::current_exception();
      }
      progress.Finished(counters, error);
    });
    progress.Wait();
    run.join();
    if (progress.Error()) std::rethrow_exception(progress.Error());
    const RunCounters counters = progress.Result();
    FRunning = false;
    FDone = true;
    UpdateActions();
    FileListBox->viewport()->update();
    const int total = FPathList.Count();
    ShowProgress(progress.Done(), total);
    QString summary = SummaryLine(counters);
    if (progress.Done() < total) {
      summary = tr("中止しました (%1/%nファイル)  ", nullptr, total).arg(progress.Done()) + summary;
    }
    // The log keeps the Japanese summary whatever the window's language.
    const SessionEnd end = session.End(FPathList.Paths(), FRowList, counters);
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
    dialogs_->ShowSummary(this, tr("終了"), summary, SummaryDetails());
  });
  // Paths handed over during the run are added now.
  if (!handed_paths_.empty() && !FRunning) {
    std::vector<std::string> names;
    names.swap(handed_paths_);
    WMDropFiles(names);
  }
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
        ShownResult(result));
  }
  painter.restore();
}

}  // namespace dorvane
