// A run over freshly written dated JPEGs through the real window, and how
// long the window's event loop goes unserved meanwhile: a timer asks every
// 5 ms, and the longest and the typical gap between its calls are what a
// move or a resize of the window would wait. The run's journal is kept, as
// the program keeps it; the cache of dates is not (every round is a first
// run). Then the same for an undo of that run through 元に戻す. Usage:
// run_gui_bench [file count] [rounds]
#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "app/dialog_provider.h"
#include "app/main_window.h"
#include "exif_jpeg.h"

namespace {

class SilentDialogs : public dorvane::DialogProvider {
 public:
  QUrl SelectDirectory(QWidget*, const QString&, const QString&) override { return {}; }
  QList<QUrl> OpenFiles(QWidget*, const dorvane::OpenFilesRequest&) override { return {}; }
  void ShowMessage(QWidget*, const QString&, const QString&) override {}
  void ShowError(QWidget*, const QString&, const QString& text) override {
    std::fprintf(stderr, "%s\n", qPrintable(text));
  }
};

double Ms(qint64 nanoseconds) { return static_cast<double>(nanoseconds) / 1e6; }

double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

// How long `work` takes through the window's event loop, and the longest and
// the typical wait of the loop meanwhile.
struct Served {
  double totalMs = 0;
  double longestGapMs = 0;
  double typicalGapMs = 0;
};

Served Measure(const std::function<void()>& work) {
  QElapsedTimer clock;
  std::vector<qint64> calls;
  QTimer probe;
  probe.setInterval(5);
  QObject::connect(&probe, &QTimer::timeout, [&] { calls.push_back(clock.nsecsElapsed()); });
  probe.start();
  clock.start();
  work();
  const qint64 total = clock.nsecsElapsed();
  probe.stop();
  // The gaps from the start, between the probe's calls, and to the end.
  std::vector<double> gaps;
  qint64 last = 0;
  calls.push_back(total);
  for (const qint64 call : calls) {
    gaps.push_back(Ms(call - last));
    last = call;
  }
  return {Ms(total), *std::max_element(gaps.begin(), gaps.end()), Median(gaps)};
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  const int count = argc > 1 ? std::atoi(argv[1]) : 20000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
  const std::string jpeg = dorvane::test_files::ExifJpeg("2008:05:30 15:56:01");

  QTemporaryDir work;
  dorvane::FormPaths formPaths;
  formPaths.iniPath = QDir(work.path()).filePath("bench.INI").toStdString();
  formPaths.logPath = QDir(work.path()).filePath("bench.LOG").toStdString();
  formPaths.executableDir = work.path().toStdString() + "/";
  formPaths.keepJournal = true;
  formPaths.journalDirectory = QDir(work.path()).filePath("journal").toStdString();
  SilentDialogs dialogs;

  std::vector<double> runMs, longestGapMs, typicalGapMs;
  std::vector<double> undoMs, undoLongestGapMs, undoTypicalGapMs;
  for (int round = 0; round < rounds; ++round) {
    const QString images = QDir(work.path()).filePath(QString::asprintf("images%d", round));
    QDir().mkpath(images);
    for (int i = 0; i < count; ++i) {
      const QByteArray name =
          QDir(images).filePath(QString::asprintf("IMG_%06d.jpg", i)).toLocal8Bit();
      const int fd = open(name.constData(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
      if (fd < 0 || write(fd, jpeg.data(), jpeg.size()) != static_cast<ssize_t>(jpeg.size())) {
        std::fprintf(stderr, "cannot write %s\n", name.constData());
        return 1;
      }
      close(fd);
    }
    dorvane::TDorvaneForm form(formPaths, &dialogs);
    form.show();
    QApplication::processEvents();
    form.WMDropFiles({images.toStdString()});

    const Served run = Measure([&form] { form.StartActionExecute(); });
    if (form.RowList().size() != static_cast<std::size_t>(count) ||
        !form.RowList().back().ends_with("\t2008/05/30 15:56:01")) {
      std::fprintf(stderr, "the run did not set every file\n");
      return 1;
    }
    runMs.push_back(run.totalMs);
    longestGapMs.push_back(run.longestGapMs);
    typicalGapMs.push_back(run.typicalGapMs);
    // The undo of that run (the dialogs answer yes).
    const Served undo = Measure([&form] { form.UndoBtnClick(); });
    if (!form.LastRunJournal().empty() && form.findChild<QWidget*>("UndoBtn")->isEnabled()) {
      std::fprintf(stderr, "the undo did not take the run back\n");
      return 1;
    }
    undoMs.push_back(undo.totalMs);
    undoLongestGapMs.push_back(undo.longestGapMs);
    undoTypicalGapMs.push_back(undo.typicalGapMs);
    QDir(images).removeRecursively();
  }
  std::printf("files: %d, rounds: %d, platform: %s\n", count, rounds,
              qPrintable(QGuiApplication::platformName()));
  std::printf("run through the window (median):        %8.1f ms\n", Median(runMs));
  std::printf("longest wait of the event loop (median): %8.1f ms\n", Median(longestGapMs));
  std::printf("typical wait of the event loop (median): %8.1f ms\n", Median(typicalGapMs));
  std::printf("undo through the window (median):       %8.1f ms\n", Median(undoMs));
  std::printf("longest wait during the undo (median):  %8.1f ms\n", Median(undoLongestGapMs));
  std::printf("typical wait during the undo (median):  %8.1f ms\n", Median(undoTypicalGapMs));
  return 0;
}
