// A run over freshly written dated JPEGs through the real window, and how
// long the window's event loop goes unserved meanwhile: a timer asks every
// 5 ms, and the longest and the typical gap between its calls are what a
// move or a resize of the window would wait. The run's journal is kept, as
// the program keeps it; the cache of dates is not (every round is a first
// run). Usage: run_gui_bench [file count] [rounds]
#include <fcntl.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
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

    QElapsedTimer clock;
    std::vector<qint64> calls;
    QTimer probe;
    probe.setInterval(5);
    QObject::connect(&probe, &QTimer::timeout, [&] { calls.push_back(clock.nsecsElapsed()); });
    probe.start();
    clock.start();
    form.StartActionExecute();
    const qint64 total = clock.nsecsElapsed();
    probe.stop();
    if (form.RowList().size() != static_cast<std::size_t>(count) ||
        !form.RowList().back().ends_with("\t2008/05/30 15:56:01")) {
      std::fprintf(stderr, "the run did not set every file\n");
      return 1;
    }
    // The gaps from the run's start, between the probe's calls, and to its end.
    std::vector<double> gaps;
    qint64 last = 0;
    calls.push_back(total);
    for (const qint64 call : calls) {
      gaps.push_back(Ms(call - last));
      last = call;
    }
    runMs.push_back(Ms(total));
    longestGapMs.push_back(*std::max_element(gaps.begin(), gaps.end()));
    typicalGapMs.push_back(Median(gaps));
    QDir(images).removeRecursively();
  }
  std::printf("files: %d, rounds: %d, platform: %s\n", count, rounds,
              qPrintable(QGuiApplication::platformName()));
  std::printf("run through the window (median):        %8.1f ms\n", Median(runMs));
  std::printf("longest wait of the event loop (median): %8.1f ms\n", Median(longestGapMs));
  std::printf("typical wait of the event loop (median): %8.1f ms\n", Median(typicalGapMs));
  return 0;
}
