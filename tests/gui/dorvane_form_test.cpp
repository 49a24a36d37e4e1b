// The main window, driven through its controls on the offscreen platform.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSet>
#include <QSizeGrip>
#include <QSortFilterProxyModel>
#include <QStatusBar>
#include <QTableView>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <QTranslator>
#include <QTreeWidget>
#include <QUrl>
#include <QtTest>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>

#include "app/dialog_provider.h"
#include "app/main_window.h"
#include "app/path_handover.h"
#include "app/run_rows_model.h"
#include "engine/decide_file.h"
#include "engine/history.h"
#include "engine/journal.h"
#include "exif_jpeg.h"
#include "metadata/reader.h"
#include "read_later.h"
#include "sources/failure_reason.h"
#include "support/codepage.h"

using dorvane::DialogProvider;
using dorvane::OpenFilesRequest;
using dorvane::TDorvaneForm;

namespace {

const QString kPrompt =
    QStringLiteral("対象ディレクトリまたはファイルを指定してください (ドロップ可)");

// Answers every dialog from prepared replies and records what was asked.
class FakeDialogs : public DialogProvider {
 public:
  struct Message {
    QString caption, text;
    bool cursorRestored;
    bool panelEnabled;
  };

  QUrl SelectDirectory(QWidget*, const QString& caption, const QString& start) override {
    directoryCaptions.append(caption);
    directoryStarts.append(start);
    if (directoryReplies.isEmpty()) return {};
    const QString reply = directoryReplies.takeFirst();
    return reply.isEmpty() ? QUrl() : QUrl::fromLocalFile(reply);
  }
  QList<QUrl> OpenFiles(QWidget*, const OpenFilesRequest& request) override {
    fileRequests.append(request);
    if (!fileUrlReplies.isEmpty()) return fileUrlReplies.takeFirst();
    QList<QUrl> urls;
    if (!fileReplies.isEmpty()) {
      for (const QString& file : fileReplies.takeFirst()) urls.append(QUrl::fromLocalFile(file));
    }
    return urls;
  }
  void ShowMessage(QWidget* owner, const QString& caption, const QString& text) override {
    messages.append({caption, text, QGuiApplication::overrideCursor() == nullptr,
                     owner->findChild<QWidget*>("AddDirBtn")->isEnabled()});
  }
  void ShowSummary(QWidget* owner, const QString& caption, const QString& text,
                   const QString& details) override {
    ShowMessage(owner, caption, text);
    summaryDetails.append(details);
  }
  bool EditSettings(QWidget*, dorvane::WindowSettings& settings) override {
    settingsAsked.append(settings);
    if (settingsReplies.isEmpty()) return false;
    settings = settingsReplies.takeFirst();
    return true;
  }
  dorvane::HistoryChoice ShowHistory(QWidget*, const QList<dorvane::HistoryRow>& rows) override {
    historyShown.append(rows);
    return historyReplies.isEmpty() ? dorvane::HistoryChoice() : historyReplies.takeFirst();
  }
  bool Ask(QWidget*, const QString& caption, const QString& text) override {
    questions.append(caption + ": " + text);
    return !answers.isEmpty() && answers.takeFirst();
  }
  void ShowError(QWidget*, const QString& caption, const QString& text) override {
    errors.append(caption + ": " + text);
  }

  QStringList directoryReplies;
  QList<QStringList> fileReplies;
  QList<QList<QUrl>> fileUrlReplies;  // answered first, for names that are not UTF-8
  QStringList directoryCaptions, directoryStarts;
  QList<OpenFilesRequest> fileRequests;
  QList<Message> messages;
  QStringList summaryDetails;
  QStringList questions;
  QList<bool> answers;
  QList<dorvane::WindowSettings> settingsAsked, settingsReplies;
  QList<QList<dorvane::HistoryRow>> historyShown;
  QList<dorvane::HistoryChoice> historyReplies;
  QStringList errors;
};

QByteArray ReadAll(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

// A small JPEG with the shooting date `exifDate` ("" for none).
QByteArray MadeJpeg(const char* exifDate) {
  return QByteArray::fromStdString(dorvane::test_files::ExifJpeg(exifDate));
}
constexpr const char* kReadOnlyDate = "2005:04:10 12:00:00";

void WriteAll(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(bytes);
}

std::vector<std::string> Strings(const QStringList& list) {
  std::vector<std::string> out;
  for (const QString& s : list) out.push_back(s.toStdString());
  return out;
}

// The status after a search that could not read `count` directories, the
// first of them `path` for `reason`.
QString UnreadableText(int count, const QString& path, int reason) {
  return QStringLiteral("読み込めないディレクトリが%1個あります: \"%2\" (%3)")
      .arg(count)
      .arg(path, dorvane::SystemErrorText(reason));
}
const QString kNothingFound = QStringLiteral("対象ファイルが見つかりませんでした");

// While alive, file permissions are checked for the unprivileged "nobody"
// when the test runs as root (whom a directory of mode 000 does not stop);
// the saved user id lets the destructor take root back.
class ActingAsNobody {
 public:
  ActingAsNobody() {
    if (geteuid() == 0) switched_ = seteuid(kNobody) == 0;
  }
  ~ActingAsNobody() {
    if (switched_ && seteuid(0) != 0) qFatal("cannot return to root: %s", std::strerror(errno));
  }
  ActingAsNobody(const ActingAsNobody&) = delete;
  ActingAsNobody& operator=(const ActingAsNobody&) = delete;

 private:
  static constexpr uid_t kNobody = 65534;
  bool switched_ = false;
};

// Pixels that are clearly the red of a failure mark.
// A file's last-write time to the nanosecond.
timespec LastWriteTime(const QString& path) {
  struct stat status {};
  if (stat(QFile::encodeName(path).constData(), &status) != 0) return {};
  return status.st_mtim;
}
bool SameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}
// An unusual time with nanoseconds, that no run sets.
constexpr timespec kOddTime{1234567890, 123456789};
void SetLastWriteTime(const QString& path, const timespec& time) {
  const timespec times[2] = {{0, UTIME_OMIT}, time};
  QCOMPARE(utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

int RedPixels(const QImage& image, const QRect& area) {
  int count = 0;
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      const QColor c = image.pixelColor(x, y);
      if (c.red() > 200 && c.green() < 80 && c.blue() < 80) ++count;
    }
  }
  return count;
}

}  // namespace

class DorvaneFormTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();

  void firstStartUsesDefaults();
  void controlsAsDesigned();
  void rowHeightFollowsFont();
  void captionVersion();
  void settingsFileIsRead_data();
  void settingsFileIsRead();
  void settingsWrittenOnClose();
  void columnWidthsAreKept();
  void addDirectoryTwiceAddsNothingNew();
  void addDirectoryCancelledOrEmpty();
  void addFilesTakesDialogOrder();
  void droppedNamesFollowDropOrder();
  void unreadableDirectoriesAreSaid();
  void runOverDatedFiles_data();
  void runOverDatedFiles();
  void strictReadSettingKeepsToTheStrictRules_data();
  void strictReadSettingKeepsToTheStrictRules();
  void dateSourceSettingsChooseWhereADateComesFrom_data();
  void dateSourceSettingsChooseWhereADateComesFrom();
  void cameraSettingLeavesOtherCamerasFilesAlone_data();
  void cameraSettingLeavesOtherCamerasFilesAlone();
  void addingAfterRunDiscardsOldList();
  void failureDrawnInRedAlsoWhenSelected();
  void wholePathInTooltip();
  void unwritableLogIsReportedAndRestores();
  void emptyListRunDoesNothing();
  void runIsJournalled();
  void unwritableJournalStopsTheRunFirst();
  void unsavedSettingsAreSaid();
  void namesKeepTheirBytes();
  void nameWithTabShowsItsOwnResult();
  void qtTextsInJapanese();
  void stopEndsTheRunAfterTheFileInHand();
  void closingDuringARunAsksFirst();
  void failedRowsSayWhy();
  void summaryNamesTheFilesOfEachReason();
  void extensionFieldText_data();
  void extensionFieldText();
  void extensionFieldSeparatorsInSearch();
  void handedPathsWaitForTheRunInHand();
  void sourceColumnShowsWhereADateCameFrom();
  void namesInNaturalOrderAndFiltered();
  void tableFollowsTheRunUntilTheUserMoves();
  void statusCountsStayInSight();
  void previewShowsWhatStartWillDo();
  void undoRunsBesideTheWindow();
  void undoCountsOnlyFilesItChanged();
  void languageChoice_data();
  void languageChoice();
  void englishWindow();
  void settingsDialogSetsTheOptions();
  void undoPutsTheLastRunBack();
  void historyUndoesAndRedoesTheSelectedRun();
  void historyDialogOffersWhatTheRowAllows();
  void refusedUndoSaysWhyInJapanese_data();
  void refusedUndoSaysWhyInJapanese();
  void everyRefusalInTheWindowsWords();
  void historyIsReadBesideTheWindow_data();
  void historyIsReadBesideTheWindow();

 private:
  void ShowForm();
  template <typename T>
  T* Find(const char* name) {
    T* widget = form_->findChild<T*>(QString::fromLatin1(name));
    if (widget == nullptr) qFatal("no widget %s", name);
    return widget;
  }
  QString Path(const QString& name) const { return QDir(dir_->path()).filePath(name); }
  // Drags `urls` onto the window and drops them there; true when the window
  // took the drag.
  bool Drop(const QList<QUrl>& urls);
  QString MakeImageDir(const QString& name, const QStringList& files);
  // Made JPEGs: one to set, one read-only, one without a date and
  // one whose date has month 13. Answered to "ファイル追加" in that order.
  QStringList RunFixtureFiles();
  void RunFixture();
  // The result column of a row as drawn.
  QRect ResultArea(int row);
  // `count` dated JPEGs, answered to "ファイル追加".
  QStringList DatedFiles(int count);
  // `count` dated JPEGs at kOddTime, stamped by a journalled run of the
  // window shown.
  QStringList StampedFiles(int count);
  // Runs `action` on the window's thread from the run's thread, and waits.
  void OnWindowThread(const std::function<void()>& action) {
    QMetaObject::invokeMethod(form_.get(), action, Qt::BlockingQueuedConnection);
  }

  std::unique_ptr<QTemporaryDir> dir_;
  FakeDialogs dialogs_;
  std::unique_ptr<TDorvaneForm> form_;
  dorvane::FormPaths paths_;
};

void DorvaneFormTest::init() {
  dir_ = std::make_unique<QTemporaryDir>();
  QVERIFY(dir_->isValid());
  paths_.iniPath = Path("dorvane.INI").toStdString();
  paths_.logPath = Path("dorvane.LOG").toStdString();
  paths_.executableDir = dir_->path().toStdString() + "/";
  dialogs_ = FakeDialogs();
}

void DorvaneFormTest::cleanup() {
  form_.reset();
  // Read-only copies must not keep the temporary directory from going away.
  for (const QFileInfo& info : QDir(dir_->path()).entryInfoList(QDir::Files))
    QFile::setPermissions(info.filePath(), QFile::ReadOwner | QFile::WriteOwner);
  dir_.reset();
}

void DorvaneFormTest::ShowForm() {
  form_ = std::make_unique<TDorvaneForm>(paths_, &dialogs_);
  form_->show();
  QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
}

