// The 設定 and 履歴 dialogs, the confirmations around them and every dialog
// of the window in English, on the offscreen platform.
#include <sys/stat.h>

#include <QApplication>
#include <QCheckBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTimer>
#include <QTranslator>
#include <QTreeWidget>
#include <QtTest>
#include <functional>
#include <memory>
#include <optional>

#include "app/dialog_provider.h"
#include "app/history_dialog.h"
#include "app/main_window.h"
#include "app/settings_dialog.h"
#include "engine/journal.h"
#include "exif_jpeg.h"
#include "sources/date_choice.h"
#include "sources/date_sources.h"

using dorvane::DateSource;
using dorvane::HistoryChoice;
using dorvane::HistoryRow;
using dorvane::SettingsDialog;
using dorvane::TDorvaneForm;
using dorvane::WindowSettings;
using dorvane::test_files::ExifJpeg;

namespace {

void WriteAll(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(bytes);
}

QByteArray ReadAll(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

QByteArray DatedJpeg() { return QByteArray::fromStdString(ExifJpeg("2008:05:30 15:56:01")); }

timespec LastWriteTime(const QString& path) {
  struct stat status {};
  stat(QFile::encodeName(path).constData(), &status);
  return status.st_mtim;
}

bool SameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Answers the window's dialogs from prepared replies and records what was
// asked; the settings and history dialogs are answered by functions.
class ScriptedDialogs : public dorvane::DialogProvider {
 public:
  QUrl SelectDirectory(QWidget*, const QString&, const QString&) override {
    return directories.isEmpty() ? QUrl() : QUrl::fromLocalFile(directories.takeFirst());
  }
  QList<QUrl> OpenFiles(QWidget*, const dorvane::OpenFilesRequest&) override {
    QList<QUrl> urls;
    if (!files.isEmpty())
      for (const QString& file : files.takeFirst()) urls.append(QUrl::fromLocalFile(file));
    return urls;
  }
  void ShowMessage(QWidget*, const QString& caption, const QString& text) override {
    messages.append(caption + ": " + text);
  }
  bool EditSettings(QWidget*, WindowSettings& settings) override {
    return editSettings && editSettings(settings);
  }
  HistoryChoice ShowHistory(QWidget*, const QList<HistoryRow>& rows) override {
    historyShown.append(rows);
    return historyReplies.isEmpty() ? HistoryChoice() : historyReplies.takeFirst();
  }
  bool Ask(QWidget*, const QString& caption, const QString& text) override {
    questions.append(caption + ": " + text);
    return !answers.isEmpty() && answers.takeFirst();
  }
  void ShowError(QWidget*, const QString& caption, const QString& text) override {
    errors.append(caption + ": " + text);
  }

  QStringList directories;
  QList<QStringList> files;
  QStringList messages, questions, errors;
  QList<bool> answers;
  std::function<bool(WindowSettings&)> editSettings;
  QList<QList<HistoryRow>> historyShown;
  QList<HistoryChoice> historyReplies;
};

// Every text a person can read on `top` and the widgets in it: titles,
// labels, buttons, check boxes, fields and their hints, list and tree
// items, headers and tooltips.
QStringList VisibleTexts(QWidget* top) {
  QStringList texts;
  QList<QWidget*> widgets = top->findChildren<QWidget*>();
  widgets.prepend(top);
  for (QWidget* widget : widgets) {
    if (widget->isWindow()) texts << widget->windowTitle();
    texts << widget->toolTip();
    for (const char* property : {"text", "title", "placeholderText", "specialValueText"})
      texts << widget->property(property).toString();
    if (auto* list = qobject_cast<QListWidget*>(widget)) {
      for (int row = 0; row < list->count(); ++row)
        texts << list->item(row)->text() << list->item(row)->toolTip();
    }
    if (auto* tree = qobject_cast<QTreeWidget*>(widget)) {
      QList<QTreeWidgetItem*> items = {tree->headerItem()};
      for (int row = 0; row < tree->topLevelItemCount(); ++row) items << tree->topLevelItem(row);
      for (QTreeWidgetItem* item : items) {
        for (int column = 0; column < tree->columnCount(); ++column)
          texts << item->text(column) << item->toolTip(column);
      }
    }
  }
  texts.removeAll(QString());
  return texts;
}

// The real dialogs, each looked at as soon as it shows and then closed the
// way `answer` says: no test waits for a person.
class InspectedDialogs : public dorvane::QtDialogProvider {
 public:
  // What a dialog is answered with, given the dialog.
  using Answer = std::function<void(QWidget*)>;

  QUrl SelectDirectory(QWidget*, const QString&, const QString&) override { return {}; }
  QList<QUrl> OpenFiles(QWidget*, const dorvane::OpenFilesRequest&) override {
    QList<QUrl> urls;
    if (!files.isEmpty())
      for (const QString& file : files.takeFirst()) urls.append(QUrl::fromLocalFile(file));
    return urls;
  }
  void ShowMessage(QWidget* owner, const QString& caption, const QString& text) override {
    Inspect("message", Close());
    QtDialogProvider::ShowMessage(owner, caption, text);
  }
  void ShowSummary(QWidget* owner, const QString& caption, const QString& text,
                   const QString& details) override {
    QtDialogProvider::ShowSummary(owner, caption, text, details);
    // The summary does not wait: it is open beside the window now.
    for (auto* box : owner->findChildren<QMessageBox*>()) {
      if (!box->isVisible()) continue;
      Record("summary", box);
      box->close();
    }
  }
  bool EditSettings(QWidget* owner, WindowSettings& settings) override {
    Inspect("settings", settingsAnswer ? settingsAnswer : Close());
    return QtDialogProvider::EditSettings(owner, settings);
  }
  HistoryChoice ShowHistory(QWidget* owner, const QList<HistoryRow>& rows) override {
    Inspect("history", historyAnswer ? historyAnswer : Close());
    return QtDialogProvider::ShowHistory(owner, rows);
  }
  bool Ask(QWidget* owner, const QString& caption, const QString& text) override {
    Inspect("question", [](QWidget* box) {
      qobject_cast<QMessageBox*>(box)->button(QMessageBox::Yes)->click();
    });
    return QtDialogProvider::Ask(owner, caption, text);
  }
  void ShowError(QWidget* owner, const QString& caption, const QString& text) override {
    Inspect("error", Close());
    QtDialogProvider::ShowError(owner, caption, text);
  }

  static Answer Close() {
    return [](QWidget* dialog) { qobject_cast<QDialog*>(dialog)->reject(); };
  }
  // The texts of `dialog` as it shows now, under `kind`.
  void Record(const QString& kind, QWidget* dialog) {
    seen << kind;
    for (const QString& text : VisibleTexts(dialog)) texts << kind + ": " + text;
  }

  QList<QStringList> files;
  Answer settingsAnswer, historyAnswer;
  QStringList seen;   // the kinds of dialog shown, in order
  QStringList texts;  // "kind: text" of everything they showed

 private:
  // Looks at the modal dialog the call about to be made opens, from its own
  // event loop, then answers it.
  void Inspect(const QString& kind, Answer answer) {
    auto* poll = new QTimer;
    poll->setInterval(0);
    QObject::connect(poll, &QTimer::timeout, [this, poll, kind, answer] {
      QWidget* dialog = QApplication::activeModalWidget();
      if (dialog == nullptr || !dialog->isVisible()) return;
      poll->stop();
      poll->deleteLater();
      Record(kind, dialog);
      answer(dialog);
    });
    poll->start();
  }
};

}  // namespace

class DialogsTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();

