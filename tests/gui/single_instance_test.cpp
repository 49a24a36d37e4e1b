// One copy per user: the lock itself, and the built program started twice;
// the program's information options, and its manual page naming them.
#include "app/single_instance.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QLocalSocket>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

#include "app/path_handover.h"

class SingleInstanceTest : public QObject {
  Q_OBJECT

 private slots:
  void secondLockSeesTheFirst();
  void secondProgramHandsOverAndExitsWithZero();
  void pathsHandedToTheLockHolder();
  void handoverMessagesAreBounded_data();
  void handoverMessagesAreBounded();
  void socketPlaceIsPrivate();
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

void SingleInstanceTest::secondProgramHandsOverAndExitsWithZero() {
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
  // The first copy took the (empty) list of paths: the second ends well.
  QCOMPARE(second.exitCode(), 0);
  QCOMPARE(second.readAllStandardOutput(), QByteArray());
  QCOMPARE(second.readAllStandardError(), QByteArray());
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

void SingleInstanceTest::pathsHandedToTheLockHolder() {
  // This test holds the lock and listens as the window does; the program
  // started after it hands over its paths, made absolute, and ends with 0.
  QTemporaryDir runtime;
  const std::string name = dorvane::kSingleInstanceName;
  qputenv("XDG_RUNTIME_DIR", runtime.path().toLocal8Bit());
  const dorvane::SingleInstanceLock lock(dorvane::SingleInstanceLockPath(name));
  QVERIFY(!lock.AlreadyRunning());
  dorvane::PathHandover handover;
  // A socket a crashed copy left behind is replaced.
  QFile stale(runtime.filePath("Kelvora_is_running.socket"));
  QVERIFY(stale.open(QIODevice::WriteOnly));
  stale.close();
  QVERIFY(handover.Listen(dorvane::HandoverSocketPath(name)));
  qunsetenv("XDG_RUNTIME_DIR");
  // Only this user may connect.
  struct stat socketStatus {};
  QCOMPARE(lstat(QFile::encodeName(runtime.filePath("Kelvora_is_running.socket")).constData(),
                 &socketStatus),
           0);
  QVERIFY(S_ISSOCK(socketStatus.st_mode));
  QCOMPARE(socketStatus.st_mode & 077, 0u);
  QSignalSpy handed(&handover, &dorvane::PathHandover::PathsHanded);

  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert("XDG_RUNTIME_DIR", runtime.path());
  environment.insert("QT_QPA_PLATFORM", "offscreen");
  QProcess second;
  second.setProcessEnvironment(environment);
  second.setWorkingDirectory(runtime.path());
  second.start(QStringLiteral(DORVANE_GUI_PATH),
               {"-platform", "offscreen", "photo.jpg", "/abs/dir", "--", "-dash.jpg"});
  QVERIFY(second.waitForStarted());
  QTRY_COMPARE_WITH_TIMEOUT(handed.count(), 1, 20000);
  QTRY_COMPARE_WITH_TIMEOUT(second.state(), QProcess::NotRunning, 20000);
  QCOMPARE(second.exitCode(), 0);
  const auto paths = handed.takeFirst().at(0).value<std::vector<std::string>>();
  const std::string here = QDir(runtime.path()).canonicalPath().toStdString();
  QCOMPARE(paths, (std::vector<std::string>{here + "/photo.jpg", "/abs/dir", here + "/-dash.jpg"}));

  // A message that is not well formed is refused and hands nothing over.
  QLocalSocket socket;
  socket.connectToServer(runtime.filePath("Kelvora_is_running.socket"));
  QVERIFY(socket.waitForConnected(5000));
  socket.write(dorvane::EncodeHandedPaths({"relative.jpg"}));
  QTRY_VERIFY_WITH_TIMEOUT(socket.bytesAvailable() > 0, 5000);
  QCOMPARE(socket.readAll(), QByteArray("0"));
  QCOMPARE(handed.count(), 0);
}

void SingleInstanceTest::handoverMessagesAreBounded_data() {
  QTest::addColumn<QByteArray>("message");
  QTest::addColumn<int>("parse");  // HandoverParse
  using P = dorvane::HandoverParse;
  const QByteArray good = dorvane::EncodeHandedPaths({"/a.jpg", "/b c/d.heic"});
  const QByteArray header("DORVANE-PATHS/1\n");
  const auto u32 = [](std::uint32_t v) {
    return QByteArray(1, char(v >> 24)) + char(v >> 16 & 0xFF) + char(v >> 8 & 0xFF) +
           char(v & 0xFF);
  };
  QTest::newRow("two paths") << good << int(P::kComplete);
  QTest::newRow("no paths") << header + u32(0) << int(P::kComplete);
  QTest::newRow("cut short") << good.left(good.size() - 2) << int(P::kIncomplete);
  QTest::newRow("header cut short") << header.left(5) << int(P::kIncomplete);
  QTest::newRow("another header") << QByteArray("GET / HTTP/1.1\r\n") << int(P::kMalformed);
  QTest::newRow("trailing bytes") << good + "x" << int(P::kMalformed);
  QTest::newRow("too many paths") << header + u32(10001) << int(P::kMalformed);
  QTest::newRow("empty path") << header + u32(1) + u32(0) << int(P::kMalformed);
  QTest::newRow("path too long") << header + u32(1) + u32(4097) << int(P::kMalformed);
  QTest::newRow("relative path") << header + u32(1) + u32(5) + "a.jpg" << int(P::kMalformed);
  QTest::newRow("relative, cut short") << header + u32(1) + u32(5) + "a" << int(P::kMalformed);
  QTest::newRow("NUL byte") << header + u32(1) + u32(4) + QByteArray("/a\0b", 4)
                            << int(P::kMalformed);
}

void SingleInstanceTest::handoverMessagesAreBounded() {
  QFETCH(QByteArray, message);
  QFETCH(int, parse);
  std::vector<std::string> paths;
  QCOMPARE(int(dorvane::DecodeHandedPaths(message, paths)), parse);
  if (parse == int(dorvane::HandoverParse::kComplete) && message.size() > 20)
    QCOMPARE(paths, (std::vector<std::string>{"/a.jpg", "/b c/d.heic"}));
}

void SingleInstanceTest::socketPlaceIsPrivate() {
  // Without a runtime directory: a directory of the user's own under /tmp,
  // closed to others; one left open is not used.
  const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
  qunsetenv("XDG_RUNTIME_DIR");
  const std::string name = "dorvane-test-" + std::to_string(getpid());
  const std::string directory = "/tmp/" + name + "-" + std::to_string(getuid());
  const std::string path = dorvane::HandoverSocketPath(name);
  QCOMPARE(path, directory + "/socket");
  struct stat st {};
  QCOMPARE(lstat(directory.c_str(), &st), 0);
  QCOMPARE(st.st_mode & 0777, 0700u);
  QCOMPARE(chmod(directory.c_str(), 0777), 0);
  QCOMPARE(dorvane::HandoverSocketPath(name), std::string());
  rmdir(directory.c_str());
  if (!saved.isEmpty()) qputenv("XDG_RUNTIME_DIR", saved);
}

QTEST_GUILESS_MAIN(SingleInstanceTest)
#include "single_instance_test.moc"
