// Adding a directory of 100,000 files to the window and scrolling the list:
// the collection, the duplicate-free merge, the model reset and the paints of
// the owner-drawn rows, timed through the real form on the current platform
// (offscreen by default). Usage: add_dir_gui_bench [file count]
#include <fcntl.h>
#include <unistd.h>

#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "app/dialog_provider.h"
#include "app/main_window.h"
#include "engine/collect_files.h"

namespace {

// Fills a temporary directory with empty files, times the engine's collect and merge on their own,
// then drives the real form by clicking its buttons and moving its scroll bar. The fixed dialog
// answers at once with that directory, so a click on the add button runs through without a user.
// One timer is restarted before each measured step and read right after it, which keeps the set-up
// between steps out of the figures. Each round ends by clearing the list, so the directory is
// added once more before the scrolling is timed.
class FixedDialogs : public dorvane::DialogProvider {
 public:
  explicit FixedDialogs(QString directory) : directory_(std::move(directory)) {}
  QUrl SelectDirectory(QWidget*, const QString&, const QString&) override {
    return QUrl::fromLocalFile(directory_);
  }
  // An empty answer is what the form takes for a cancelled dialog.
  QList<QUrl> OpenFiles(QWidget*, const dorvane::OpenFilesRequest&) override { return {}; }
  void ShowMessage(QWidget*, const QString&, const QString&) override {}
  void ShowError(QWidget*, const QString&, const QString&) override {}

 private:
  QString directory_;
};

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
 public:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    // False passes the event on to the widget; true would swallow the paint that is being timed.
    return false;
  }
  int paints = 0;
};

double Ms(const QElapsedTimer& timer) { return static_cast<double>(timer.nsecsElapsed()) / 1e6; }

// Sorts its own copy, so the caller's samples keep their order. Needs at least one value; for 200
// samples it takes index 100, the upper of the two middle ones.
double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  // Has to come before the QApplication, which picks its platform while it is built. A value
  // already set is kept.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  const int count = argc > 1 ? std::atoi(argv[1]) : 100000;

  QTemporaryDir work;
  const QString images = QDir(work.path()).filePath("images");
  QDir().mkpath(images);
  for (int i = 0; i < count; ++i) {
    const QByteArray name =
        QDir(images).filePath(QString::asprintf("IMG_%06d.jpg", i)).toLocal8Bit();
    // A file that cannot be created is passed over here and shows up later as a row count that
    // differs from `count`.
    const int fd = open(name.constData(), O_CREAT | O_WRONLY, 0644);
    if (fd >= 0) close(fd);
  }

  // The engine parts alone.
  QElapsedTimer timer;
  std::vector<std::string> candidates;
  timer.start();
  dorvane::CollectFiles(images.toStdString(), ".jpg", false, candidates);
  const double collectMs = Ms(timer);
  dorvane::TargetPathList paths;
  timer.start();
  // Passed without std::move, because the second merge needs the same paths again as duplicates.
  paths.Merge(candidates);
  const double mergeMs = Ms(timer);
  timer.start();
  paths.Merge(candidates);
  const double mergeDuplicatesMs = Ms(timer);

  dorvane::FormPaths formPaths;
  formPaths.iniPath = QDir(work.path()).filePath("bench.INI").toStdString();
  formPaths.logPath = QDir(work.path()).filePath("bench.LOG").toStdString();
  formPaths.executableDir = work.path().toStdString() + "/";
  FixedDialogs dialogs(images);
  dorvane::TDorvaneForm form(formPaths, &dialogs);
  form.show();
  QApplication::processEvents();
  auto* add = form.findChild<QPushButton*>("AddDirBtn");
  auto* clear = form.findChild<QPushButton*>("ClrListBtn");
  auto* list = form.findChild<QAbstractItemView*>("FileListBox");

  std::vector<double> addMs, firstPaintMs, addAgainMs, clearMs;
  for (int round = 0; round < 3; ++round) {
    timer.start();
    add->click();  // collect, merge, copy to the rows, reset the model
    addMs.push_back(Ms(timer));
    timer.start();
    // repaint() paints within the call, where update() would only queue the work for the event
    // loop and leave it untimed.
    list->viewport()->repaint();
    firstPaintMs.push_back(Ms(timer));
    timer.start();
    add->click();  // every candidate is a duplicate now
    addAgainMs.push_back(Ms(timer));
    timer.start();
    clear->click();
    clearMs.push_back(Ms(timer));
  }
  add->click();
  if (list->model()->rowCount() != count) {
    std::fprintf(stderr, "expected %d rows, have %d\n", count, list->model()->rowCount());
    return 1;
  }

  // Scrolling: jumps across the whole list and single-row steps, each frame
  // timed from the scroll bar move until the event loop has painted it.
  QScrollBar* bar = list->verticalScrollBar();
  PaintCounter counter;
  list->viewport()->installEventFilter(&counter);
  std::vector<double> jumpMs, stepMs;
  for (int i = 0; i < 200; ++i) {
    timer.start();
    // 37 and 200 share no factor, so the 200 rounds visit each position from 0 to 199 once, in
    // scattered order: 0, 37, 74, and at i = 6 it is 22. Dividing by 199 makes the last position
    // the bar's maximum; long long keeps the product from overflowing.
    bar->setValue(
        static_cast<int>(static_cast<long long>(bar->maximum()) * ((i * 37) % 200) / 199));
    QApplication::processEvents();
    jumpMs.push_back(Ms(timer));
  }
  const int jumpPaints = counter.paints;
  // Starting halfway leaves room below for the single steps. The paint of this move is handled
  // before the counter is reset, so it is not counted as a step.
  bar->setValue(bar->maximum() / 2);
  QApplication::processEvents();
  counter.paints = 0;
  for (int i = 0; i < 200; ++i) {
    timer.start();
    bar->setValue(bar->value() + 1);
    QApplication::processEvents();
    stepMs.push_back(Ms(timer));
  }
  const int stepPaints = counter.paints;
  // The lower bound of 1 guards the division when no row height is known; the added 1 allows for a
  // partly visible row.
  const int visibleRows = list->viewport()->height() / std::max(1, list->sizeHintForRow(0)) + 1;

  std::printf("files: %d, visible rows: about %d, platform: %s\n", count, visibleRows,
              qPrintable(QGuiApplication::platformName()));
  std::printf("CollectFiles alone:                 %8.1f ms\n", collectMs);
  std::printf("Merge into an empty list alone:     %8.1f ms\n", mergeMs);
  std::printf("Merge of %d duplicates alone:   %8.1f ms\n", count, mergeDuplicatesMs);
  std::printf("add through the window (median/3):  %8.1f ms\n", Median(addMs));
  std::printf("first paint of the list (median/3): %8.1f ms\n", Median(firstPaintMs));
  std::printf("same directory again (median/3):    %8.1f ms\n", Median(addAgainMs));
  std::printf("clear (median/3):                   %8.1f ms\n", Median(clearMs));
  std::printf("jump and paint: median %.2f ms, max %.2f ms (200 jumps, %d paints)\n",
              Median(jumpMs), *std::max_element(jumpMs.begin(), jumpMs.end()), jumpPaints);
  std::printf("one-row step and paint: median %.2f ms, max %.2f ms (200 steps, %d paints)\n",
              Median(stepMs), *std::max_element(stepMs.begin(), stepMs.end()), stepPaints);
  return 0;
}