  void settingsDialogKeepsItsChangesOnAWrongValue_data();
  void settingsDialogKeepsItsChangesOnAWrongValue();
  void settingsDialogNeedsOneSource();
  void settingsDialogOrdersTheSources();
  void clockPhotoGivesTheShift();
  void dateKeysWrittenOnlyWhenChanged();
  void starCollectsEveryKnownFormat();
  void historyListsFoldersAndStoppedRuns();
  void historyAsksBeforeUndoAndRedo();
  void englishDialogsShowNoJapanese();

 private:
  QString Path(const QString& name) const { return QDir(dir_->path()).filePath(name); }
  void ShowForm(dorvane::DialogProvider* dialogs);
  // `count` dated JPEGs in the folder `folder`.
  QStringList DatedFiles(const QString& folder, int count);
  template <typename T>
  static T* Find(QWidget* top, const char* name) {
    T* widget = top->findChild<T*>(QString::fromLatin1(name));
    if (widget == nullptr) qFatal("no widget %s", name);
    return widget;
  }

  std::unique_ptr<QTemporaryDir> dir_;
  dorvane::FormPaths paths_;
  std::unique_ptr<TDorvaneForm> form_;
};

void DialogsTest::init() {
  dir_ = std::make_unique<QTemporaryDir>();
  QVERIFY(dir_->isValid());
  paths_ = dorvane::FormPaths();
  paths_.iniPath = Path("dorvane.INI").toStdString();
  paths_.logPath = Path("dorvane.LOG").toStdString();
  paths_.executableDir = dir_->path().toStdString() + "/";
}

