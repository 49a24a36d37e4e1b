// Shows the window over a directory of images, runs it (or with --preview
// only previews it), and saves the window as a PNG: dorvane-screenshot
// [--lang ja|en] [--screen] [--preview] [--sources LIST] <image directory>
// <output.png>. The settings and the log go to a temporary directory. The
// first row that failed is chosen, so the status line says why. With
// --screen the whole screen is saved, the 終了 box beside the window too.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QTemporaryDir>
#include <QTranslator>
#include <cstdio>
#include <cstring>

#include "app/dialog_provider.h"
#include "app/main_window.h"

namespace {

class AnsweringDialogs : public dorvane::QtDialogProvider {
 public:
  void ShowError(QWidget*, const QString&, const QString& text) override {
    std::fprintf(stderr, "%s\n", text.toUtf8().constData());
  }
};

void Usage() {
  std::fprintf(stderr,
               "usage: dorvane-screenshot [--lang ja|en] [--screen] [--preview] "
               "[--sources LIST] <image directory> <output.png>\n");
}

}  // namespace

int main(int argc, char** argv) {
  QApplication application(argc, argv);
  QString language = QStringLiteral("ja");
  bool wholeScreen = false;
  bool preview = false;
  QByteArray sources;
  int at = 1;
  for (; at < argc && argv[at][0] == '-'; ++at) {
    if (std::strcmp(argv[at], "--lang") == 0 && at + 1 < argc) {
      language = QString::fromLocal8Bit(argv[++at]);
    } else if (std::strcmp(argv[at], "--screen") == 0) {
      wholeScreen = true;
    } else if (std::strcmp(argv[at], "--preview") == 0) {
      preview = true;
    } else if (std::strcmp(argv[at], "--sources") == 0 && at + 1 < argc) {
      sources = argv[++at];
    } else {
      Usage();
      return 2;
    }
  }
  if (argc - at != 2) {
    Usage();
    return 2;
  }
  QTranslator windowTexts, qtTexts;
  dorvane::LoadWindowTexts(dorvane::ChooseWindowLanguage(language, {}, QLocale()), windowTexts,
                           qtTexts);
  for (QTranslator* texts : {&windowTexts, &qtTexts}) {
    if (!texts->isEmpty()) QApplication::installTranslator(texts);
  }
  QTemporaryDir settings;
  dorvane::FormPaths paths;
  paths.iniPath = QDir(settings.path()).filePath("Dorvane.INI").toStdString();
  paths.logPath = QDir(settings.path()).filePath("Dorvane.LOG").toStdString();
  paths.executableDir = settings.path().toStdString() + "/";
  if (!sources.isEmpty()) {
    QFile ini(QString::fromStdString(paths.iniPath));
    if (ini.open(QIODevice::WriteOnly))
      ini.write("[Option]\nFileExt=.jpg.heic.mp4.mov\nSources=" + sources + "\n");
  }
  AnsweringDialogs dialogs;
  dorvane::TDorvaneForm form(paths, &dialogs);
  form.show();
  form.resize(960, 520);  // wide enough for every column of the table
  form.WMDropFiles({argv[at]});
  if (preview) {
    form.PreviewBtnClick();
  } else {
    form.StartActionExecute();
  }
  const std::vector<std::string>& rows = form.RowList();
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].ends_with("\t失敗")) {
      form.SetCurrentRow(static_cast<int>(i));
      break;
    }
  }
  // Time for the window manager to place the box.
  QElapsedTimer settle;
  settle.start();
  while (settle.elapsed() < (wholeScreen ? 500 : 0)) QApplication::processEvents();
  QApplication::processEvents();
  const QImage image = wholeScreen ? form.screen()->grabWindow(0).toImage() : form.grab().toImage();
  if (!image.save(QString::fromLocal8Bit(argv[at + 1]))) {
    std::fprintf(stderr, "cannot write %s\n", argv[at + 1]);
    return 1;
  }
  return 0;
}
