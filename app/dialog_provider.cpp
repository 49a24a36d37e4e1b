#include "app/dialog_provider.h"

#include <QFileDialog>
#include <QMessageBox>

namespace dorvane {

QString QtDialogProvider::SelectDirectory(QWidget* owner, const QString& caption,
                                          const QString& startDirectory) {
  return QFileDialog::getExistingDirectory(owner, caption, startDirectory,
                                           QFileDialog::ShowDirsOnly);
}

QStringList QtDialogProvider::OpenFiles(QWidget* owner, const OpenFilesRequest& request) {
  QFileDialog dialog(owner, request.title);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(request.multiSelect ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
  dialog.setNameFilter(request.filter);
  dialog.setDefaultSuffix(request.defaultSuffix);
  if (!request.initialFileName.isEmpty()) dialog.selectFile(request.initialFileName);
  if (dialog.exec() != QDialog::Accepted) return {};
  return dialog.selectedFiles();
}

void QtDialogProvider::ShowMessage(QWidget* owner, const QString& caption, const QString& text) {
  QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Ok, owner);
  box.exec();
}

void QtDialogProvider::ShowError(QWidget* owner, const QString& caption, const QString& text) {
  QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok, owner);
  box.exec();
}

}  // namespace dorvane