void DialogsTest::cleanup() {
  form_.reset();
  dir_.reset();
}

void DialogsTest::ShowForm(dorvane::DialogProvider* dialogs) {
  form_ = std::make_unique<TDorvaneForm>(paths_, dialogs);
  form_->show();
  QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
}

QStringList DialogsTest::DatedFiles(const QString& folder, int count) {
  QDir().mkpath(Path(folder));
  QStringList names;
  for (int i = 0; i < count; ++i) {
    names << Path(folder + QStringLiteral("/dated%1.jpg").arg(i));
    WriteAll(names.last(), DatedJpeg());
  }
  return names;
}

void DialogsTest::settingsDialogKeepsItsChangesOnAWrongValue_data() {
  QTest::addColumn<QString>("shift");
  QTest::newRow("hours past 23") << "+25:00";
  QTest::newRow("minutes past 59") << "+1:60";
  QTest::newRow("no sign") << "1:00";
  QTest::newRow("words") << "one hour";
}

void DialogsTest::settingsDialogKeepsItsChangesOnAWrongValue() {
  QFETCH(QString, shift);
  SettingsDialog dialog(WindowSettings{}, {});
  dialog.show();
  Find<QCheckBox>(&dialog, "PreciseCheck")->setChecked(true);
  Find<QLineEdit>(&dialog, "ShiftEdit")->setText(shift);
  dialog.accept();
  // Still open, the wrong value and the other change still there, and the
  // reason said.
  QVERIFY(dialog.isVisible());
  QCOMPARE(dialog.result(), int(QDialog::Rejected));
  auto* error = Find<QLabel>(&dialog, "SettingsError");
  QVERIFY(error->isVisible());
  QVERIFY2(error->text().contains(shift), qPrintable(error->text()));
  QVERIFY(Find<QCheckBox>(&dialog, "PreciseCheck")->isChecked());
  QCOMPARE(Find<QLineEdit>(&dialog, "ShiftEdit")->text(), shift);
  // Put right, it is taken with every change.
  Find<QLineEdit>(&dialog, "ShiftEdit")->setText(QStringLiteral("-1 02:30"));
  dialog.accept();
  QCOMPARE(dialog.result(), int(QDialog::Accepted));
  QVERIFY(!error->isVisible());
  QCOMPARE(dialog.Settings().shift, -(24 * 3600 + 2 * 3600 + 30 * 60));
  QVERIFY(dialog.Settings().precise);
}

void DialogsTest::settingsDialogNeedsOneSource() {
  SettingsDialog dialog(WindowSettings{}, {});
  dialog.show();
  auto* list = Find<QListWidget>(&dialog, "SourcesList");
  for (int row = 0; row < list->count(); ++row) list->item(row)->setCheckState(Qt::Unchecked);
  dialog.accept();
  QVERIFY(dialog.isVisible());
  QVERIFY(Find<QLabel>(&dialog, "SettingsError")->isVisible());
  list->item(list->count() - 1)->setCheckState(Qt::Checked);
  dialog.accept();
  QCOMPARE(dialog.result(), int(QDialog::Accepted));
  QCOMPARE(dialog.Settings().sources.size(), std::size_t{1});
}

