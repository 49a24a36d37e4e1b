// One copy per user: the lock itself, and the built program started twice;
// the program's information options, and its manual page naming them.
#include "app/single_instance.h"

#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

class SingleInstanceTest : public QObject {
  Q_OBJECT

 private slots:
  void secondLockSeesTheFirst();
  void secondProgramExitsWithMinusOne();
  void helpAndVersionNeedNoDisplay();
  void manualPageNamesEveryOptionOfHelp();
};

void SingleInstanceTest::secondLockSeesTheFirst() {
  QTemporaryDir dir;
  const std::string path = dir.filePath("Kelvora_is_running.lock").toStdString();
  auto first = std::make_unique<dorvane::SingleInstanceLock>(path);
  QVERIFY(!first->AlreadyRunning());
  {
    const dorvane::SingleInstanceLock second(path);
    QVERIFY(second.AlreadyRunning());
  }
  first.reset();
  const dorvane::SingleInstanceLock third(path);
  QVERIFY(!third.AlreadyRunning());

  // A lock file that cannot be created lets the program run as the only copy.
  const dorvane::SingleInstanceLock unusable(dir.filePath("missing/x.lock").toStdString());
  QVERIFY(!unusable.AlreadyRunning());
}

void SingleInstanceTest::secondProgramExitsWithMinusOne() {
  // The lock lives in the user's runtime directory; a private one keeps this
  // test apart from a copy the user may be running.
  QTemporaryDir runtime;
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("XDG_RUNTIME_DIR", runtime.path());
  environment.insert("QT_QPA_PLATFORM", "offscreen");
  const QString lockFile = runtime.filePath("Kelvora_is_running.lock");

  QProcess first;
  first.setProcessEnvironment(environment);
  first.start(QStringLiteral(DORVANE_GUI_PATH), {});
  QVERIFY(first.waitForStarted());
  // The holder writes its process id once it has the lock.
  const auto holder = [&] {
    QFile file(lockFile);
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray();
  };
  QTRY_COMPARE_WITH_TIMEOUT(holder(), QByteArray::number(first.processId()), 20000);

  QProcess second;
  second.setProcessEnvironment(environment);
  second.start(QStringLiteral(DORVANE_GUI_PATH), {});
  QVERIFY(second.waitForFinished(20000));
  QCOMPARE(second.exitStatus(), QProcess::NormalExit);
  QCOMPARE(second.exitCode(), 255);  // -1 as the shell sees it
  QCOMPARE(second.readAllStandardOutput(), QByteArray());
  QCOMPARE(first.state(), QProcess::Running);

  first.kill();
  QVERIFY(first.waitForFinished(20000));
}

void SingleInstanceTest::helpAndVersionNeedNoDisplay() {
  // No display and a platform that would need one: answered before Qt starts.
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.remove("DISPLAY");
  environment.remove("WAYLAND_DISPLAY");
  environment.insert("QT_QPA_PLATFORM", "xcb");
  const struct {
    QString option;
    QByteArray start;
  } cases[] = {{"--version", "dorvane " DORVANE_VERSION "\n"},
               {"--help", "usage: dorvane [FILE|DIRECTORY]...\n"},
               {"-h", "usage: dorvane [FILE|DIRECTORY]...\n"}};
  for (const auto& c : cases) {
    QProcess program;
    program.setProcessEnvironment(environment);
    program.start(QStringLiteral(DORVANE_GUI_PATH), {c.option});
    QVERIFY(program.waitForFinished(20000));
    QCOMPARE(program.exitCode(), 0);
    const QByteArray out = program.readAllStandardOutput();
    QVERIFY2(out.startsWith(c.start), out.constData());
  }
}

void SingleInstanceTest::manualPageNamesEveryOptionOfHelp() {
  QProcess program;
  program.start(QStringLiteral(DORVANE_GUI_PATH), {QStringLiteral("--help")});
  QVERIFY(program.waitForFinished(20000));
  QCOMPARE(program.exitCode(), 0);
  const QString help = QString::fromUtf8(program.readAllStandardOutput());
  // The option rows of the help: "  -h, --help  ..." and "      --version  ...".
  const QString rows = help.mid(help.indexOf(QStringLiteral("\noptions:\n")));
  static const QRegularExpression kRow(QStringLiteral(R"(^ +(--?[a-z][a-z-]*)(?:, (--[a-z-]+))?)"),
                                       QRegularExpression::MultilineOption);
  QStringList options;
  for (const auto& match : kRow.globalMatch(rows)) {
    options << match.captured(1);
    if (match.hasCaptured(2)) options << match.captured(2);
  }
  QVERIFY2(options.contains(QStringLiteral("--help")), qPrintable(help));

  QFile file(QStringLiteral(DORVANE_PACKAGING_DIR "/dorvane.1"));
  QVERIFY(file.open(QIODevice::ReadOnly));
  const QString page =
      QString::fromUtf8(file.readAll()).replace(QStringLiteral("\\-"), QStringLiteral("-"));
  const qsizetype start = page.indexOf(QStringLiteral("\n.SH OPTIONS\n"));
  QVERIFY(start >= 0);
  const QString section =
      page.mid(start, page.indexOf(QStringLiteral("\n.SH "), start + 1) - start);
  for (const QString& option : options) {
    // Each option stands in an item heading of the page's OPTIONS section.
    const QRegularExpression item(QStringLiteral(R"(\n\.TP\n\.BR? [^\n]*(?<![\w-])%1(?![\w-]))")
                                      .arg(QRegularExpression::escape(option)));
    QVERIFY2(section.contains(item), qPrintable(option));
  }
}

QTEST_GUILESS_MAIN(SingleInstanceTest)
#include "single_instance_test.moc"