bool DorvaneFormTest::Drop(const QList<QUrl>& urls) {
  QMimeData mime;
  mime.setUrls(urls);
  QDragEnterEvent enter(QPoint(10, 200), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(form_.get(), &enter);
  QDropEvent drop(QPointF(10, 200), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(form_.get(), &drop);
  return enter.isAccepted();
}

QString DorvaneFormTest::MakeImageDir(const QString& name, const QStringList& files) {
  const QString path = Path(name);
  QDir().mkpath(path);
  for (const QString& file : files) WriteAll(QDir(path).filePath(file), "x");
  return path;
}

void DorvaneFormTest::firstStartUsesDefaults() {
  ShowForm();
  QCOMPARE(form_->pos(), QPoint(100, 100));
  QCOMPARE(form_->size(), QSize(480, 400));  // the width 400 is raised to the minimum
  QCOMPARE(form_->minimumSize(), QSize(480, 200));
  QVERIFY(!Find<QCheckBox>("OptSubCheckBox")->isChecked());
  QVERIFY(!Find<QCheckBox>("OptLogCheckBox")->isChecked());
  QCOMPARE(Find<QLineEdit>("FextEdit")->text(), QStringLiteral("*"));  // every known format
  QCOMPARE(form_->StatusText(), kPrompt);
  QCOMPARE(Find<QStatusBar>("StatusBar1")->currentMessage(), kPrompt);
  QCOMPARE(form_->ImgSrcDir(), dir_->path() + "/");
  QVERIFY(!Find<QPushButton>("ExeButton")->isEnabled());
  QVERIFY(!Find<QPushButton>("ClrListBtn")->isEnabled());
  QVERIFY(!QFile::exists(Path("dorvane.INI")));  // nothing is written before closing
}

void DorvaneFormTest::controlsAsDesigned() {
  ShowForm();
  const Qt::WindowFlags flags = form_->windowFlags();
  QVERIFY(flags.testFlag(Qt::CustomizeWindowHint));
  QVERIFY(flags.testFlag(Qt::WindowCloseButtonHint));
  QVERIFY(flags.testFlag(Qt::WindowSystemMenuHint));
  QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
  QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));

  // Each control with its mnemonic, in the panel, in the order Tab takes
  // them: the rows of the panel left to right, then the table.
  struct Control {
    const char* name;
    QString text;
  };
  const Control controls[] = {
      {"AddDirBtn", "ディレクトリ追加(&D)..."},
      {"AddFileBtn", "ファイル追加(&F)..."},
      {"ClrListBtn", "クリア(&C)"},
      {"PreviewBtn", "確認(&P)"},
      {"ExeButton", "開始(&S)"},
      {"OptSubCheckBox", "サブディレクトリ(&R)"},
      {"OptLogCheckBox", "ログを出力(&L)"},
      {"UndoBtn", "元に戻す(&U)"},
      {"HistoryBtn", "履歴(&H)..."},
      {"SettingsBtn", "設定(&O)..."},
      {"FextEdit", "*"},
      {"RowFilterBox", ""},
      {"FindEdit", ""},
  };
  QWidget* previous = nullptr;
  for (const Control& c : controls) {
    QWidget* w = Find<QWidget>(c.name);
    QCOMPARE(w->parentWidget()->objectName(), QStringLiteral("OpPanel"));
    if (!c.text.isEmpty()) QCOMPARE(w->property("text").toString(), c.text);
    if (previous != nullptr) {
      QWidget* next = previous->nextInFocusChain();
      while (!(next->focusPolicy() & Qt::TabFocus) || !next->isVisible())
        next = next->nextInFocusChain();
      QCOMPARE(next->objectName(), QString::fromLatin1(c.name));
      // Left to right in a row, or on a lower row.
      const QPoint at = w->mapTo(form_.get(), w->rect().center());
      const QPoint before = previous->mapTo(form_.get(), previous->rect().center());
      QVERIFY2(
          at.y() > before.y() + 2 || (std::abs(at.y() - before.y()) <= 2 && at.x() > before.x()),
          c.name);
    }
    previous = w;
  }
  QWidget* afterPanel = previous->nextInFocusChain();
  while (!(afterPanel->focusPolicy() & Qt::TabFocus)) afterPanel = afterPanel->nextInFocusChain();
  QCOMPARE(afterPanel->objectName(), QStringLiteral("FileListBox"));
  QCOMPARE(Find<QLabel>("FextEditLabel")->text(), QStringLiteral("対象拡張子(&E):"));
  QCOMPARE(Find<QLabel>("FextEditLabel")->buddy(), Find<QWidget>("FextEdit"));
  QVERIFY(Find<QLineEdit>("FextEdit")
              ->toolTip()
              .startsWith(QStringLiteral(". で区切って複数指定可能")));
  QCOMPARE(Find<QAction>("StartAction")->text(), QStringLiteral("開始(&S)"));
  QCOMPARE(Find<QAction>("ClrListAction")->text(), QStringLiteral("クリア(&C)"));
  // The shortcuts: open a folder, start, stop, undo, find.
  QCOMPARE(Find<QAction>("OpenFolderShortcut")->shortcut(), QKeySequence(QKeySequence::Open));
  QCOMPARE(Find<QAction>("StartAction")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Return));
  QCOMPARE(Find<QAction>("StopShortcut")->shortcut(), QKeySequence(Qt::Key_Escape));
  QCOMPARE(Find<QAction>("UndoShortcut")->shortcut(), QKeySequence(QKeySequence::Undo));
  QCOMPARE(Find<QAction>("FindShortcut")->shortcut(), QKeySequence(QKeySequence::Find));
  // The log option says where the log goes.
  QVERIFY(Find<QCheckBox>("OptLogCheckBox")->toolTip().contains(Path("dorvane.LOG")));

  // The table takes what the window grows by.
  auto* table = Find<QTableView>("FileListBox");
  const QSize small = table->size();
  form_->resize(1400, 800);
  QTRY_VERIFY(table->width() >= 1400 - 20);
  QVERIFY(table->height() >= small.height() + 400 - 10);
  QCOMPARE(table->model()->columnCount(), int(dorvane::RunRowsModel::kColumnCount));
}

void DorvaneFormTest::rowHeightFollowsFont() {
  QCOMPARE(dorvane::RowHeightForFontHeight(13), 19);
  QCOMPARE(dorvane::RowHeightForFontHeight(16), 24);
  QCOMPARE(dorvane::RowHeightForFontHeight(-13), 19);
  QCOMPARE(dorvane::RowHeightForFontHeight(12), 18);

  WriteAll(Path("a.jpg"), "x");
  dialogs_.fileReplies.append({Path("a.jpg")});
  ShowForm();
  Find<QPushButton>("AddFileBtn")->click();
  auto* list = Find<QTableView>("FileListBox");
  const int fontHeight = QFontInfo(list->font()).pixelSize();
  QCOMPARE(list->rowHeight(0), dorvane::RowHeightForFontHeight(fontHeight));
}

void DorvaneFormTest::captionVersion() {
  QCOMPARE(dorvane::VersionSuffix(1, 1, 0), QStringLiteral(" V1.10"));
  QCOMPARE(dorvane::VersionSuffix(2, 10, 3), QStringLiteral(" V2.103"));
  ShowForm();
  QCOMPARE(form_->windowTitle(), QStringLiteral("Dorvane V1.10"));
}

void DorvaneFormTest::settingsFileIsRead_data() {
  QTest::addColumn<QByteArray>("optSubDir");
  QTest::addColumn<bool>("checked");
  QTest::newRow("5") << QByteArray("5") << true;
  QTest::newRow("1") << QByteArray("1") << true;
  QTest::newRow("0") << QByteArray("0") << false;
  QTest::newRow("yes") << QByteArray("yes") << false;  // not an integer: the default
}

void DorvaneFormTest::settingsFileIsRead() {
  QFETCH(QByteArray, optSubDir);
  QFETCH(bool, checked);
  WriteAll(Path("dorvane.INI"),
           "[General]\r\nWinLeft=20\r\nWinTop=30\r\nWinWidth=600\r\n"
           "WinHeight=150\r\nImgSrcDir=/photos/2018\r\nOptSubDir=" +
               optSubDir + "\r\nOptLog=1\r\n[Option]\r\nFileExt=.jpg.nef\r\n");
  ShowForm();
  QCOMPARE(Find<QCheckBox>("OptSubCheckBox")->isChecked(), checked);
  QVERIFY(Find<QCheckBox>("OptLogCheckBox")->isChecked());
  QCOMPARE(form_->pos(), QPoint(20, 30));
  QCOMPARE(form_->size(), QSize(600, 200));  // the minimum height applies
  QCOMPARE(form_->ImgSrcDir(), QStringLiteral("/photos/2018"));
  QCOMPARE(Find<QLineEdit>("FextEdit")->text(), QStringLiteral(".jpg.nef"));
}

void DorvaneFormTest::settingsWrittenOnClose() {
  WriteAll(Path("dorvane.INI"), "; kept\n[General]\nWinTop=1\nOther=kept\n");
  ShowForm();
  form_->move(150, 160);
  form_->resize(500, 300);
  Find<QCheckBox>("OptSubCheckBox")->setChecked(true);
  Find<QLineEdit>("FextEdit")->setText(QStringLiteral(".jpg.JPEG"));
  QVERIFY(form_->close());
  QCOMPARE(ReadAll(Path("dorvane.INI")),
           QByteArray("; kept\n[General]\nWinTop=160\nOther=kept\nWinLeft=150\nWinWidth=500\n"
                      "WinHeight=300\nImgSrcDir=") +
               (dir_->path() + "/").toUtf8() +
               "\nOptSubDir=1\nOptLog=0\n[Option]\nFileExt=.jpg.JPEG\n");

  // A fresh file gets both sections and the eight keys in their order.
  QFile::remove(Path("dorvane.INI"));
  ShowForm();
  QVERIFY(form_->close());
  QCOMPARE(ReadAll(Path("dorvane.INI")),
           QByteArray("[General]\nWinLeft=100\nWinTop=100\nWinWidth=480\nWinHeight=400\n"
                      "ImgSrcDir=") +
               (dir_->path() + "/").toUtf8() + "\nOptSubDir=0\nOptLog=0\n[Option]\nFileExt=*\n");
}

void DorvaneFormTest::columnWidthsAreKept() {
  // A width the user sets is saved with the settings and read back; the
  // last column takes what is left.
  ShowForm();
  Find<QTableView>("FileListBox")->horizontalHeader()->resizeSection(1, 222);
  QVERIFY(form_->close());
  const QByteArray ini = ReadAll(Path("dorvane.INI"));
  QVERIFY2(ini.contains("[Columns]\nWidths="), ini.constData());
  QVERIFY(ini.contains(",222,"));
  form_.reset();
  ShowForm();
  QCOMPARE(Find<QTableView>("FileListBox")->columnWidth(1), 222);
  QVERIFY(form_->close());
  QVERIFY(ReadAll(Path("dorvane.INI")).contains(",222,"));
}

void DorvaneFormTest::addDirectoryTwiceAddsNothingNew() {
  const QString images = MakeImageDir("images", {"a.jpg", "b.jpeg", "c.png"});
  dialogs_.directoryReplies = {images, images};
  ShowForm();
  Find<QLineEdit>("FextEdit")->setText(QStringLiteral(".jpg.JPEG"));
  Find<QPushButton>("AddDirBtn")->click();
  QCOMPARE(dialogs_.directoryCaptions, QStringList{QStringLiteral("画像ディレクトリを追加")});
  QCOMPARE(dialogs_.directoryStarts, QStringList{dir_->path() + "/"});
  const std::vector<std::string> want = Strings({images + "/a.jpg", images + "/b.jpeg"});
  QCOMPARE(form_->PathList().Paths().Strings(), want);
  QCOMPARE(form_->RowList(), want);
  QCOMPARE(Find<QTableView>("FileListBox")->model()->rowCount(), 2);
  QCOMPARE(form_->StatusText(), QStringLiteral("2個の対象ファイルがあります"));
  QCOMPARE(form_->ImgSrcDir(), images);
  QVERIFY(Find<QPushButton>("ExeButton")->isEnabled());
  QVERIFY(Find<QPushButton>("ClrListBtn")->isEnabled());
  QVERIFY(Find<QWidget>("OpPanel")->isEnabled());
  QVERIFY(QGuiApplication::overrideCursor() == nullptr);

  Find<QPushButton>("AddDirBtn")->click();
  QCOMPARE(dialogs_.directoryStarts.last(), images);
  QCOMPARE(form_->PathList().Paths().Strings(), want);
  QCOMPARE(form_->StatusText(), QStringLiteral("2個の対象ファイルがあります"));

  Find<QPushButton>("ClrListBtn")->click();
  QCOMPARE(Find<QTableView>("FileListBox")->model()->rowCount(), 0);
  QVERIFY(form_->PathList().Paths().empty());
  QCOMPARE(form_->StatusText(), kPrompt);
  QVERIFY(!Find<QPushButton>("ExeButton")->isEnabled());
  QVERIFY(!Find<QPushButton>("ClrListBtn")->isEnabled());
}

void DorvaneFormTest::addDirectoryCancelledOrEmpty() {
  const QString empty = MakeImageDir("empty", {"c.txt"});
  dialogs_.directoryReplies = {QString(), empty};
  ShowForm();
  Find<QPushButton>("AddDirBtn")->click();  // cancelled
  QCOMPARE(form_->StatusText(), kPrompt);
  QCOMPARE(form_->ImgSrcDir(), dir_->path() + "/");
  Find<QPushButton>("AddDirBtn")->click();  // nothing matches, and that is said
  QCOMPARE(form_->StatusText(), kNothingFound);
  QCOMPARE(form_->ImgSrcDir(), empty);
  QCOMPARE(Find<QTableView>("FileListBox")->model()->rowCount(), 0);
  QVERIFY(Find<QWidget>("OpPanel")->isEnabled());
}

void DorvaneFormTest::addFilesTakesDialogOrder() {
  dialogs_.fileReplies = {{Path("z.png"), Path("a.JPG"), Path("z.png")}, {}};
  ShowForm();
  Find<QPushButton>("AddFileBtn")->click();
  QCOMPARE(dialogs_.fileRequests.size(), 1);
  const OpenFilesRequest& request = dialogs_.fileRequests.first();
  QCOMPARE(request.title, QStringLiteral("画像ファイルを追加"));
  // Every format the reader knows, then JPEG as always, then all files.
  const QStringList filters = request.filter.split(";;");
  QCOMPARE(filters.size(), 3);
  QVERIFY(filters[0].startsWith(QStringLiteral("画像・動画ファイル (")));
  for (const char* pattern : {"*.jpg", "*.JPG", "*.heic", "*.HEIC", "*.cr3", "*.png", "*.webp",
                              "*.jxl", "*.avif", "*.nef", "*.mp4", "*.MOV"}) {
    QVERIFY2(filters[0].contains(QString::fromLatin1(pattern) + " ") ||
                 filters[0].contains(QString::fromLatin1(pattern) + ")"),
             pattern);
  }
  QCOMPARE(filters[1], QStringLiteral("JPEGファイル(*.JPG) (*.JPG *.JPE *.JPEG)"));
  QCOMPARE(filters[2], QStringLiteral("すべてのファイル (*)"));
  // Nothing typed in: the dialog opens where a folder was last added.
  QCOMPARE(request.initialFileName, dir_->path() + "/");
  QVERIFY(request.multiSelect);
  // No extension filter for picked files; a name picked twice is listed once.
  QCOMPARE(form_->PathList().Paths().Strings(), Strings({Path("z.png"), Path("a.JPG")}));
  QCOMPARE(form_->StatusText(), QStringLiteral("2個の対象ファイルがあります"));

  Find<QPushButton>("AddFileBtn")->click();  // cancelled: nothing changes
  QCOMPARE(form_->PathList().Count(), 2);
  // The next time, where the files were picked.
  QCOMPARE(dialogs_.fileRequests.last().initialFileName, dir_->path() + "/");
  QDir().mkpath(Path("sub"));
  WriteAll(Path("sub/c.jpg"), "x");
  dialogs_.fileReplies = {{Path("sub/c.jpg")}};
  Find<QPushButton>("AddFileBtn")->click();
  Find<QPushButton>("AddFileBtn")->click();
  QCOMPARE(dialogs_.fileRequests.last().initialFileName, Path("sub") + "/");
}

void DorvaneFormTest::droppedNamesFollowDropOrder() {
  const QString images = MakeImageDir("images", {"a.jpg", "c.txt"});
  WriteAll(Path("b.png"), "x");
  ShowForm();
  QVERIFY(Drop({QUrl::fromLocalFile(Path("b.png")), QUrl::fromLocalFile(images),
                QUrl::fromLocalFile(images + "/a.jpg"), QUrl::fromLocalFile(Path("gone"))}));
  // A directory contributes its matching files, a file itself; the missing
  // name is searched as a directory, adds nothing and is said.
  QCOMPARE(form_->PathList().Paths().Strings(), Strings({Path("b.png"), images + "/a.jpg"}));
  QCOMPARE(form_->StatusText(), QStringLiteral("2個の対象ファイルがあります。") +
                                    UnreadableText(1, Path("gone"), ENOENT));
  // Cut at the window's width, the line is read whole in its tooltip.
  QCOMPARE(Find<QStatusBar>("StatusBar1")->toolTip(), form_->StatusText());
  QVERIFY(Find<QWidget>("OpPanel")->isEnabled());
  QVERIFY(QGuiApplication::overrideCursor() == nullptr);
}