void DialogsTest::settingsDialogOrdersTheSources() {
  // The chosen sources first, in their order; every other source after
  // them, unchecked.
  WindowSettings settings;
  settings.sources = {DateSource::kXmp, DateSource::kExif};
  SettingsDialog dialog(settings, {});
  auto* list = Find<QListWidget>(&dialog, "SourcesList");
  QCOMPARE(list->count(), static_cast<int>(dorvane::EveryDateSource().size()));
  QVERIFY(list->item(0)->text().endsWith(QStringLiteral("(xmp)")));
  QVERIFY(list->item(1)->text().endsWith(QStringLiteral("(exif)")));
  QCOMPARE(list->item(2)->checkState(), Qt::Unchecked);
  auto* up = Find<QPushButton>(&dialog, "SourceUp");
  auto* down = Find<QPushButton>(&dialog, "SourceDown");
  QVERIFY(!up->isEnabled());  // the first row cannot go up
  // The name source checked and moved to the top; exif moved below xmp's
  // old place.
  int name = -1;
  for (int row = 0; row < list->count(); ++row) {
    if (list->item(row)->text().endsWith(QStringLiteral("(name)"))) name = row;
  }
  QVERIFY(name > 1);
  list->item(name)->setCheckState(Qt::Checked);
  list->setCurrentRow(name);
  for (int i = 0; i < name; ++i) up->click();
  QCOMPARE(list->currentRow(), 0);
  QVERIFY(!up->isEnabled());
  list->setCurrentRow(2);  // exif
  down->click();
  dialog.accept();
  QCOMPARE(dialog.result(), int(QDialog::Accepted));
  QCOMPARE(dialog.Settings().sources,
           (std::vector<DateSource>{DateSource::kName, DateSource::kXmp, DateSource::kExif}));
  list->setCurrentRow(list->count() - 1);
  QVERIFY(!down->isEnabled());
}

void DialogsTest::clockPhotoGivesTheShift() {
  const QString photo = DatedFiles("clock", 1)[0];  // taken 2008/05/30 15:56:01
  WriteAll(Path("undated.jpg"), QByteArray::fromStdString(ExifJpeg("")));
  QString chosen = photo;
  SettingsDialog dialog(WindowSettings{}, [&chosen](QWidget*) { return chosen; });
  dialog.show();
  auto* shift = Find<QLineEdit>(&dialog, "ShiftEdit");
  auto* error = Find<QLabel>(&dialog, "SettingsError");
  // The clock showed 17:00:00 a day later: the camera was a day, an hour,
  // 3 minutes and 59 seconds behind.
  Find<QPushButton>(&dialog, "PhotoBrowse")->click();
  QCOMPARE(Find<QLineEdit>(&dialog, "PhotoEdit")->text(), photo);
  Find<QDateTimeEdit>(&dialog, "PhotoTime")
      ->setDateTime(QDateTime(QDate(2008, 5, 31), QTime(17, 0, 0)));
  shift->setText(QStringLiteral("a shift to replace"));
  Find<QPushButton>(&dialog, "PhotoShift")->click();
  QVERIFY2(!error->isVisible(), qPrintable(error->text()));
  const std::int64_t want = 24 * 3600 + 3600 + 3 * 60 + 59;
  QCOMPARE(shift->text(), QString::fromStdString(dorvane::ShiftText(want)));
  QVERIFY(Find<QLabel>(&dialog, "PhotoResult")->text().contains(QStringLiteral("2008/05/30")));
  // A photo without a date leaves the shift and says why.
  chosen = Path("undated.jpg");
  Find<QPushButton>(&dialog, "PhotoBrowse")->click();
  Find<QPushButton>(&dialog, "PhotoShift")->click();
  QVERIFY(error->isVisible());
  QVERIFY(error->text().contains(QStringLiteral("undated.jpg")));
  QCOMPARE(shift->text(), QString::fromStdString(dorvane::ShiftText(want)));
  // Limited to another camera than the photo's (its make is "Made"), the
  // photo gives no shift, and the camera is named; the field is taken
  // trimmed.
  chosen = photo;
  Find<QPushButton>(&dialog, "PhotoBrowse")->click();
  Find<QLineEdit>(&dialog, "CameraEdit")->setText(QStringLiteral(" NIKON "));
  Find<QPushButton>(&dialog, "PhotoShift")->click();
  QVERIFY(error->isVisible());
  QVERIFY2(error->text().contains(QStringLiteral("NIKON")), qPrintable(error->text()));
  QCOMPARE(shift->text(), QString::fromStdString(dorvane::ShiftText(want)));
  dialog.accept();
  QCOMPARE(dialog.Settings().shift, want);
  QCOMPARE(dialog.Settings().camera, std::string("NIKON"));
}

