// The program entry: one copy per user, then the main window until it closes.
#include <QApplication>
#include <QMessageBox>
#include <exception>

#include "app/main_window.h"
#include "app/single_instance.h"

int main(int argc, char** argv) {
  // A second copy ends at once, shows nothing and leaves the first alone.
  const dorvane::SingleInstanceLock lock(
      dorvane::SingleInstanceLockPath(dorvane::kSingleInstanceName));
  if (lock.AlreadyRunning()) return -1;

  QApplication application(argc, argv);
  QApplication::setApplicationName(QString::fromUtf8(dorvane::kApplicationTitle));
  try {
    dorvane::TDorvaneForm form;
    form.show();
    QApplication::exec();
  } catch (const std::exception& error) {
    QMessageBox::critical(nullptr, QString::fromUtf8(dorvane::kApplicationTitle),
                          QString::fromUtf8(error.what()));
  }
  return 0;
}
