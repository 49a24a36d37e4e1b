// The program entry: one copy per user, then the main window until it closes.
#include <QApplication>
#include <QFile>
#include <QLocale>
#include <QMessageBox>
#include <QStringList>
#include <QTranslator>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "app/path_handover.h"
#include "app/single_instance.h"

#ifndef DORVANE_VERSION
#define DORVANE_VERSION "0"
#endif

namespace {

// --help and --version are answered before any window or display is touched,
// so they work without a desktop session.
bool AnswerInformationOptions(int argc, char** argv, int& exitCode) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--") == 0) return false;
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::fputs(
          "usage: dorvane [FILE|DIRECTORY]...\n"
          "\n"
          "Opens the Dorvane window, which sets the last-write time of photo files\n"
          "to the moment each was taken (EXIF DateTimeOriginal). FILEs and the\n"
          "matching files of DIRECTORYs are added to its list, as if dropped onto\n"
          "it. Only one window runs per user: a later start hands its FILEs and\n"
          "DIRECTORYs to it, brings it to the front and ends.\n"
          "\n"
          "Settings and the run log stay beside the program when its directory is\n"
          "writable, else in $XDG_CONFIG_HOME/dorvane/ and $XDG_STATE_HOME/dorvane/;\n"
          "every run is journalled in $XDG_STATE_HOME/dorvane/journal/ and can be\n"
          "undone with 'dorvane-cli undo'.\n"
          "\n"
          "The window speaks Japanese in a Japanese locale and English in any\n"
          "other; LANGUAGE (its first entry) or --lang chooses otherwise.\n"
          "\n"
          "options:\n"
          "      --lang ja|en  the window's language\n"
          "  -h, --help        this text\n"
          "      --version     the version\n"
          "and the options of Qt (-platform, -style, ...).\n",
          stdout);
      exitCode = 0;
      return true;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::puts("dorvane " DORVANE_VERSION);
      exitCode = 0;
      return true;
    }
  }
  return false;
}

// The value of --lang, empty when not given.
QString LanguageOption(int argc, char** argv) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::strcmp(argv[i], "--") == 0) break;
    if (std::strcmp(argv[i], "--lang") == 0) return QString::fromLocal8Bit(argv[i + 1]);
  }
  return {};
}

// The arguments of a later start that name files and directories, made
// absolute against its working directory and kept as the bytes given:
// everything after "--", and before it what is no option. Qt's options that
// take a value (-platform xcb) take it with them.
std::vector<std::string> AbsolutePathArguments(int argc, char** argv) {
  static const char* const kWithValue[] = {"-platform",
                                           "-platformpluginpath",
                                           "-platformtheme",
                                           "-plugin",
                                           "-qwindowgeometry",
                                           "-qwindowicon",
                                           "-qwindowtitle",
                                           "-display",
                                           "-geometry",
                                           "-style",
                                           "-stylesheet",
                                           "-session",
                                           "-name",
                                           "-title",
                                           "-visual",
                                           "--lang"};
  std::vector<std::string> paths;
  bool options = true;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (options && argument == "--") {
      options = false;
      continue;
    }
    if (options && argument.starts_with('-')) {
      for (const char* option : kWithValue) {
        if (argument == option || argument == std::string("-") + option) ++i;
      }
      continue;
    }
    if (argument.empty()) continue;
    std::error_code error;
    const std::filesystem::path absolute = std::filesystem::absolute(argument, error);
    paths.push_back(error ? argument : absolute.string());
  }
  return paths;
}

}  // namespace

int main(int argc, char** argv) {
  if (int exitCode = 0; AnswerInformationOptions(argc, argv, exitCode)) return exitCode;

  // A second copy opens no window: it hands its paths to the first, which
  // adds them and comes to the front, and ends.
  const std::string socketPath = dorvane::HandoverSocketPath(dorvane::kSingleInstanceName);
  const dorvane::SingleInstanceLock lock(
      dorvane::SingleInstanceLockPath(dorvane::kSingleInstanceName));
  if (lock.AlreadyRunning()) {
    const QCoreApplication core(argc, argv);
    if (dorvane::HandPathsOver(socketPath, AbsolutePathArguments(argc, argv))) return 0;
    std::fputs("dorvane: already running, and the running copy did not answer\n", stderr);
    return 1;
  }

  QApplication application(argc, argv);
  QApplication::setApplicationName(QString::fromUtf8(dorvane::kApplicationTitle));
  // The window in Japanese in a Japanese locale, else in English; the
  // standard dialogs (file and directory pickers, message box buttons) in
  // the same language.
  QTranslator windowTexts;
  QTranslator qtTexts;
  const dorvane::WindowLanguage language = dorvane::ChooseWindowLanguage(
      LanguageOption(argc, argv), qgetenv("LANGUAGE"), QLocale::system());
  if (dorvane::LoadWindowTexts(language, windowTexts, qtTexts)) {
    for (QTranslator* texts : {&windowTexts, &qtTexts}) {
      if (!texts->isEmpty()) QApplication::installTranslator(texts);
    }
  }
  QApplication::setDesktopFileName(QStringLiteral("io.github.dorvane.Dorvane"));
  // What Qt leaves of the arguments (its own options removed) names files and
  // directories to add, as a file manager's "open with" passes them.
  // The names go back to their bytes the way Qt decoded them.
  QStringList arguments = QApplication::arguments();
  arguments.removeFirst();
  // --lang and its value are an option, not a name.
  for (qsizetype i = 0; i + 1 < arguments.size() && arguments[i] != QStringLiteral("--"); ++i) {
    if (arguments[i] == QStringLiteral("--lang")) arguments.remove(i--, 2);
  }
  arguments.removeAll(QStringLiteral("--"));
  std::vector<std::string> names;
  for (const QString& argument : arguments)
    names.push_back(QFile::encodeName(argument).toStdString());
  try {
    dorvane::TDorvaneForm form;
    dorvane::PathHandover handover;
    QObject::connect(&handover, &dorvane::PathHandover::PathsHanded, &form,
                     &dorvane::TDorvaneForm::TakeHandedPaths);
    if (!handover.Listen(socketPath))
      std::fputs("dorvane: later starts cannot hand their files to this window\n", stderr);
    form.show();
    if (!names.empty()) form.WMDropFiles(names);
    QApplication::exec();
  } catch (const std::exception& error) {
    QMessageBox::critical(nullptr, QString::fromUtf8(dorvane::kApplicationTitle),
                          QString::fromUtf8(error.what()));
  }
  return 0;
}