void DialogsTest::dateKeysWrittenOnlyWhenChanged() {
  // Each date key is written once the dialog changes it, and only then; the
  // next window reads back what was written.
  ScriptedDialogs dialogs;
  ShowForm(&dialogs);
  dialogs.editSettings = [](WindowSettings& settings) {
    settings.shift = 3600;
    return true;
  };
  Find<QPushButton>(form_.get(), "SettingsBtn")->click();
  QByteArray ini = ReadAll(Path("dorvane.INI"));
  QVERIFY2(ini.contains("Shift=+01:00:00\n"), ini.constData());
  for (const char* key : {"Sources=", "UseOffset=", "Precise=", "Camera="})
    QVERIFY2(!ini.contains(key), key);
  dialogs.editSettings = [](WindowSettings& settings) {
    settings.sources = {DateSource::kName, DateSource::kExif};
    return true;
  };
  Find<QPushButton>(form_.get(), "SettingsBtn")->click();
  ini = ReadAll(Path("dorvane.INI"));
  QVERIFY2(ini.contains("Sources=name,exif\n") && ini.contains("Shift=+01:00:00\n"),
           ini.constData());
  QVERIFY(!ini.contains("UseOffset=") && !ini.contains("Precise="));
  // Read back by the next window.
  form_.reset();
  ShowForm(&dialogs);
  WindowSettings asked;
  dialogs.editSettings = [&asked](WindowSettings& settings) {
    asked = settings;
    return false;
  };
  Find<QPushButton>(form_.get(), "SettingsBtn")->click();
  QCOMPARE(asked.sources, (std::vector<DateSource>{DateSource::kName, DateSource::kExif}));
  QCOMPARE(asked.shift, 3600);
  QCOMPARE(ReadAll(Path("dorvane.INI")), ini);
}

void DialogsTest::starCollectsEveryKnownFormat() {
  QDir().mkpath(Path("phone"));
  for (const char* name : {"a.jpg", "b.heic", "c.mov", "d.HEIC", "notes.txt"})
    WriteAll(Path("phone/") + QString::fromLatin1(name), "x");
  // The files a folder gives with `field` typed (a new user's field when
  // there is none).
  const auto collected = [this](std::optional<QString> field) {
    ScriptedDialogs dialogs;
    dialogs.directories = {Path("phone")};
    ShowForm(&dialogs);
    if (field) Find<QLineEdit>(form_.get(), "FextEdit")->setText(*field);
    Find<QPushButton>(form_.get(), "AddDirBtn")->click();
    QStringList names;
    for (const std::string& path : form_->PathList().Paths().Strings())
      names << QFileInfo(QString::fromStdString(path)).fileName();
    names.sort();
    form_.reset();
    return names;
  };
  const QStringList every = {"a.jpg", "b.heic", "c.mov", "d.HEIC"};
  // A new user's field, and the ways of writing "every format".
  QCOMPARE(collected(std::nullopt), every);
  for (const char* field : {"*", "*.*", "", " * ; "})
    QCOMPARE(collected(QString::fromLatin1(field)), every);
  QCOMPARE(collected(QStringLiteral("*.mov")), QStringList{"c.mov"});
  // A settings file keeps the extensions it has.
  WriteAll(Path("dorvane.INI"), "[Option]\nFileExt=.jpg\n");
  QCOMPARE(collected(std::nullopt), QStringList{"a.jpg"});
}

