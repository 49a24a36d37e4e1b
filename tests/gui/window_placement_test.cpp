// The window reopens where it was left. Run on the offscreen platform and,
// through scripts/with-window-manager.sh, under a window manager that puts a
// frame with a title bar around it, where a position that meant the inside
// on restoring and the frame on saving made the window creep upwards by one
// title bar per start.
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "app/main_window.h"

class WindowPlacementTest : public QObject {
  Q_OBJECT

 private slots:
  void reopensWhereItWasLeft();
};

void WindowPlacementTest::reopensWhereItWasLeft() {
  QTemporaryDir dir;
  QVERIFY(dir.isValid());
  dorvane::FormPaths paths;
  paths.iniPath = (dir.path() + "/dorvane.INI").toStdString();
  paths.logPath = (dir.path() + "/dorvane.LOG").toStdString();
  paths.executableDir = dir.path().toStdString() + "/";
  {
    QFile ini(QString::fromStdString(paths.iniPath));
    QVERIFY(ini.open(QIODevice::WriteOnly));
    ini.write("[General]\nWinLeft=50\nWinTop=40\nWinWidth=480\nWinHeight=300\n");
  }
  const QByteArray saved = "WinLeft=50\nWinTop=40\nWinWidth=480\nWinHeight=300\n";
  for (int start = 1; start <= 3; ++start) {
    dorvane::TDorvaneForm form(paths);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // A window manager frames the window shortly after it is shown.
    QTRY_COMPARE(form.frameGeometry().topLeft(), QPoint(50, 40));
    QCOMPARE(form.pos(), QPoint(50, 40));
    QCOMPARE(form.size(), QSize(480, 300));
    QVERIFY(form.close());
    QFile ini(QString::fromStdString(paths.iniPath));
    QVERIFY(ini.open(QIODevice::ReadOnly));
    const QByteArray content = ini.readAll();
    QVERIFY2(content.contains(saved), qPrintable(QString::number(start) + ": " + content));
  }
}

QTEST_MAIN(WindowPlacementTest)
#include "window_placement_test.moc"