void DorvaneFormTest::unreadableDirectoriesAreSaid() {
  const QString images = MakeImageDir("images", {"a.jpg"});
  const QString locked = MakeImageDir("images/locked", {"b.jpg"});
  QFile::setPermissions(dir_->path(), QFile::permissions(images));  // others may enter
  QVERIFY(chmod(QFile::encodeName(locked).constData(), 0) == 0);
  const struct Unlock {
    QString path;
    ~Unlock() { chmod(QFile::encodeName(path).constData(), 0755); }
  } unlock{locked};
  dialogs_.directoryReplies = {locked, images};
  ShowForm();
  Find<QCheckBox>("OptSubCheckBox")->setChecked(true);
  const ActingAsNobody nobody;
  if (DIR* stream = opendir(QFile::encodeName(locked).constData())) {
    closedir(stream);
    QSKIP("a directory of mode 000 can still be read: root that cannot act as nobody");
  }

  // Nothing found, and the reason.
  Find<QPushButton>("AddDirBtn")->click();
  QCOMPARE(form_->StatusText(), kNothingFound + "。" + UnreadableText(1, locked, EACCES));
  // The rest of the tree is still listed, and counted before the reason.
  Find<QPushButton>("AddDirBtn")->click();
  QCOMPARE(form_->PathList().Paths().Strings(), Strings({images + "/a.jpg"}));
  QCOMPARE(form_->StatusText(),
           QStringLiteral("1個の対象ファイルがあります。") + UnreadableText(1, locked, EACCES));
  // Every directory that could not be read is counted; the first is named.
  Drop({QUrl::fromLocalFile(locked), QUrl::fromLocalFile(Path("gone"))});
  QCOMPARE(form_->StatusText(), kNothingFound + QStringLiteral("。1個の対象ファイルがあります。") +
                                    UnreadableText(2, locked, EACCES));
  QVERIFY(Find<QWidget>("OpPanel")->isEnabled());
}

