// Shows the window over a directory of images, runs it, and saves the window
// as a PNG: dorvane-screenshot <image directory> <output.png>. The settings
// and the log go to a temporary directory; the message box at the end of the
// run is answered at once.
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QTemporaryDir>
#include <cstdio>

#include "app/dialog_provider.h"
#include "app/main_window.h"

namespace {

class AnsweringDialogs : public dorvane::DialogProvider {
 public:
  QUrl SelectDirectory(QWidget*, const QString&, const QString&) override { return {}; }
  QList<QUrl> OpenFiles(QWidget*, const dorvane::OpenFilesRequest&) override { return {}; }
  void ShowMessage(QWidget*, const QString&, const QString&) override {}
  void ShowError(QWidget*, const QString&, const QString& text) override {
    std::fprintf(stderr, "%s\n", text.toUtf8().constData());
  }
};

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: dorvane-screenshot <image directory> <output.png>\n");
    return 2;
  }
  QTemporaryDir settings;
  dorvane::FormPaths paths;
  paths.iniPath = QDir(settings.path()).filePath("Dorvane.INI").toStdString();
  paths.logPath = QDir(settings.path()).filePath("Dorvane.LOG").toStdString();
  paths.executableDir = settings.path().toStdString() + "/";
  AnsweringDialogs dialogs;
  dorvane::TDorvaneForm form(paths, &dialogs);
  form.show();
  form.resize(640, 500);  // tall enough to show every row of the sample set
  form.WMDropFiles({argv[1]});
  form.StartActionExecute();
  QApplication::processEvents();
  if (!form.grab().toImage().save(QString::fromLocal8Bit(argv[2]))) {
    std::fprintf(stderr, "cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