void DialogsTest::historyListsFoldersAndStoppedRuns() {
  paths_.keepJournal = true;
  paths_.journalDirectory = Path("journal").toStdString();
  const QStringList trip = DatedFiles("trip", 2);
  const QStringList home = DatedFiles("home", 1);
  ScriptedDialogs dialogs;
  dialogs.directories = {Path("trip")};
  dialogs.files = {home};
  ShowForm(&dialogs);
  Find<QPushButton>(form_.get(), "AddDirBtn")->click();
  Find<QPushButton>(form_.get(), "AddFileBtn")->click();
  Find<QPushButton>(form_.get(), "ExeButton")->click();
  QCOMPARE(form_->PathList().Count(), 3);
  // The run stopped: its journal has no end line.
  const std::vector<std::string> journals = dorvane::ListJournals(paths_.journalDirectory);
  QCOMPARE(journals.size(), std::size_t{1});
  const QString journal = QString::fromStdString(journals[0]);
  QByteArray text = ReadAll(journal);
  const qsizetype end = text.lastIndexOf("\nend\t");
  QVERIFY(end > 0);
  WriteAll(journal, text.left(end + 1));

  Find<QPushButton>(form_.get(), "HistoryBtn")->click();
  QCOMPARE(dialogs.historyShown.size(), 1);
  const HistoryRow row = dialogs.historyShown[0][0];
  QVERIFY(!row.finished);
  QCOMPARE(row.state, QStringLiteral("途中で中止しました"));
  QCOMPARE(row.folders, (QStringList{Path("trip"), Path("home")}));

  // The dialog shows them: the first folder and how many more, all of them
  // in the tooltip, and the state.
  dorvane::HistoryDialog dialog(dialogs.historyShown[0]);
  auto* list = Find<QTreeWidget>(&dialog, "HistoryList");
  QTreeWidgetItem* item = list->topLevelItem(0);
  const QStringList headers = {"日時", "実行元", "フォルダー", "ファイル数", "状態"};
  for (int column = 0; column < headers.size(); ++column)
    QCOMPARE(list->headerItem()->text(column), headers[column]);
  QVERIFY(item->text(2).startsWith(Path("trip")));
  QVERIFY(item->text(2).contains(u'1'));
  QCOMPARE(item->toolTip(2), Path("trip") + "\n" + Path("home"));
  QCOMPARE(item->text(4), QStringLiteral("途中で中止しました"));

  // Folders given once each, a file standing for its folder.
  QCOMPARE(dorvane::RunFolders({Path("trip/").toStdString(), trip[0].toStdString(),
                                home[0].toStdString(), Path("home/gone.jpg").toStdString()}),
           (QStringList{Path("trip"), Path("home")}));
}

void DialogsTest::historyAsksBeforeUndoAndRedo() {
  using Action = HistoryChoice::Action;
  paths_.keepJournal = true;
  paths_.journalDirectory = Path("journal").toStdString();
  const QStringList files = DatedFiles("trip", 2);
  const timespec before = LastWriteTime(files[0]);
  ScriptedDialogs dialogs;
  dialogs.files = {files};
  ShowForm(&dialogs);
  Find<QPushButton>(form_.get(), "AddFileBtn")->click();
  Find<QPushButton>(form_.get(), "ExeButton")->click();
  const timespec stamped = LastWriteTime(files[0]);
  QVERIFY(!SameTime(stamped, before));
  auto* history = Find<QPushButton>(form_.get(), "HistoryBtn");

  // Declined: nothing changes.
  dialogs.historyReplies = {{Action::kUndo, 0}};
  dialogs.answers = {false};
  history->click();
  QCOMPARE(dialogs.questions.size(), 1);
  QVERIFY2(dialogs.questions[0].startsWith(QStringLiteral("元に戻す: ")) &&
               dialogs.questions[0].contains(QStringLiteral("2ファイル")) &&
               dialogs.questions[0].contains(dialogs.historyShown[0][0].time),
           qPrintable(dialogs.questions[0]));
  QVERIFY(SameTime(LastWriteTime(files[0]), stamped));
  QCOMPARE(dorvane::ListJournals(paths_.journalDirectory).size(), std::size_t{1});
  // Confirmed: undone.
  dialogs.historyReplies = {{Action::kUndo, 0}};
  dialogs.answers = {true};
  history->click();
  QCOMPARE(dialogs.questions.size(), 2);
  QVERIFY(SameTime(LastWriteTime(files[0]), before));
  // A redo asks too.
  dialogs.historyReplies = {{Action::kRedo, 0}};
  dialogs.answers = {false};
  history->click();
  QCOMPARE(dialogs.questions.size(), 3);
  QVERIFY2(dialogs.questions[2].startsWith(QStringLiteral("やり直し: ")),
           qPrintable(dialogs.questions[2]));
  QVERIFY(SameTime(LastWriteTime(files[0]), before));
  dialogs.historyReplies = {{Action::kRedo, 0}};
  dialogs.answers = {true};
  history->click();
  QVERIFY(SameTime(LastWriteTime(files[0]), stamped));
  QVERIFY(dialogs.errors.isEmpty());
}