QStringList DorvaneFormTest::RunFixtureFiles() {
  const QStringList names = {Path("set.jpg"), Path("readonly.jpg"), Path("nodate.jpg"),
                             Path("baddate.jpg")};
  const QByteArray sources[] = {MadeJpeg("2008:05:30 15:56:01"), MadeJpeg(kReadOnlyDate),
                                MadeJpeg(""), MadeJpeg("2008:13:30 15:56:01")};
  for (int i = 0; i < names.size(); ++i) WriteAll(names[i], sources[i]);
  QFile::setPermissions(names[1], QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
  return names;
}

void DorvaneFormTest::RunFixture() {
  dialogs_.fileReplies = {RunFixtureFiles()};
  ShowForm();
  Find<QCheckBox>("OptLogCheckBox")->setChecked(true);
  Find<QPushButton>("AddFileBtn")->click();
  QVERIFY(Find<QPushButton>("ExeButton")->isEnabled());
  Find<QPushButton>("ExeButton")->click();
}

void DorvaneFormTest::runOverDatedFiles_data() {
  QTest::addColumn<int>("jobs");
  QTest::addColumn<bool>("cached");
  QTest::newRow("one file after another") << 1 << false;
  QTest::newRow("reading ahead") << 16 << false;
  QTest::newRow("threads as the system suits") << dorvane::kAutoRunJobs << false;
  QTest::newRow("with the cache of dates, and again") << dorvane::kAutoRunJobs << true;
}

void DorvaneFormTest::runOverDatedFiles() {
  QFETCH(int, jobs);
  QFETCH(bool, cached);
  const QDateTime readOnlyTime = QDateTime(QDate(2001, 2, 3), QTime(4, 5, 6));
  const QStringList files = RunFixtureFiles();
  dialogs_.fileReplies = {files};
  // The files were written a moment ago: read as if long after, so that the
  // cache remembers them (it leaves out files changed within the clock's
  // tick of their read).
  const dorvane::test_files::ReadLater later;
  if (cached) {
    dialogs_.fileReplies.append(files);
    paths_.dateCacheDirectory = Path("cache").toStdString();
  }
  ShowForm();
  form_->SetRunJobs(jobs);
  Find<QCheckBox>("OptLogCheckBox")->setChecked(true);
  Find<QPushButton>("AddFileBtn")->click();
  // Each status text with the row selected when it was shown.
  QStringList statusTexts;
  QList<int> selectedRows;
  connect(Find<QStatusBar>("StatusBar1"), &QStatusBar::messageChanged, this,
          [&statusTexts, &selectedRows, this](const QString& text) {
            statusTexts.append(text);
            selectedRows.append(form_->CurrentRow());
          });
  Find<QPushButton>("ExeButton")->click();
  // The log's line keeps its form; the window also counts the file without
  // a date.
  const QString logSummary =
      QStringLiteral("1ファイルのタイムスタンプを設定しました  失敗=1  不明=1");
  const QString summary = logSummary + QStringLiteral("  日付なし=1");
  const std::vector<std::string> rows = {
      Path("set.jpg").toStdString() + "\t2008/05/30 15:56:01",
      Path("readonly.jpg").toStdString() + "\t失敗",
      Path("nodate.jpg").toStdString(),
      Path("baddate.jpg").toStdString() + "\t不明",
  };
  QCOMPARE(form_->RowList(), rows);
  QCOMPARE(form_->StatusText(), summary);
  QCOMPARE(statusTexts, (QStringList{QStringLiteral("処理中... 0"), QStringLiteral("処理中... 1"),
                                     QStringLiteral("処理中... 2  失敗=1"),
                                     QStringLiteral("処理中... 3  失敗=1"), summary}));
  QCOMPARE(selectedRows, (QList<int>{0, 1, 2, 3, 3}));
  const QStringList firstTexts = statusTexts;
  const QList<int> firstRows = selectedRows;
  QCOMPARE(dialogs_.messages.size(), 1);
  QCOMPARE(dialogs_.messages[0].caption, QStringLiteral("終了"));
  QCOMPARE(dialogs_.messages[0].text, summary);
  QVERIFY(dialogs_.messages[0].cursorRestored);
  QVERIFY(!dialogs_.messages[0].panelEnabled);  // enabled again only after the box
  QVERIFY(dialogs_.errors.isEmpty());
  QVERIFY(Find<QWidget>("OpPanel")->isEnabled());
  QVERIFY(!form_->Running());
  QVERIFY(form_->Done());
  QCOMPARE(form_->CurrentRow(), 3);  // the last processed row

  // Two-second resolution: 15:56:01 is stored as 15:56:00 local time.
  QCOMPARE(QFileInfo(Path("set.jpg")).lastModified(),
           QDateTime(QDate(2008, 5, 30), QTime(15, 56, 0)));
  QVERIFY(QFileInfo(Path("readonly.jpg")).lastModified() != readOnlyTime);
  QCOMPARE(ReadAll(Path("readonly.jpg")), MadeJpeg(kReadOnlyDate));

  std::string log;
  for (const std::string& row : rows) log += row + "\r\n";
  log += "\r\n" + logSummary.toStdString() + "\r\n";
  QCOMPARE(ReadAll(Path("dorvane.LOG")), QByteArray::fromStdString(dorvane::Utf8ToCp932(log)));

  // The same list may run again (after a change of the settings, say).
  QVERIFY(Find<QPushButton>("ExeButton")->isEnabled());
  QVERIFY(Find<QPushButton>("ClrListBtn")->isEnabled());
  Find<QPushButton>("ClrListBtn")->click();
  QVERIFY(!form_->Done());
  QVERIFY(!Find<QPushButton>("ClrListBtn")->isEnabled());

  if (cached) {
    // The same files again, their dates now from the cache (but for the
    // file the run stamped, read again): the same rows, texts and
    // selection, and the same file times.
    QVERIFY(QFileInfo::exists(Path("cache/dates-wide")));
    Find<QPushButton>("AddFileBtn")->click();
    statusTexts.clear();
    selectedRows.clear();
    Find<QPushButton>("ExeButton")->click();
    QCOMPARE(form_->RowList(), rows);
    QCOMPARE(statusTexts, firstTexts);
    QCOMPARE(selectedRows, firstRows);
    QCOMPARE(QFileInfo(Path("set.jpg")).lastModified(),
             QDateTime(QDate(2008, 5, 30), QTime(15, 56, 0)));
  }
}

void DorvaneFormTest::strictReadSettingKeepsToTheStrictRules_data() {
  QTest::addColumn<QByteArray>("settings");
  QTest::addColumn<bool>("dated");
  QTest::newRow("no key: wide") << QByteArray("[Option]\nFileExt=.jpg\n") << true;
  QTest::newRow("StrictRead=0") << QByteArray("[Option]\nStrictRead=0\n") << true;
  QTest::newRow("StrictRead=1") << QByteArray("[Option]\nStrictRead=1\n") << false;
}

// A JPEG whose Exif segment stands behind a comment is dated only by the
// wide read; StrictRead=1 keeps the window to the strict rules.
void DorvaneFormTest::strictReadSettingKeepsToTheStrictRules() {
  QFETCH(QByteArray, settings);
  QFETCH(bool, dated);
  WriteAll(Path("dorvane.INI"), settings);
  QByteArray jpeg = MadeJpeg("2023:01:15 10:20:30");
  jpeg.insert(2, QByteArray("\xFF\xFE\x00\x05note", 7));
  WriteAll(Path("comment.jpg"), jpeg);
  dialogs_.fileReplies = {QStringList{Path("comment.jpg")}};
  ShowForm();
  Find<QPushButton>("AddFileBtn")->click();
  Find<QPushButton>("ExeButton")->click();
  const std::string path = Path("comment.jpg").toStdString();
  QCOMPARE(form_->RowList(),
           std::vector<std::string>{dated ? path + "\t2023/01/15 10:20:30" : path});
  // The key is read, never written: a fresh settings file keeps its keys.
  QVERIFY(form_->close());
  QCOMPARE(ReadAll(Path("dorvane.INI")).contains("StrictRead"), settings.contains("StrictRead"));
}

void DorvaneFormTest::dateSourceSettingsChooseWhereADateComesFrom_data() {
  QTest::addColumn<QByteArray>("settings");
  QTest::addColumn<QString>("result");
  QTest::newRow("no key: the shooting date alone") << QByteArray("[Option]\n") << QString();
  QTest::newRow("Sources=exif,name") << QByteArray("[Option]\nSources=exif,name\n")
                                     << QStringLiteral("\t2023/01/02 12:34:56\tname");
  QTest::newRow("with a shift") << QByteArray("[Option]\nSources=name\nShift=-1 01:00\n")
                                << QStringLiteral("\t2023/01/01 11:34:56\tname");
  QTest::newRow("a list not understood: the shooting date alone")
      << QByteArray("[Option]\nSources=exif,fax\n") << QString();
}

// Sources=, Shift= and the other date keys of [Option] reach the run.
void DorvaneFormTest::dateSourceSettingsChooseWhereADateComesFrom() {
  QFETCH(QByteArray, settings);
  QFETCH(QString, result);
  WriteAll(Path("dorvane.INI"), settings);
  WriteAll(Path("IMG_20230102_123456.jpg"), QByteArray("no metadata"));
  dialogs_.fileReplies = {QStringList{Path("IMG_20230102_123456.jpg")}};
  ShowForm();
  Find<QPushButton>("AddFileBtn")->click();
  Find<QPushButton>("ExeButton")->click();
  QCOMPARE(form_->RowList(),
           std::vector<std::string>{Path("IMG_20230102_123456.jpg").toStdString() +
                                    result.toStdString()});
}

void DorvaneFormTest::cameraSettingLeavesOtherCamerasFilesAlone_data() {
  QTest::addColumn<QByteArray>("settings");
  QTest::addColumn<QString>("typed");  // into the 設定 dialog; empty: not opened
  QTest::addColumn<bool>("leftAlone");
  QTest::newRow("Camera= in the settings file")
      << QByteArray("[Option]\nCamera=NIKON\n") << QString() << true;
  QTest::newRow("the file's own camera")
      << QByteArray("[Option]\nCamera= made \n") << QString() << false;
  QTest::newRow("set in the dialog") << QByteArray("[Option]\n") << QStringLiteral("nikon") << true;
}

// The camera a run is limited to, from the settings file or the 設定
// dialog (which writes it), reaches the run: the file of another camera
// keeps its time, and its row says it was left alone, in no failure's red.
void DorvaneFormTest::cameraSettingLeavesOtherCamerasFilesAlone() {
  QFETCH(QByteArray, settings);
  QFETCH(QString, typed);
  QFETCH(bool, leftAlone);
  WriteAll(Path("dorvane.INI"), settings);
  WriteAll(Path("made.jpg"), MadeJpeg("2008:05:30 15:56:01"));  // the make "Made"
  SetLastWriteTime(Path("made.jpg"), kOddTime);
  dialogs_.fileReplies = {QStringList{Path("made.jpg")}};
  ShowForm();
  if (!typed.isEmpty()) {
    dorvane::WindowSettings chosen;
    chosen.camera = typed.toStdString();
    dialogs_.settingsReplies = {chosen};
    Find<QPushButton>("SettingsBtn")->click();
    QVERIFY(ReadAll(Path("dorvane.INI")).contains("Camera=" + typed.toUtf8() + "\n"));
  }
  Find<QPushButton>("AddFileBtn")->click();
  Find<QPushButton>("ExeButton")->click();
  const std::string path = Path("made.jpg").toStdString();
  const QModelIndex result = form_->RowsModel().index(0, dorvane::RunRowsModel::kResult);
  if (leftAlone) {
    QCOMPARE(form_->RowList(), std::vector<std::string>{path + "\t対象外"});
    QCOMPARE(result.data().toString(), QStringLiteral("対象外 (別のカメラ)"));
    QCOMPARE(result.data(Qt::ForegroundRole), QVariant());
    QVERIFY(SameTime(LastWriteTime(Path("made.jpg")), kOddTime));
  } else {
    QCOMPARE(form_->RowList(), std::vector<std::string>{path + "\t2008/05/30 15:56:01\texif"});
    QVERIFY(!SameTime(LastWriteTime(Path("made.jpg")), kOddTime));
  }
}

void DorvaneFormTest::addingAfterRunDiscardsOldList() {
  RunFixture();
  const QString summary = form_->StatusText();
  const std::vector<std::string> results = form_->RowList();
  // A cancelled dialog leaves the finished list and its results as they
  // were; the status bar keeps the summary.
  Find<QPushButton>("AddFileBtn")->click();
  Find<QPushButton>("AddDirBtn")->click();
  QCOMPARE(Find<QTableView>("FileListBox")->model()->rowCount(), 4);
  QCOMPARE(form_->RowList(), results);
  QCOMPARE(form_->StatusText(), summary);
  QVERIFY(form_->Done());

  // A drop after a run lists only the dropped names, as plain rows.
  dialogs_.fileReplies = {{Path("set.jpg"), Path("nodate.jpg")}};
  Find<QPushButton>("AddFileBtn")->click();
  Find<QPushButton>("ExeButton")->click();
  QVERIFY(form_->Done());
  form_->WMDropFiles(Strings({Path("nodate.jpg"), Path("baddate.jpg")}));
  QCOMPARE(form_->RowList(), Strings({Path("nodate.jpg"), Path("baddate.jpg")}));
  QVERIFY(!form_->Done());
  QVERIFY(Find<QPushButton>("ExeButton")->isEnabled());
  QCOMPARE(form_->StatusText(), QStringLiteral("2個の対象ファイルがあります"));
}

QRect DorvaneFormTest::ResultArea(int row) {
  auto* table = Find<QTableView>("FileListBox");
  auto* shown = qobject_cast<QSortFilterProxyModel*>(table->model());
  const QModelIndex cell =
      shown->mapFromSource(form_->RowsModel().index(row, dorvane::RunRowsModel::kResult));
  table->scrollTo(cell);
  return table->visualRect(cell);
}

void DorvaneFormTest::failureDrawnInRedAlsoWhenSelected() {
  RunFixture();
  auto* list = Find<QTableView>("FileListBox");
  form_->resize(1200, 400);
  for (const int selected : {3, 1}) {
    form_->SetCurrentRow(selected);
    QCOMPARE(form_->CurrentRow(), selected);
    const QImage image = list->viewport()->grab().toImage();
    QVERIFY2(RedPixels(image, ResultArea(1)) > 10, "失敗 in red");
    QVERIFY2(RedPixels(image, ResultArea(3)) > 10, "不明 in red");
    QCOMPARE(RedPixels(image, ResultArea(0)), 0);  // a date is drawn in the text colour
    // The selected row keeps its highlight fill.
    const QRect row = ResultArea(selected);
    QCOMPARE(image.pixelColor(row.right() - 1, row.center().y()),
             list->palette().color(QPalette::Highlight));
  }
}

void DorvaneFormTest::wholePathInTooltip() {
  const QString deep = Path(QStringLiteral("a-fairly-long-directory-name/").repeated(6));
  QDir().mkpath(deep);
  WriteAll(deep + "photo.jpg", "x");
  dialogs_.fileReplies = {{deep + "photo.jpg"}};
  ShowForm();
  Find<QPushButton>("AddFileBtn")->click();
  const auto& rows = form_->RowsModel();
  using Column = dorvane::RunRowsModel;
  QCOMPARE(rows.index(0, Column::kName).data().toString(), QStringLiteral("photo.jpg"));
  QCOMPARE(rows.index(0, Column::kFolder).data().toString() + "/", deep);
  for (int column = 0; column < Column::kColumnCount; ++column)
    QCOMPARE(rows.index(0, column).data(Qt::ToolTipRole).toString(), deep + "photo.jpg");
  QCOMPARE(rows.index(5, 0).data(), QVariant());  // no such row
}

void DorvaneFormTest::unwritableLogIsReportedAndRestores() {
  paths_.logPath = Path("no-such-dir/dorvane.LOG").toStdString();
  RunFixture();
  QCOMPARE(dialogs_.errors.size(), 1);
  QVERIFY(dialogs_.errors[0].contains("no-such-dir/dorvane.LOG"));
  QVERIFY(dialogs_.messages.isEmpty());
  QVERIFY(Find<QWidget>("OpPanel")->isEnabled());
  QVERIFY(QGuiApplication::overrideCursor() == nullptr);
  QVERIFY(!form_->Running());
  QCOMPARE(form_->RowList()[0], Path("set.jpg").toStdString() + "\t2008/05/30 15:56:01");
  QVERIFY(
      form_->StatusText().startsWith(QStringLiteral("1ファイルのタイムスタンプを設定しました")));
}

void DorvaneFormTest::emptyListRunDoesNothing() {
  ShowForm();
  form_->StartActionExecute();
  QVERIFY(dialogs_.messages.isEmpty());
  QCOMPARE(form_->StatusText(), kPrompt);
  QVERIFY(!form_->Done());
  QVERIFY(!QFile::exists(Path("dorvane.LOG")));
}

void DorvaneFormTest::runIsJournalled() {
  paths_.keepJournal = true;
  paths_.journalDirectory = Path("state/journal").toStdString();
  const QStringList files = RunFixtureFiles();
  const QDateTime before = QFileInfo(files[0]).lastModified();
  dialogs_.fileReplies = {files};
  ShowForm();
  Find<QPushButton>("AddFileBtn")->click();
  Find<QPushButton>("ExeButton")->click();
  QVERIFY(dialogs_.errors.isEmpty());

  const std::vector<std::string> journals = dorvane::ListJournals(paths_.journalDirectory);
  QCOMPARE(journals.size(), std::size_t{1});
  dorvane::JournalContents contents;
  std::string message;
  QVERIFY2(dorvane::ReadJournal(journals[0], contents, message), message.c_str());
  QCOMPARE(contents.command, std::string("window"));
  QCOMPARE(contents.given, Strings(files));
  QVERIFY(contents.finished);
  // Only the file whose time was set: the read-only one was refused.
  QCOMPARE(contents.entries.size(), std::size_t{1});
  QCOMPARE(contents.entries[0].path, files[0].toStdString());
  const auto time = [](const timespec& t) {
    return QDateTime::fromMSecsSinceEpoch(qint64(t.tv_sec) * 1000 + t.tv_nsec / 1000000);
  };
  QCOMPARE(time(contents.entries[0].oldTime), before);
  QCOMPARE(time(contents.entries[0].newTime), QFileInfo(files[0]).lastModified());
}

void DorvaneFormTest::unwritableJournalStopsTheRunFirst() {
  WriteAll(Path("blocker"), "x");
  paths_.keepJournal = true;
  paths_.journalDirectory = Path("blocker/journal").toStdString();
  const QStringList files = RunFixtureFiles();
  const QDateTime before = QFileInfo(files[0]).lastModified();
  dialogs_.fileReplies = {files};
  ShowForm();
  Find<QPushButton>("AddFileBtn")->click();
  Find<QPushButton>("ExeButton")->click();
  QCOMPARE(dialogs_.errors.size(), 1);
  QVERIFY2(dialogs_.errors[0].contains(QStringLiteral("ファイルは変更していません")),
           qPrintable(dialogs_.errors[0]));
  QVERIFY(dialogs_.errors[0].contains(dorvane::SystemErrorText(ENOTDIR)));
  QVERIFY(dialogs_.messages.isEmpty());
  QCOMPARE(QFileInfo(files[0]).lastModified(), before);
  QCOMPARE(form_->RowList(), Strings(files));  // no row has a result
  QVERIFY(!form_->Done());
  QVERIFY(Find<QPushButton>("ExeButton")->isEnabled());  // the run can be tried again
  QVERIFY(Find<QWidget>("OpPanel")->isEnabled());
  QVERIFY(QGuiApplication::overrideCursor() == nullptr);
}

void DorvaneFormTest::unsavedSettingsAreSaid() {
  paths_.iniPath = Path("no-such-dir/dorvane.INI").toStdString();
  ShowForm();
  QVERIFY(form_->close());
  const QString prefix = QStringLiteral("設定ファイルを保存できません: ");
  QVERIFY2(form_->StatusText().startsWith(prefix), qPrintable(form_->StatusText()));
  QVERIFY(form_->StatusText().size() > prefix.size());  // with the system's reason
}

void DorvaneFormTest::namesKeepTheirBytes() {
  // Names that are not UTF-8, one dropped and one picked in the file dialog.
  const std::string dir = QFile::encodeName(dir_->path()).toStdString();
  const std::string dropped = dir + "/drop\xff.jpg";
  const std::string picked = dir + "/pick\xfe\xfe.jpg";
  const QByteArray jpeg = MadeJpeg("2008:05:30 15:56:01");
  QVERIFY(!jpeg.isEmpty());
  for (const std::string& name : {dropped, picked}) {
    std::ofstream(name, std::ios::binary).write(jpeg.constData(), jpeg.size());
  }
  const auto url = [](const std::string& path) {
    return QUrl::fromEncoded("file://" + QByteArray::fromStdString(path).toPercentEncoding("/"));
  };
  ShowForm();
  Drop({url(dropped)});
  dialogs_.fileUrlReplies = {{url(picked)}};
  Find<QPushButton>("AddFileBtn")->click();
  QCOMPARE(form_->PathList().Paths().Strings(), (std::vector<std::string>{dropped, picked}));
  QCOMPARE(form_->RowsModel().index(0, 0).data().toString(), QStringLiteral("drop\uFFFD.jpg"));

  Find<QPushButton>("ExeButton")->click();
  QCOMPARE(form_->RowList(), (std::vector<std::string>{dropped + "\t2008/05/30 15:56:01",
                                                       picked + "\t2008/05/30 15:56:01"}));
  for (const std::string& name : {dropped, picked}) {
    struct stat st {};
    QCOMPARE(stat(name.c_str(), &st), 0);
    QCOMPARE(QDateTime::fromSecsSinceEpoch(st.st_mtim.tv_sec),
             QDateTime(QDate(2008, 5, 30), QTime(15, 56, 0)));
  }
}

void DorvaneFormTest::nameWithTabShowsItsOwnResult() {
  // A set file whose name holds a TAB and "失敗" is not drawn as failed.
  const QString name = Path(QStringLiteral("a\t失敗.jpg"));
  WriteAll(name, MadeJpeg("2008:05:30 15:56:01"));
  dialogs_.fileReplies = {{name}};
  ShowForm();
  Find<QPushButton>("AddFileBtn")->click();
  Find<QPushButton>("ExeButton")->click();
  QCOMPARE(form_->RowList()[0], name.toStdString() + "\t2008/05/30 15:56:01");
  const auto& rows = form_->RowsModel();
  QCOMPARE(rows.index(0, 0).data().toString(), QStringLiteral("a\t失敗.jpg"));
  QCOMPARE(rows.index(0, dorvane::RunRowsModel::kResult).data().toString(),
           QStringLiteral("2008/05/30 15:56:01"));
  QCOMPARE(rows.index(0, dorvane::RunRowsModel::kResult).data(Qt::ForegroundRole), QVariant());
}

void DorvaneFormTest::qtTextsInJapanese() {
  QTranslator translator;
  QVERIFY(dorvane::LoadQtJapaneseTexts(translator));
  QCoreApplication::installTranslator(&translator);
  const QDialogButtonBox box(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  const QString cancel = box.button(QDialogButtonBox::Cancel)->text();
  QCoreApplication::removeTranslator(&translator);
  QVERIFY2(cancel.contains(QStringLiteral("キャンセル")), qPrintable(cancel));
}

QStringList DorvaneFormTest::DatedFiles(int count) {
  QStringList names;
  for (int i = 0; i < count; ++i) {
    names << Path(QStringLiteral("dated%1.jpg").arg(i));
    WriteAll(names.last(), MadeJpeg("2008:05:30 15:56:01"));
  }
  dialogs_.fileReplies = {names};
  return names;
}

QStringList DorvaneFormTest::StampedFiles(int count) {
  paths_.keepJournal = true;
  paths_.journalDirectory = Path("journal").toStdString();
  const QStringList files = DatedFiles(count);
  for (const QString& file : files) SetLastWriteTime(file, kOddTime);
  ShowForm();
  Find<QPushButton>("AddFileBtn")->click();
  Find<QPushButton>("ExeButton")->click();
  return files;
}

void DorvaneFormTest::stopEndsTheRunAfterTheFileInHand() {
  paths_.keepJournal = true;
  paths_.journalDirectory = Path("journal").toStdString();
  const QStringList files = DatedFiles(6);
  ShowForm();
  form_->SetRunJobs(1);  // one file after another: the stop falls between two
  Find<QCheckBox>("OptLogCheckBox")->setChecked(true);
  Find<QPushButton>("AddFileBtn")->click();
  auto* button = Find<QPushButton>("ExeButton");
  form_->SetBeforeFileHook([&](int index, dorvane::RunObserver&) {
    if (index != 2) return;
    OnWindowThread([&] {
      // The window handles its events during the run: the controls are
      // still, 開始 says 中止, the bar counts, a resize is carried out.
      QVERIFY(form_->Running());
      QCOMPARE(button->text(), QStringLiteral("中止(&T)"));
      QVERIFY(button->isEnabled());
      QVERIFY(!Find<QPushButton>("AddDirBtn")->isEnabled());
      QVERIFY(!Find<QPushButton>("ClrListBtn")->isEnabled());
      QVERIFY(Find<QProgressBar>("RunProgressBar")->isVisible());
      QCOMPARE(Find<QProgressBar>("RunProgressBar")->maximum(), 6);
      form_->resize(700, 450);
      QTRY_VERIFY(Find<QTableView>("FileListBox")->width() >= 700 - 20);
      button->click();
      QVERIFY(!button->isEnabled());  // stopping
    });
  });
  button->click();
  // File 2 was in hand: it is done, the rest keep their plain paths.
  std::vector<std::string> rows = Strings(files);
  for (int i = 0; i < 3; ++i) rows[std::size_t(i)] += "\t2008/05/30 15:56:01";
  QCOMPARE(form_->RowList(), rows);
  QCOMPARE(QFileInfo(files[3]).lastModified() == QDateTime(QDate(2008, 5, 30), QTime(15, 56, 0)),
           false);
  const QString summary = QStringLiteral(
      "中止しました (3/6ファイル)  3ファイルのタイムスタンプを設定しました  未処理=3");
  QCOMPARE(form_->StatusText(), summary);
  QCOMPARE(dialogs_.messages.size(), 1);
  QCOMPARE(dialogs_.messages[0].text, summary);
  QCOMPARE(Find<QProgressBar>("RunProgressBar")->value(), 3);
  QCOMPARE(Find<QLabel>("TimeLeftLabel")->text(), QString());  // nothing left to wait for
  QCOMPARE(button->text(), QStringLiteral("開始(&S)"));
  QVERIFY(button->isEnabled());  // the same list may run again
  // The rows not reached say so, and the filter finds them.
  const auto& model = form_->RowsModel();
  QCOMPARE(model.index(3, dorvane::RunRowsModel::kResult).data().toString(),
           QStringLiteral("未処理 (中止)"));
  QCOMPARE(model.index(2, dorvane::RunRowsModel::kResult).data().toString(),
           QStringLiteral("2008/05/30 15:56:01"));
  auto* filter = Find<QComboBox>("RowFilterBox");
  filter->setCurrentIndex(filter->findText(QStringLiteral("未処理")));
  QCOMPARE(Find<QTableView>("FileListBox")->model()->rowCount(), 3);
  filter->setCurrentIndex(filter->findText(QStringLiteral("変更したもの")));
  QCOMPARE(Find<QTableView>("FileListBox")->model()->rowCount(), 3);
  filter->setCurrentIndex(0);
  QVERIFY(Find<QPushButton>("AddDirBtn")->isEnabled());
  QVERIFY(form_->Done());
  // The journal ends as a finished run of the three files; the log keeps
  // its form, the rows not reached without a result.
  const std::vector<std::string> journals = dorvane::ListJournals(paths_.journalDirectory);
  QCOMPARE(journals.size(), std::size_t{1});
  dorvane::JournalContents contents;
  std::string message;
  QVERIFY2(dorvane::ReadJournal(journals[0], contents, message), message.c_str());
  QVERIFY(contents.finished);
  QCOMPARE(contents.entries.size(), std::size_t{3});
  std::string log;
  for (const std::string& row : rows) log += row + "\r\n";
  log += "\r\n3ファイルのタイムスタンプを設定しました\r\n";
  QCOMPARE(ReadAll(Path("dorvane.LOG")), QByteArray::fromStdString(dorvane::Utf8ToCp932(log)));
  // The bar stays with the finished list and goes with it.
  QVERIFY(Find<QProgressBar>("RunProgressBar")->isVisible());
  Find<QPushButton>("ClrListBtn")->click();
  QVERIFY(!Find<QProgressBar>("RunProgressBar")->isVisible());
}

void DorvaneFormTest::closingDuringARunAsksFirst() {
  const QStringList files = DatedFiles(6);
  dialogs_.answers = {false, true};
  ShowForm();
  form_->SetRunJobs(1);
  Find<QPushButton>("AddFileBtn")->click();
  form_->SetBeforeFileHook([&](int index, dorvane::RunObserver&) {
    if (index == 1 || index == 3) OnWindowThread([&] { form_->close(); });
  });
  Find<QPushButton>("ExeButton")->click();
  // "No" went on; "yes" stopped after the file in hand and closed the
  // window without the 終了 box, saving the settings as a close does.
  QCOMPARE(dialogs_.questions.size(), 2);
  QCOMPARE(dialogs_.questions[0], QStringLiteral("Dorvane: 処理中です。中止して閉じますか?"));
  QTRY_VERIFY(!form_->isVisible());
  QVERIFY(dialogs_.messages.isEmpty());
  std::vector<std::string> rows = Strings(files);
  for (int i = 0; i < 4; ++i) rows[std::size_t(i)] += "\t2008/05/30 15:56:01";
  QCOMPARE(form_->RowList(), rows);
  QVERIFY(QFile::exists(Path("dorvane.INI")));
}

void DorvaneFormTest::failedRowsSayWhy() {
  QStringList files = RunFixtureFiles();
  files << Path("last.jpg");
  WriteAll(files.last(), MadeJpeg("2008:05:30 15:56:01"));
  dialogs_.fileReplies = {files};
  ShowForm();
  Find<QPushButton>("AddFileBtn")->click();
  Drop({QUrl::fromLocalFile(Path("gone"))});  // a directory that cannot be read
  // Reasons reported through the run's observer, each after the engine's
  // own report of the row (if any), which they replace.
  using dorvane::FailureKind;
  form_->SetBeforeFileHook([](int index, dorvane::RunObserver& observer) {
    if (index == 2) observer.FileFailed(1, {FailureKind::kReadOnly, 0});
    if (index == 3) observer.FileFailed(2, {FailureKind::kReadRefused, EMFILE});
    if (index == 4) observer.FileFailed(3, {FailureKind::kImpossibleDate, 0});
  });
  Find<QPushButton>("ExeButton")->click();
  const auto tip = [this](int row) {
    return form_->RowsModel()
        .index(row, dorvane::RunRowsModel::kResult)
        .data(Qt::ToolTipRole)
        .toString();
  };
  QCOMPARE(tip(0), files[0]);  // no reason: the whole path
  QCOMPARE(tip(1), QStringLiteral("読み取り専用のファイルです"));
  QCOMPARE(tip(2), QStringLiteral("読み込みを拒否されました (開いているファイルが多すぎます)"));
  QCOMPARE(tip(3), QStringLiteral("撮影日時が実在しない日時です"));
  // The 終了 box counts the reasons and names the unreadable directory.
  QCOMPARE(dialogs_.summaryDetails.size(), 1);
  QCOMPARE(dialogs_.summaryDetails[0],
           QStringLiteral("失敗・不明の理由:\n"
                          "  撮影日時が実在しない日時です: 1件\n    ") +
               files[3] + QStringLiteral("\n  読み取り専用のファイルです: 1件\n    ") + files[1] +
               QStringLiteral("\n  読み込みを拒否されました (開いているファイルが多すぎます): "
                              "1件\n    ") +
               files[2] + QStringLiteral("\n読み込めないディレクトリ (1個):\n  ") + Path("gone") +
               " (" + dorvane::SystemErrorText(ENOENT) + ")");
  // A row chosen after the run says why in the status line; the log keeps
  // its form (no reasons in the rows).
  form_->SetCurrentRow(1);
  QCOMPARE(form_->StatusText(), QStringLiteral("失敗: 読み取り専用のファイルです"));
  QCOMPARE(form_->RowsModel().index(1, dorvane::RunRowsModel::kResult).data().toString(),
           QStringLiteral("失敗: 読み取り専用のファイルです"));
  form_->SetCurrentRow(0);  // no reason: the summary again
  QCOMPARE(form_->StatusText(),
           QStringLiteral("2ファイルのタイムスタンプを設定しました  失敗=1  不明=1  日付なし=1"));
  QCOMPARE(form_->RowList()[1], files[1].toStdString() + "\t失敗");

  // The reasons and the texts for the system's answers, each in Japanese.
  const FailureKind kinds[] = {FailureKind::kOutOfRange, FailureKind::kNotOwner,
                               FailureKind::kNotRegular, FailureKind::kReplaced,
                               FailureKind::kWriteFailed};
  QStringList texts;
  for (const FailureKind kind : kinds) texts << dorvane::FailureReasonText({kind, 0});
  texts.removeDuplicates();
  QCOMPARE(texts.size(), 5);
  QCOMPARE(dorvane::FailureReasonText({FailureKind::kNone, 0}), QString());
  // The system's words only where they tell more than the kind.
  QCOMPARE(dorvane::FailureReasonText({FailureKind::kReadOnly, EACCES}),
           QStringLiteral("読み取り専用のファイルです"));
  QCOMPARE(dorvane::FailureReasonText({FailureKind::kWriteFailed, ENOSPC}),
           QStringLiteral("タイムスタンプを設定できませんでした (デバイスに空き領域がありません)"));
  QCOMPARE(dorvane::SystemErrorText(EACCES), QStringLiteral("アクセスが拒否されました"));
  QVERIFY(dorvane::SystemErrorText(EDOM).contains(QString::number(EDOM)));
}

void DorvaneFormTest::summaryNamesTheFilesOfEachReason() {
  // Under each reason the 終了 box names its first files in list order and
  // counts the rest, so that thousands of failures make a short box.
  QStringList files;
  for (int i = 0; i < 7; ++i) {
    files << Path(QStringLiteral("bad%1.jpg").arg(i));
    WriteAll(files.last(), MadeJpeg("2008:13:30 15:56:01"));
  }
  for (int i = 0; i < 2; ++i) {
    files << Path(QStringLiteral("readonly%1.jpg").arg(i));
    WriteAll(files.last(), MadeJpeg(kReadOnlyDate));
    QFile::setPermissions(files.last(), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
  }
  dialogs_.fileReplies = {files};
  ShowForm();
  Find<QPushButton>("AddFileBtn")->click();
  Find<QPushButton>("ExeButton")->click();
  QCOMPARE(dialogs_.summaryDetails.size(), 1);
  const QStringList expected = {QStringLiteral("失敗・不明の理由:"),
                                QStringLiteral("  撮影日時が実在しない日時です: 7件"),
                                "    " + files[0],
                                "    " + files[1],
                                "    " + files[2],
                                "    " + files[3],
                                "    " + files[4],
                                QStringLiteral("    ほか2件"),
                                QStringLiteral("  読み取り専用のファイルです: 2件"),
                                "    " + files[7],
                                "    " + files[8]};
  QCOMPARE(dialogs_.summaryDetails[0].split(u'\n'), expected);
}

void DorvaneFormTest::extensionFieldText_data() {
  QTest::addColumn<QString>("field");
  QTest::addColumn<QByteArray>("pieces");
  const QByteArray every =
      QByteArray::fromStdString(dorvane::KnownExtensions(dorvane::ReadMode::kWide));
  QTest::newRow("empty: every known format") << "" << every;
  QTest::newRow("star: every known format") << "*" << every;
  QTest::newRow("star dot star: every known format") << "*.*" << every;
  QTest::newRow("a star beside extensions") << ".jpg *" << every;
  QTest::newRow("dots as designed") << ".jpg.JPEG" << QByteArray(".jpg.JPEG");
  QTest::newRow("comma") << ".jpg, .heic" << QByteArray(".jpg.heic");
  QTest::newRow("semicolon") << ".jpg;.heic" << QByteArray(".jpg.heic");
  QTest::newRow("space") << ".mp4 .jpg" << QByteArray(".mp4.jpg");
  QTest::newRow("wildcards") << "*.jpg *.heic" << QByteArray(".jpg.heic");
  QTest::newRow("no dots") << "jpg,heic\tcr3" << QByteArray(".jpg.heic.cr3");
  QTest::newRow("only wildcards: every known format") << "*.* ;" << every;
  QTest::newRow("not ASCII") << ".写真" << QByteArray(".写真");
}

void DorvaneFormTest::extensionFieldText() {
  QFETCH(QString, field);
  QFETCH(QByteArray, pieces);
  QCOMPARE(QByteArray::fromStdString(dorvane::ExtensionListText(field)), pieces);
}

void DorvaneFormTest::extensionFieldSeparatorsInSearch() {
  const QString images = MakeImageDir("images", {"a.jpg", "b.heic", "c.mp4", "notes.txt"});
  dialogs_.directoryReplies = {images, images};
  ShowForm();
  auto* field = Find<QLineEdit>("FextEdit");
  field->setText(QStringLiteral("*.jpg; *.heic"));
  Find<QPushButton>("AddDirBtn")->click();
  QCOMPARE(form_->PathList().Paths().Strings(), Strings({images + "/a.jpg", images + "/b.heic"}));
  // An empty field says what it means and searches for every known format.
  field->clear();
  QVERIFY(field->placeholderText().startsWith(u'*'));
  Find<QPushButton>("ClrListBtn")->click();
  Find<QPushButton>("AddDirBtn")->click();
  QCOMPARE(form_->PathList().Paths().Strings(),
           Strings({images + "/a.jpg", images + "/b.heic", images + "/c.mp4"}));
  // The field keeps what was typed.
  field->setText(QStringLiteral(".jpg, .heic"));
  QVERIFY(form_->close());
  QVERIFY(ReadAll(Path("dorvane.INI")).contains("FileExt=.jpg, .heic\n"));
}

void DorvaneFormTest::handedPathsWaitForTheRunInHand() {
  // Paths a later start hands over are added as a drop adds them; during a
  // run they wait, the status line says so, and they join the list when it
  // ends, its results kept.
  const QStringList files = DatedFiles(3);
  const QString late = Path("late.jpg");
  WriteAll(late, MadeJpeg("2008:05:30 15:56:01"));
  ShowForm();
  form_->TakeHandedPaths(Strings({files[0]}));
  QCOMPARE(form_->PathList().Paths().Strings(), Strings({files[0]}));
  form_->TakeHandedPaths(Strings({files[1], files[2]}));
  form_->SetRunJobs(1);
  QString waiting;
  form_->SetBeforeFileHook([&](int index, dorvane::RunObserver&) {
    if (index == 1) {
      OnWindowThread([&] {
        form_->TakeHandedPaths(Strings({late}));
        QCOMPARE(form_->PathList().Count(), 3);  // the running list stays still
        waiting = form_->StatusText();
      });
    }
  });
  Find<QPushButton>("ExeButton")->click();
  QVERIFY2(waiting.endsWith(QStringLiteral("  (追加待ち: 1件)")), qPrintable(waiting));
  QCOMPARE(dialogs_.messages.size(), 1);  // the run's 終了 box comes first
  QCOMPARE(dialogs_.messages[0].text, QStringLiteral("3ファイルのタイムスタンプを設定しました"));
  QTRY_COMPARE(form_->PathList().Count(), 4);
  std::vector<std::string> rows = Strings(files);
  for (std::string& row : rows) row += "\t2008/05/30 15:56:01";
  rows.push_back(late.toStdString());
  QCOMPARE(form_->RowList(), rows);  // the run's rows stay, the late file follows
  QVERIFY(Find<QPushButton>("ExeButton")->isEnabled());
}

void DorvaneFormTest::sourceColumnShowsWhereADateCameFrom() {
  // A date from the shooting date and one from the name: each row says
  // which, in a column of its own that the table can show whole.
  WriteAll(Path("dorvane.INI"), "[Option]\nSources=exif,name\n");
  WriteAll(Path("IMG_20230102_123456.jpg"), QByteArray("no metadata"));
  WriteAll(Path("dated.jpg"), MadeJpeg("2008:05:30 15:56:01"));
  dialogs_.fileReplies = {{Path("IMG_20230102_123456.jpg"), Path("dated.jpg")}};
  ShowForm();
  Find<QPushButton>("AddFileBtn")->click();
  Find<QPushButton>("ExeButton")->click();
  using Column = dorvane::RunRowsModel;
  const auto& rows = form_->RowsModel();
  QCOMPARE(rows.headerData(Column::kSource, Qt::Horizontal, Qt::DisplayRole).toString(),
           QStringLiteral("情報源"));
  QCOMPARE(rows.index(0, Column::kSource).data().toString(), QStringLiteral("name"));
  QCOMPARE(rows.index(0, Column::kNewDate).data().toString(),
           QStringLiteral("2023/01/02 12:34:56"));
  QCOMPARE(rows.index(1, Column::kSource).data().toString(), QStringLiteral("exif"));
  QCOMPARE(rows.index(1, Column::kCurrentTime).data().toString(),
           QStringLiteral("2008/05/30 15:56:00"));
  // At the window's default size the column comes into sight whole.
  auto* table = Find<QTableView>("FileListBox");
  auto* shown = qobject_cast<QSortFilterProxyModel*>(table->model());
  const QModelIndex cell = shown->mapFromSource(rows.index(0, Column::kSource));
  table->scrollTo(cell);
  QTRY_VERIFY(table->viewport()->rect().contains(table->visualRect(cell)));
  QVERIFY(table->visualRect(cell).width() >
          table->fontMetrics().horizontalAdvance(QStringLiteral("name")));
  // The log keeps its form.
  QCOMPARE(form_->RowList()[0],
           Path("IMG_20230102_123456.jpg").toStdString() + "\t2023/01/02 12:34:56\tname");
}

void DorvaneFormTest::namesInNaturalOrderAndFiltered() {
  const QString images =
      MakeImageDir("images", {"IMG_10.jpg", "IMG_2.jpg", "img_1.jpg", "other.jpg"});
  dialogs_.directoryReplies = {images};
  ShowForm();
  Find<QPushButton>("AddDirBtn")->click();
  auto* table = Find<QTableView>("FileListBox");
  QStringList names;
  for (int r = 0; r < table->model()->rowCount(); ++r)
    names << table->model()->index(r, 0).data().toString();
  QCOMPARE(names, (QStringList{"img_1.jpg", "IMG_2.jpg", "IMG_10.jpg", "other.jpg"}));
  // Ctrl+F goes to the find field; what is typed there keeps the rows
  // whose names hold it.
  QTest::keySequence(form_.get(), QKeySequence::Find);
  QTRY_VERIFY(Find<QLineEdit>("FindEdit")->hasFocus());
  QTest::keyClicks(Find<QLineEdit>("FindEdit"), QStringLiteral("img"));
  QCOMPARE(table->model()->rowCount(), 3);
  Find<QLineEdit>("FindEdit")->clear();
  // Enter in the extension field adds a directory.
  dialogs_.directoryReplies = {QString()};
  QTest::keyClick(Find<QLineEdit>("FextEdit"), Qt::Key_Return);
  QCOMPARE(dialogs_.directoryCaptions.size(), 2);
  QCOMPARE(table->model()->rowCount(), 4);
}

void DorvaneFormTest::tableFollowsTheRunUntilTheUserMoves() {
  // Picking a row during a run, or scrolling, ends the following: the table
  // stays where the user put it.
  DatedFiles(40);
  ShowForm();
  form_->SetRunJobs(1);
  Find<QPushButton>("AddFileBtn")->click();
  auto* table = Find<QTableView>("FileListBox");
  auto* bar = table->verticalScrollBar();
  QTRY_VERIFY(bar->maximum() > 0);  // more rows than fit
  form_->SetBeforeFileHook([&](int index, dorvane::RunObserver&) {
    if (index == 3) OnWindowThread([&] { form_->SetCurrentRow(1); });
  });
  Find<QPushButton>("ExeButton")->click();
  QCOMPARE(form_->CurrentRow(), 1);
  QCOMPARE(bar->value(), 0);

  int scrolledTo = -1;
  form_->SetBeforeFileHook([&](int index, dorvane::RunObserver&) {
    if (index == 3) {
      OnWindowThread([&] {
        bar->triggerAction(QAbstractSlider::SliderToMaximum);
        scrolledTo = bar->value();
      });
    }
  });
  Find<QPushButton>("ExeButton")->click();
  QVERIFY(scrolledTo > 0);
  QCOMPARE(bar->value(), scrolledTo);
  // Without the user, the table follows to the last file.
  form_->SetBeforeFileHook({});
  bar->setValue(0);
  Find<QPushButton>("ExeButton")->click();
  QCOMPARE(form_->CurrentRow(), 39);
}

void DorvaneFormTest::statusCountsStayInSight() {
  // At the default size, after a run with failures, nothing stands over the
  // status line and its counts fit; a larger window gives the table the
  // room.
  RunFixture();
  QCOMPARE(form_->size(), QSize(480, 400));
  auto* bar = Find<QStatusBar>("StatusBar1");
  for (QWidget* child : bar->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (child->isVisible() && qobject_cast<QSizeGrip*>(child) == nullptr)
      QFAIL(qPrintable(QStringLiteral("over the status line: ") + child->objectName()));
  }
  const QString summary = form_->StatusText();
  QVERIFY(summary.endsWith(QStringLiteral("失敗=1  不明=1  日付なし=1")));
  QVERIFY2(bar->fontMetrics().horizontalAdvance(summary) < bar->width() - 24, qPrintable(summary));
  QVERIFY(Find<QProgressBar>("RunProgressBar")->isVisible());  // in a row of its own
}

void DorvaneFormTest::previewShowsWhatStartWillDo() {
  // 確認 reads every file with the settings and fills the date, the source
  // and the result without changing a file or journalling anything; 開始
  // then stamps them, and may run again.
  paths_.keepJournal = true;
  paths_.journalDirectory = Path("journal").toStdString();
  WriteAll(Path("dorvane.INI"), "[Option]\nSources=exif,name\n");
  WriteAll(Path("IMG_20230102_123456.jpg"), QByteArray("no metadata"));
  WriteAll(Path("dated.jpg"), MadeJpeg("2008:05:30 15:56:01"));
  WriteAll(Path("nodate.jpg"), MadeJpeg(""));
  const QStringList files = {Path("IMG_20230102_123456.jpg"), Path("dated.jpg"),
                             Path("nodate.jpg")};
  for (const QString& file : files) SetLastWriteTime(file, kOddTime);
  dialogs_.fileReplies = {files};
  ShowForm();
  Find<QPushButton>("AddFileBtn")->click();
  auto* preview = Find<QPushButton>("PreviewBtn");
  QVERIFY(preview->isEnabled());
  preview->click();
  for (const QString& file : files) QVERIFY(SameTime(LastWriteTime(file), kOddTime));
  QVERIFY(dorvane::ListJournals(paths_.journalDirectory).empty());
  QVERIFY(dialogs_.messages.isEmpty());
  QVERIFY(!form_->Done());
  using Column = dorvane::RunRowsModel;
  const auto& rows = form_->RowsModel();
  QCOMPARE(rows.index(0, Column::kNewDate).data().toString(),
           QStringLiteral("2023/01/02 12:34:56"));
  QCOMPARE(rows.index(0, Column::kSource).data().toString(), QStringLiteral("name"));
  QCOMPARE(rows.index(0, Column::kResult).data().toString(), QStringLiteral("変更予定"));
  QCOMPARE(rows.index(1, Column::kSource).data().toString(), QStringLiteral("exif"));
  QCOMPARE(rows.index(2, Column::kResult).data().toString(), QStringLiteral("日付なし"));
  QCOMPARE(form_->StatusText(),
           QStringLiteral("確認: 2個のファイルに日付があります  (変更するもの 2)  日付なし=1"));
  auto* filter = Find<QComboBox>("RowFilterBox");
  filter->setCurrentIndex(filter->findText(QStringLiteral("変更するもの")));
  QCOMPARE(Find<QTableView>("FileListBox")->model()->rowCount(), 2);
  filter->setCurrentIndex(filter->findText(QStringLiteral("日付なし")));
  QCOMPARE(Find<QTableView>("FileListBox")->model()->rowCount(), 1);
  filter->setCurrentIndex(0);

  Find<QPushButton>("ExeButton")->click();
  QCOMPARE(rows.index(0, Column::kResult).data().toString(), QStringLiteral("2023/01/02 12:34:56"));
  QVERIFY(!SameTime(LastWriteTime(files[1]), kOddTime));
  QCOMPARE(dorvane::ListJournals(paths_.journalDirectory).size(), std::size_t{1});
  QVERIFY(Find<QPushButton>("ExeButton")->isEnabled());
  // A second preview finds nothing left to change.
  preview->click();
  QCOMPARE(rows.index(1, Column::kResult).data().toString(), QStringLiteral("変更なし"));
  QCOMPARE(form_->StatusText(),
           QStringLiteral("確認: 2個のファイルに日付があります  (変更するもの 0)  日付なし=1"));
}

void DorvaneFormTest::undoRunsBesideTheWindow() {
  // An undo changes the files on a thread of its own: meanwhile the window
  // handles its events, shows the progress and 中止, and a later start's
  // paths have their answer at once, added when the undo ends.
  paths_.keepJournal = true;
  paths_.journalDirectory = Path("journal").toStdString();
  const QStringList files = DatedFiles(40);
  for (const QString& file : files) SetLastWriteTime(file, kOddTime);
  const QString late = Path("late.jpg");
  WriteAll(late, MadeJpeg("2008:05:30 15:56:01"));
  ShowForm();
  Find<QPushButton>("AddFileBtn")->click();
  Find<QPushButton>("ExeButton")->click();
  const QString socket = Path("handover.socket");
  dorvane::PathHandover handover;
  QVERIFY(handover.Listen(socket.toStdString()));
  connect(&handover, &dorvane::PathHandover::PathsHanded, form_.get(),
          &TDorvaneForm::TakeHandedPaths);
  bool taken = false;
  bool timerFired = false;
  bool stillRunning = false;
  QString buttonText;
  form_->SetActionHook([&](std::size_t done) {
    if (done != 1) return;
    taken = dorvane::HandPathsOver(socket.toStdString(), Strings({late}));
    QMetaObject::invokeMethod(
        form_.get(), [&] { timerFired = true; }, Qt::QueuedConnection);
    OnWindowThread([&] {
      stillRunning = form_->Running();
      buttonText = Find<QPushButton>("ExeButton")->text();
    });
    OnWindowThread([] {});  // the queued call above has run too
  });
  dialogs_.answers = {true};
  Find<QPushButton>("UndoBtn")->click();
  QVERIFY(taken);
  QVERIFY(timerFired);
  QVERIFY(stillRunning);
  QCOMPARE(buttonText, QStringLiteral("中止(&T)"));
  QCOMPARE(form_->StatusText(), QStringLiteral("元に戻しました: 復元=40  スキップ=0  失敗=0"));
  QVERIFY(SameTime(LastWriteTime(files[39]), kOddTime));
  QCOMPARE(Find<QProgressBar>("RunProgressBar")->value(), 40);
  QTRY_COMPARE(form_->PathList().Count(), 41);
  // The rows of the undone files say so and show their times now.
  const auto& rows = form_->RowsModel();
  QCOMPARE(rows.index(0, dorvane::RunRowsModel::kResult).data().toString(),
           QStringLiteral("元に戻しました"));
  QCOMPARE(rows.index(0, dorvane::RunRowsModel::kCurrentTime).data().toString(),
           QDateTime::fromSecsSinceEpoch(kOddTime.tv_sec).toString("yyyy/MM/dd HH:mm:ss"));
}

void DorvaneFormTest::undoCountsOnlyFilesItChanged() {
  // Files already back at their old times are not counted as restored, and
  // a redo says what it did in its own word.
  const QStringList files = StampedFiles(2);
  for (const QString& file : files) SetLastWriteTime(file, kOddTime);
  dialogs_.answers = {true};
  Find<QPushButton>("UndoBtn")->click();
  QCOMPARE(form_->StatusText(), QStringLiteral("元に戻すファイルはありませんでした  変更不要=2"));
  dialogs_.historyReplies = {{dorvane::HistoryChoice::Action::kRedo, 0}};
  dialogs_.answers = {true};
  Find<QPushButton>("HistoryBtn")->click();
  QCOMPARE(form_->StatusText(), QStringLiteral("やり直しました: 再設定=2  スキップ=0  失敗=0"));
  QCOMPARE(form_->RowsModel().index(0, dorvane::RunRowsModel::kResult).data().toString(),
           QStringLiteral("やり直しました"));
}

void DorvaneFormTest::languageChoice_data() {
  QTest::addColumn<QString>("option");
  QTest::addColumn<QByteArray>("languageVariable");
  QTest::addColumn<QString>("locale");
  QTest::addColumn<bool>("japanese");
  QTest::newRow("Japanese locale") << "" << QByteArray() << "ja_JP" << true;
  QTest::newRow("English locale") << "" << QByteArray() << "en_US" << false;
  QTest::newRow("German locale") << "" << QByteArray() << "de_DE" << false;
  QTest::newRow("C locale") << "" << QByteArray() << "C" << false;
  QTest::newRow("LANGUAGE first") << "" << QByteArray("ja:en") << "en_US" << true;
  QTest::newRow("LANGUAGE over locale") << "" << QByteArray("en_GB:ja") << "ja_JP" << false;
  QTest::newRow("empty LANGUAGE entries") << "" << QByteArray("::ja_JP") << "en_US" << true;
  QTest::newRow("--lang en") << "en" << QByteArray("ja") << "ja_JP" << false;
  QTest::newRow("--lang ja") << "ja" << QByteArray("en") << "en_US" << true;
}

void DorvaneFormTest::languageChoice() {
  QFETCH(QString, option);
  QFETCH(QByteArray, languageVariable);
  QFETCH(QString, locale);
  QFETCH(bool, japanese);
  QCOMPARE(dorvane::ChooseWindowLanguage(option, languageVariable, QLocale(locale)) ==
               dorvane::WindowLanguage::kJapanese,
           japanese);
}

void DorvaneFormTest::englishWindow() {
  // Japanese: the window's own texts as written, Qt's in Japanese.
  {
    QTranslator windowTexts, qtTexts;
    QVERIFY(dorvane::LoadWindowTexts(dorvane::WindowLanguage::kJapanese, windowTexts, qtTexts));
    QVERIFY(windowTexts.isEmpty());
    QVERIFY(!qtTexts.isEmpty());
  }
  QTranslator windowTexts, qtTexts;
  QVERIFY(dorvane::LoadWindowTexts(dorvane::WindowLanguage::kEnglish, windowTexts, qtTexts));
  QVERIFY(qtTexts.isEmpty());  // Qt's own dialogs in their English
  QCoreApplication::installTranslator(&windowTexts);
  const struct Remove {
    QTranslator* translator;
    ~Remove() { QCoreApplication::removeTranslator(translator); }
  } remove{&windowTexts};

  const QStringList files = RunFixtureFiles();
  dialogs_.fileReplies = {files};
  ShowForm();
  QCOMPARE(Find<QPushButton>("AddDirBtn")->text(), QStringLiteral("Add &folder..."));
  QCOMPARE(Find<QPushButton>("ExeButton")->text(), QStringLiteral("&Start"));
  QCOMPARE(form_->StatusText(), QStringLiteral("Choose folders or files (or drop them here)"));
  Find<QPushButton>("AddFileBtn")->click();
  QVERIFY(dialogs_.fileRequests[0].filter.startsWith(QStringLiteral("Images and movies (")));
  form_->SetBeforeFileHook([](int index, dorvane::RunObserver& observer) {
    if (index == 2) observer.FileFailed(1, {dorvane::FailureKind::kReadOnly, 0});
  });
  Find<QPushButton>("ExeButton")->click();
  QCOMPARE(form_->StatusText(),
           QStringLiteral("Time stamp set on 1 file  failed=1  unknown=1  no date=1"));
  QCOMPARE(dialogs_.messages[0].caption, QStringLiteral("Done"));
  // The rows and the log keep the result words; the window shows them in
  // English.
  QCOMPARE(form_->RowList()[1], files[1].toStdString() + "\t失敗");
  form_->SetCurrentRow(1);
  QCOMPARE(form_->StatusText(), QStringLiteral("failed: Read-only file"));
  // No Japanese is left on the controls.
  const QRegularExpression japanese(QStringLiteral("[\\x{3000}-\\x{9FFF}]"));
  for (QWidget* widget : form_->findChildren<QWidget*>()) {
    const QString text = widget->property("text").toString() + widget->toolTip() +
                         widget->property("placeholderText").toString();
    QVERIFY2(!text.contains(japanese), qPrintable(text));
  }
  // Nor in the table's headings, rows and filter, nor in a preview's line.
  const auto& rows = form_->RowsModel();
  for (int column = 0; column < dorvane::RunRowsModel::kColumnCount; ++column) {
    const QString heading = rows.headerData(column, Qt::Horizontal, Qt::DisplayRole).toString();
    QVERIFY2(!heading.isEmpty() && !heading.contains(japanese), qPrintable(heading));
    for (int row = 0; row < rows.rowCount(); ++row) {
      if (column == dorvane::RunRowsModel::kName || column == dorvane::RunRowsModel::kFolder)
        continue;  // the names are the files' own
      const QString cell =
          rows.index(row, column).data().toString() +
          rows.index(row, column).data(Qt::ToolTipRole).toString().section(u'\n', 1);
      QVERIFY2(!cell.contains(japanese), qPrintable(cell));
    }
  }
  auto* filter = Find<QComboBox>("RowFilterBox");
  for (int item = 0; item < filter->count(); ++item)
    QVERIFY2(!filter->itemText(item).contains(japanese), qPrintable(filter->itemText(item)));
  Find<QPushButton>("PreviewBtn")->click();
  QVERIFY2(!form_->StatusText().contains(japanese), qPrintable(form_->StatusText()));
  QVERIFY2(!rows.index(0, dorvane::RunRowsModel::kResult).data().toString().contains(japanese),
           "preview result");
}

void DorvaneFormTest::settingsDialogSetsTheOptions() {
  // A JPEG dated only by the wide read (its Exif segment behind a comment).
  QByteArray jpeg = MadeJpeg("2023:01:15 10:20:30");
  jpeg.insert(2, QByteArray("\xFF\xFE\x00\x05note", 7));
  WriteAll(Path("comment.jpg"), jpeg);
  const std::string row = Path("comment.jpg").toStdString();
  const QByteArray settings = "[Option]\nReadThreads=4\nJournal=0\n";
  WriteAll(Path("dorvane.INI"), settings);
  paths_.keepJournal = true;
  paths_.journalDirectory = Path("journal").toStdString();
  WriteAll(Path("dated.jpg"), MadeJpeg("2008:05:30 15:56:01"));
  dialogs_.fileReplies = {{Path("comment.jpg")}, {Path("comment.jpg"), Path("dated.jpg")}};
  ShowForm();
  auto* button = Find<QPushButton>("SettingsBtn");
  QCOMPARE(button->text(), QStringLiteral("設定(&O)..."));

  // Cancelled: the settings as read, nothing written.
  button->click();
  QCOMPARE(dialogs_.settingsAsked.size(), 1);
  QCOMPARE(dialogs_.settingsAsked[0], (dorvane::WindowSettings{false, 4, false, true}));
  QCOMPARE(ReadAll(Path("dorvane.INI")), settings);
  // Without a journal: the run changes the file and journals nothing.
  Find<QPushButton>("AddFileBtn")->click();
  Find<QPushButton>("ExeButton")->click();
  QCOMPARE(form_->RowList(), std::vector<std::string>{row + "\t2023/01/15 10:20:30"});
  QVERIFY(dorvane::ListJournals(paths_.journalDirectory).empty());

  // Strict reading, threads as suit the system and the journal: written at
  // once, and the next run follows them.
  dialogs_.settingsReplies = {{true, 0, true, true}};
  button->click();
  QCOMPARE(ReadAll(Path("dorvane.INI")),
           QByteArray("[Option]\nReadThreads=0\nJournal=1\nStrictRead=1\n"));
  Find<QPushButton>("AddFileBtn")->click();
  Find<QPushButton>("ExeButton")->click();
  QCOMPARE(form_->RowList(), (std::vector<std::string>{
                                 row, Path("dated.jpg").toStdString() + "\t2008/05/30 15:56:01"}));
  QCOMPARE(dorvane::ListJournals(paths_.journalDirectory).size(), std::size_t{1});
  form_.reset();
  ShowForm();
  Find<QPushButton>("SettingsBtn")->click();
  QCOMPARE(dialogs_.settingsAsked.last(), (dorvane::WindowSettings{true, 0, true, true}));

  // Without a journal directory the journal cannot be chosen.
  paths_.keepJournal = false;
  ShowForm();
  Find<QPushButton>("SettingsBtn")->click();
  QVERIFY(!dialogs_.settingsAsked.last().journalAvailable);
}

void DorvaneFormTest::undoPutsTheLastRunBack() {
  paths_.keepJournal = true;
  paths_.journalDirectory = Path("journal").toStdString();
  const QStringList files = DatedFiles(3);
  for (const QString& file : files) SetLastWriteTime(file, kOddTime);
  ShowForm();
  auto* undo = Find<QPushButton>("UndoBtn");
  QCOMPARE(undo->text(), QStringLiteral("元に戻す(&U)"));
  QVERIFY(!undo->isEnabled());  // no run yet
  Find<QPushButton>("AddFileBtn")->click();
  form_->SetBeforeFileHook([&](int index, dorvane::RunObserver&) {
    if (index == 0) OnWindowThread([&] { QVERIFY(!undo->isEnabled()); });
  });
  Find<QPushButton>("ExeButton")->click();
  form_->SetBeforeFileHook({});
  const timespec stamped = LastWriteTime(files[0]);
  QVERIFY(!SameTime(stamped, kOddTime));
  QVERIFY(undo->isEnabled());
  QCOMPARE(form_->LastRunJournal(), dorvane::ListJournals(paths_.journalDirectory).at(0));

  // Answered no: nothing changes, nothing is journalled.
  dialogs_.answers = {false};
  undo->click();
  QCOMPARE(dialogs_.questions,
           QStringList{QStringLiteral(
               "元に戻す: 前回の実行で設定した3ファイルのタイムスタンプを元に戻しますか?")});
  QVERIFY(SameTime(LastWriteTime(files[0]), stamped));
  QCOMPARE(dorvane::ListJournals(paths_.journalDirectory).size(), std::size_t{1});
  QVERIFY(undo->isEnabled());

  // Yes: every file gets its old time back to the nanosecond, but for one
  // changed since the run, which is skipped and said so.
  SetLastWriteTime(files[2], {1300000000, 0});
  dialogs_.messages.clear();
  dialogs_.answers = {true};
  undo->click();
  QVERIFY(dialogs_.errors.isEmpty());
  QVERIFY(SameTime(LastWriteTime(files[0]), kOddTime));
  QVERIFY(SameTime(LastWriteTime(files[1]), kOddTime));
  QVERIFY(SameTime(LastWriteTime(files[2]), timespec{1300000000, 0}));
  const QString outcome = QStringLiteral("元に戻しました: 復元=2  スキップ=1  失敗=0");
  QCOMPARE(form_->StatusText(), outcome);
  QCOMPARE(dialogs_.messages.size(), 1);
  QCOMPARE(dialogs_.messages[0].caption, QStringLiteral("元に戻す"));
  QCOMPARE(dialogs_.messages[0].text, outcome);
  QVERIFY(dialogs_.messages[0].cursorRestored);
  QCOMPARE(dialogs_.summaryDetails.last(),
           files[2] + QStringLiteral(" (スキップ: 実行の後でタイムスタンプが変更されています)"));
  QVERIFY(!undo->isEnabled());  // undone already

  // The undo is a journalled action of its own, finished, naming the run.
  const std::vector<std::string> journals = dorvane::ListJournals(paths_.journalDirectory);
  QCOMPARE(journals.size(), std::size_t{2});
  dorvane::JournalContents contents;
  std::string message;
  QVERIFY2(dorvane::ReadJournal(journals[1], contents, message), message.c_str());
  QCOMPARE(contents.command, std::string("undo"));
  QVERIFY(contents.finished);
  QCOMPARE(contents.link.kind, dorvane::JournalLink::Kind::kUndoes);
  QCOMPARE(contents.entries.size(), std::size_t{2});

  // Undone meanwhile from elsewhere (here: the history): the button says
  // so rather than undoing again.
  dialogs_.fileReplies = {{files[0]}};
  SetLastWriteTime(files[0], kOddTime);
  Find<QPushButton>("AddFileBtn")->click();
  Find<QPushButton>("ExeButton")->click();
  QVERIFY(undo->isEnabled());
  {
    const dorvane::History history = dorvane::ReadHistory(paths_.journalDirectory);
    dorvane::ActionPlan plan;
    dorvane::PlanRefusal refusal;
    QVERIFY2(dorvane::PlanAction(history, dorvane::RunAction::kUndo, form_->LastRunJournal(), plan,
                                 refusal),
             dorvane::PlanRefusalMessage(refusal).c_str());
    int error = 0;
    const std::unique_ptr<dorvane::Journal> journal =
        dorvane::StartActionJournal(history, plan, error);
    QVERIFY(journal != nullptr);
    dorvane::CarryOut(plan, false, journal.get(), nullptr);
    QCOMPARE(journal->Finish(), 0);
  }
  QVERIFY(SameTime(LastWriteTime(files[0]), kOddTime));
  dialogs_.questions.clear();
  undo->click();
  QVERIFY(dialogs_.questions.isEmpty());
  QCOMPARE(form_->StatusText(), QStringLiteral("前回の実行は元に戻してあります"));
  QVERIFY(!undo->isEnabled());

  // A run that changes nothing leaves nothing to undo.
  Find<QPushButton>("AddFileBtn")->click();  // nothing chosen: the list stays
  dialogs_.fileReplies = {{files[1]}};
  SetLastWriteTime(files[1], stamped);
  Find<QPushButton>("AddFileBtn")->click();
  Find<QPushButton>("ExeButton")->click();
  QVERIFY(form_->LastRunJournal().empty());
  QVERIFY(!undo->isEnabled());
}

void DorvaneFormTest::historyUndoesAndRedoesTheSelectedRun() {
  using Action = dorvane::HistoryChoice::Action;
  paths_.keepJournal = true;
  paths_.journalDirectory = Path("journal").toStdString();
  const QStringList files = DatedFiles(2);
  for (const QString& file : files) SetLastWriteTime(file, kOddTime);
  dialogs_.fileReplies = {{files[0]}, {files[1]}};
  ShowForm();
  auto* history = Find<QPushButton>("HistoryBtn");
  QCOMPARE(history->text(), QStringLiteral("履歴(&H)..."));
  for (int run = 0; run < 2; ++run) {
    Find<QPushButton>("AddFileBtn")->click();
    Find<QPushButton>("ExeButton")->click();
  }
  const timespec stamped = LastWriteTime(files[0]);
  QVERIFY(!SameTime(stamped, kOddTime));

  // Closed without a choice: the two runs, the newest first.
  history->click();
  QCOMPARE(dialogs_.historyShown.size(), 1);
  const QList<dorvane::HistoryRow> runs = dialogs_.historyShown[0];
  QCOMPARE(runs.size(), 2);
  for (const dorvane::HistoryRow& row : runs) {
    QCOMPARE(row.command, QStringLiteral("ウィンドウ"));
    QCOMPARE(row.files, 1);
    QVERIFY(row.finished);
    QCOMPARE(row.state, QStringLiteral("実行済み"));
    QVERIFY(row.canUndo && !row.canRedo);
    QVERIFY(QDateTime::fromString(row.time, QStringLiteral("yyyy/MM/dd HH:mm:ss")).isValid());
  }
  QVERIFY(SameTime(LastWriteTime(files[0]), stamped));

  // Undoing the older run takes back its file alone; the window's own run
  // still stands, so 元に戻す still offers it.
  dialogs_.historyReplies = {{Action::kUndo, 1}};
  dialogs_.answers = {true};
  history->click();
  QVERIFY(dialogs_.errors.isEmpty());
  QVERIFY(SameTime(LastWriteTime(files[0]), kOddTime));
  QVERIFY(SameTime(LastWriteTime(files[1]), stamped));
  QCOMPARE(form_->StatusText(), QStringLiteral("元に戻しました: 復元=1  スキップ=0  失敗=0"));
  QVERIFY(Find<QPushButton>("UndoBtn")->isEnabled());

  // The undo is listed first and acts on its run: a redo of it puts the
  // run's time back.
  dialogs_.historyReplies = {{Action::kRedo, 0}};
  dialogs_.answers = {true};
  history->click();
  QList<dorvane::HistoryRow> rows = dialogs_.historyShown.last();
  QCOMPARE(rows.size(), 3);
  QCOMPARE(rows[0].command, QStringLiteral("元に戻す"));
  QCOMPARE(rows[0].state, QStringLiteral("%1 の実行を元に戻す").arg(rows[2].time));
  QVERIFY(!rows[0].canUndo && rows[0].canRedo);
  QCOMPARE(rows[1].state, QStringLiteral("実行済み"));
  QCOMPARE(rows[2].state, QStringLiteral("元に戻しました"));
  QVERIFY(!rows[2].canUndo && rows[2].canRedo);
  QVERIFY(SameTime(LastWriteTime(files[0]), stamped));
  QCOMPARE(form_->StatusText(), QStringLiteral("やり直しました: 再設定=1  スキップ=0  失敗=0"));

  // Undoing the window's own run from the history: 元に戻す has nothing
  // left to take back.
  dialogs_.historyReplies = {{Action::kUndo, 2}};
  dialogs_.answers = {true};
  history->click();
  rows = dialogs_.historyShown.last();
  QCOMPARE(rows.size(), 4);
  QCOMPARE(rows[0].command, QStringLiteral("やり直し"));
  QCOMPARE(rows[3].state, QStringLiteral("やり直しました"));
  QVERIFY(rows[3].canUndo && !rows[3].canRedo);
  QVERIFY(SameTime(LastWriteTime(files[1]), kOddTime));
  QVERIFY(!Find<QPushButton>("UndoBtn")->isEnabled());

  // Every journal ends as a finished run.
  const std::vector<std::string> journals = dorvane::ListJournals(paths_.journalDirectory);
  QCOMPARE(journals.size(), std::size_t{5});
  QStringList commands;
  for (const std::string& journal : journals) {
    dorvane::JournalContents contents;
    std::string message;
    QVERIFY2(dorvane::ReadJournal(journal, contents, message), message.c_str());
    QVERIFY(contents.finished);
    commands << QString::fromStdString(contents.command);
  }
  QCOMPARE(commands, (QStringList{"window", "window", "undo", "redo", "undo"}));

  // Without a journal directory there is no history to show.
  paths_.keepJournal = false;
  ShowForm();
  QVERIFY(!Find<QPushButton>("HistoryBtn")->isEnabled());
}

void DorvaneFormTest::historyDialogOffersWhatTheRowAllows() {
  // The real dialog: the newest row chosen at first, the buttons following
  // the chosen row, and the choice naming the row.
  dorvane::QtDialogProvider real;
  QList<dorvane::HistoryRow> rows(2);
  rows[0] = {"2026/12/16 10:00:00", "元に戻す", 1, true, "x", false, true, {}};
  rows[1] = {"2026/12/16 09:00:00", "ウィンドウ", 1, false, "y", true, false, {}};
  struct Seen {
    bool undo = true, redo = false;
    int items = 0, current = -1;
    QString state;
  } first, second;
  // Recorded here and compared below: a failed check must not leave the
  // dialog waiting.
  QTimer::singleShot(0, [&] {
    QWidget* dialog = QApplication::activeModalWidget();
    if (dialog == nullptr) return;
    auto* list = dialog->findChild<QTreeWidget*>("HistoryList");
    auto* undo = dialog->findChild<QPushButton*>("HistoryUndo");
    auto* redo = dialog->findChild<QPushButton*>("HistoryRedo");
    if (list == nullptr || undo == nullptr || redo == nullptr || list->topLevelItemCount() != 2) {
      dialog->close();
      return;
    }
    first = {undo->isEnabled(), redo->isEnabled(), list->topLevelItemCount(),
             list->indexOfTopLevelItem(list->currentItem()), list->topLevelItem(1)->text(4)};
    list->setCurrentItem(list->topLevelItem(1));
    second = {undo->isEnabled(), redo->isEnabled(), 0, 1, {}};
    undo->click();
  });
  const dorvane::HistoryChoice choice = real.ShowHistory(nullptr, rows);
  QCOMPARE(first.items, 2);
  QCOMPARE(first.current, 0);
  QCOMPARE(first.state, QStringLiteral("y"));
  QVERIFY(!first.undo && first.redo);
  QVERIFY(second.undo && !second.redo);
  QCOMPARE(choice.action, dorvane::HistoryChoice::Action::kUndo);
  QCOMPARE(choice.row, 1);
}

void DorvaneFormTest::refusedUndoSaysWhyInJapanese_data() {
  QTest::addColumn<QString>("cause");
  QTest::newRow("the journal is gone") << "gone";
  QTest::newRow("the journal is no journal") << "garbage";
  QTest::newRow("the folder is in use") << "locked";
}

void DorvaneFormTest::refusedUndoSaysWhyInJapanese() {
  // An undo the engine refuses is said in the window's words, naming what
  // the refusal names, and nothing changes.
  QFETCH(QString, cause);
  const QStringList files = StampedFiles(1);
  const QString journal = QString::fromStdString(form_->LastRunJournal());
  QVERIFY(!journal.isEmpty());
  const timespec stamped = LastWriteTime(files[0]);
  std::unique_ptr<dorvane::JournalLock> lock;
  QString expected;
  if (cause == "gone") {
    QVERIFY(QFile::remove(journal));
    expected = QStringLiteral("元に戻せません: ジャーナル \"%1\" を開けません").arg(journal);
  } else if (cause == "garbage") {
    WriteAll(journal, "garbage\n");
    expected = QStringLiteral("元に戻せません: \"%1\" はジャーナルではありません").arg(journal);
  } else {
    dorvane::LockHolder holder;
    int error = 0;
    lock = dorvane::JournalLock::Take(paths_.journalDirectory, "stamp", false, holder, error);
    QVERIFY(lock != nullptr);
    expected = QStringLiteral("ジャーナルのフォルダ \"%1\" は プロセス %2 (コマンドライン、")
                   .arg(Path("journal"))
                   .arg(getpid());
  }
  const QString status = form_->StatusText();
  dialogs_.answers = {true};
  Find<QPushButton>("UndoBtn")->click();
  QCOMPARE(form_->StatusText(), status);  // the run's summary, as before
  QCOMPARE(dialogs_.errors.size(), 1);
  const QString said = dialogs_.errors[0].mid(QStringLiteral("Dorvane: ").size());
  if (lock == nullptr) {
    QCOMPARE(said, expected);
  } else {
    // Since when, in local time.
    const QRegularExpression since(
        QStringLiteral("^\\d{4}/\\d{2}/\\d{2} \\d{2}:\\d{2}:\\d{2} から\\) "
                       "が使用中です。ファイルは変更していません。$"));
    QVERIFY2(said.startsWith(expected) && said.mid(expected.size()).contains(since),
             qPrintable(said));
  }
  QVERIFY(SameTime(LastWriteTime(files[0]), stamped));
  QVERIFY(!form_->Running());
}

void DorvaneFormTest::everyRefusalInTheWindowsWords() {
  // Every reason the engine gives for having nothing to undo or redo, met
  // by the window or not, reads in the window's language and names what it
  // names: Japanese here, and no Japanese under the English translation.
  using Kind = dorvane::PlanRefusal::Kind;
  const QRegularExpression japanese(
      QStringLiteral("[\\x{3000}-\\x{30FF}\\x{3400}-\\x{9FFF}\\x{FF00}-\\x{FFEF}]"));
  const auto texts = [] {
    dorvane::PlanRefusal refusal;
    refusal.name = "/j/u.journal";
    refusal.directory = "/j";
    QStringList out;
    for (const auto read : {dorvane::JournalReadError::Kind::kCannotOpen,
                            dorvane::JournalReadError::Kind::kNotJournal,
                            dorvane::JournalReadError::Kind::kCannotRead}) {
      refusal.read = {read, "/j/x.journal"};
      for (const Kind kind : {Kind::kNewerUnreadable, Kind::kNoJournals, Kind::kAllUndone,
                              Kind::kNoneUndone, Kind::kUnreadable, Kind::kNoRunNamed}) {
        for (const auto role : {dorvane::JournalRole::kUndo, dorvane::JournalRole::kRedo}) {
          refusal.kind = kind;
          refusal.role = role;
          out << dorvane::PlanRefusalText(refusal);
        }
      }
    }
    return out;
  };
  // Eleven reasons: a plain action's three name the folder alike whatever
  // the journal and the action.
  const QStringList inJapanese = texts();
  QCOMPARE(QSet<QString>(inJapanese.begin(), inJapanese.end()).size(), 11);
  for (const QString& text : inJapanese)
    QVERIFY2(text.contains(japanese) && text.contains(QStringLiteral("/j")), qPrintable(text));
  QCOMPARE(dorvane::HolderText({}), QStringLiteral("別のプロセス"));
  QVERIFY(dorvane::HolderText({true, "12", "undo", "x"})
              .startsWith(QStringLiteral("プロセス 12 (元に戻す、")));
  QTranslator windowTexts, qtTexts;
  QVERIFY(dorvane::LoadWindowTexts(dorvane::WindowLanguage::kEnglish, windowTexts, qtTexts));
  QCoreApplication::installTranslator(&windowTexts);
  QStringList inEnglish = texts();
  inEnglish << dorvane::HolderText({}) << dorvane::HolderText({true, "12", "undo", "x"});
  QCoreApplication::removeTranslator(&windowTexts);
  for (const QString& text : inEnglish) QVERIFY2(!text.contains(japanese), qPrintable(text));
  QCOMPARE(QSet<QString>(inEnglish.begin(), inEnglish.end()).size(), 11 + 2);
}

void DorvaneFormTest::historyIsReadBesideTheWindow_data() {
  QTest::addColumn<QString>("button");
  QTest::addColumn<int>("stopAt");  // the read 中止 is clicked during; 0 for none
  QTest::newRow("undo") << "UndoBtn" << 0;
  QTest::newRow("history") << "HistoryBtn" << 0;
  QTest::newRow("undo stopped while it prepares") << "UndoBtn" << 2;
  QTest::newRow("history stopped while it is read") << "HistoryBtn" << 1;
}

void DorvaneFormTest::historyIsReadBesideTheWindow() {
  // The history that 元に戻す and 履歴 read, and the plan an undo makes
  // from it, come from a thread of their own: on a slow disk the window
  // still handles its events, is busy and takes 中止, which then changes
  // nothing.
  QFETCH(QString, button);
  QFETCH(int, stopAt);
  const QStringList files = StampedFiles(2);
  const timespec stamped = LastWriteTime(files[0]);
  auto* start = Find<QPushButton>("ExeButton");
  int reads = 0;
  QStringList seen;  // what the window did and showed during each read
  form_->SetBesideHook([&] {
    ++reads;
    if (QThread::currentThread() == form_->thread()) {
      seen << QStringLiteral("on the window's thread");
      return;
    }
    bool handled = false;
    QMetaObject::invokeMethod(
        form_.get(), [&handled] { handled = true; }, Qt::QueuedConnection);
    OnWindowThread([&] {
      seen << QStringLiteral("%1 %2 %3")
                  .arg(handled ? "handled" : "-", form_->Running() ? "busy" : "-", start->text());
      if (reads == stopAt) start->click();
    });
  });
  dialogs_.historyReplies = {{dorvane::HistoryChoice::Action::kUndo, 0}};
  dialogs_.answers = {true};
  Find<QPushButton>(qPrintable(button))->click();
  const int expectedReads = stopAt == 1 ? 1 : 2;
  QCOMPARE(seen, QStringList(expectedReads, QStringLiteral("handled busy 中止(&T)")));
  QTRY_VERIFY(!form_->Running());
  QCOMPARE(start->text(), QStringLiteral("開始(&S)"));
  QVERIFY(dialogs_.errors.isEmpty());
  QCOMPARE(dialogs_.historyShown.size(), button == "HistoryBtn" && stopAt != 1 ? 1 : 0);
  if (stopAt == 0) {
    QVERIFY(SameTime(LastWriteTime(files[0]), kOddTime));
    QCOMPARE(dorvane::ListJournals(paths_.journalDirectory).size(), std::size_t{2});
  } else {
    QVERIFY(SameTime(LastWriteTime(files[0]), stamped));
    QCOMPARE(dorvane::ListJournals(paths_.journalDirectory).size(), std::size_t{1});
    if (stopAt == 2)
      QCOMPARE(form_->StatusText(), QStringLiteral("中止しました (ファイルは変更していません)"));
  }
}

QTEST_MAIN(DorvaneFormTest)
#include "dorvane_form_test.moc"