void DialogsTest::englishDialogsShowNoJapanese() {
  QTranslator windowTexts, qtTexts;
  QVERIFY(dorvane::LoadWindowTexts(dorvane::WindowLanguage::kEnglish, windowTexts, qtTexts));
  QCoreApplication::installTranslator(&windowTexts);
  const struct Remove {
    QTranslator* translator;
    ~Remove() { QCoreApplication::removeTranslator(translator); }
  } remove{&windowTexts};

  paths_.keepJournal = true;
  paths_.journalDirectory = Path("journal").toStdString();
  const QStringList files = DatedFiles("trip", 2);
  WriteAll(Path("trip/undated.jpg"), QByteArray::fromStdString(ExifJpeg("")));
  // A settings file whose date sources cannot be read: said in English
  // too, without the engine's own words.
  WriteAll(Path("dorvane.INI"), "[Option]\nSources=exif,fax\n");
  InspectedDialogs dialogs;
  dialogs.files = {files + QStringList{Path("trip/undated.jpg")}};
  // The settings dialog as it opens, then with the error a wrong shift and
  // a photo without a date give.
  dialogs.settingsAnswer = [&dialogs, this](QWidget* dialog) {
    Find<QLineEdit>(dialog, "ShiftEdit")->setText(QStringLiteral("+25:00"));
    qobject_cast<QDialog*>(dialog)->accept();
    QVERIFY(dialog->isVisible());
    dialogs.Record(QStringLiteral("settings error"), dialog);
    Find<QLineEdit>(dialog, "PhotoEdit")->setText(Path("trip/undated.jpg"));
    Find<QLineEdit>(dialog, "ShiftEdit")->clear();
    Find<QPushButton>(dialog, "PhotoShift")->click();
    dialogs.Record(QStringLiteral("settings photo error"), dialog);
    qobject_cast<QDialog*>(dialog)->reject();
  };
  // The history, then a redo of the undo listed first.
  dialogs.historyAnswer = [this](QWidget* dialog) {
    Find<QPushButton>(dialog, "HistoryRedo")->click();
  };
  ShowForm(&dialogs);
  QCOMPARE(form_->StatusText(),
           QStringLiteral("The date sources in the settings file (Sources, Shift) cannot be read"));
  Find<QPushButton>(form_.get(), "SettingsBtn")->click();
  Find<QPushButton>(form_.get(), "AddFileBtn")->click();
  Find<QPushButton>(form_.get(), "ExeButton")->click();   // the end of the run
  Find<QPushButton>(form_.get(), "UndoBtn")->click();     // asked, then its summary
  Find<QPushButton>(form_.get(), "HistoryBtn")->click();  // a redo, asked, its summary
  // An undo while another holds the journal folder, and one whose journal
  // is gone, are refused: an error each.
  {
    dorvane::LockHolder holder;
    int error = 0;
    const std::unique_ptr<dorvane::JournalLock> lock =
        dorvane::JournalLock::Take(paths_.journalDirectory, "stamp", false, holder, error);
    QVERIFY(lock != nullptr);
    Find<QPushButton>(form_.get(), "UndoBtn")->click();
  }
  for (const std::string& journal : dorvane::ListJournals(paths_.journalDirectory))
    QFile::remove(QString::fromStdString(journal));
  Find<QPushButton>(form_.get(), "UndoBtn")->click();

  QCOMPARE(dialogs.seen, (QStringList{"settings", "settings error", "settings photo error",
                                      "summary", "question", "summary", "history", "question",
                                      "summary", "question", "error", "question", "error"}));
  // In English, and nothing in Japanese anywhere.
  QVERIFY(dialogs.texts.contains(QStringLiteral("settings: Settings")));
  QVERIFY(dialogs.texts.contains(QStringLiteral("history: History")));
  for (const char* refusal :
       {"^error: The journal folder \".*\" is in use by process \\d+ \\(Command line, since ",
        "^error: Cannot undo: The journal \".*\" cannot be opened$"}) {
    QVERIFY2(!dialogs.texts.filter(QRegularExpression(QString::fromLatin1(refusal))).isEmpty(),
             qPrintable(dialogs.texts.join(u'\n')));
  }
  const QRegularExpression japanese(
      QStringLiteral("[\\x{3000}-\\x{30FF}\\x{3400}-\\x{9FFF}\\x{FF00}-\\x{FFEF}]"));
  QStringList wrong;
  for (const QString& text : dialogs.texts) {
    if (text.contains(japanese)) wrong << text;
  }
  QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QStringLiteral("\n"))));
}

QTEST_MAIN(DialogsTest)
#include "dialogs_test.moc"
