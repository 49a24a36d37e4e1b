#include "app/dialog_provider.h"

#include <QFileDialog>
#include <QMessageBox>

namespace dorvane {

std::string LocalPath(const QUrl& url) {
  if (!url.isLocalFile()) return {};
  // The encoded form keeps every byte of the name as %XX; decoding it gives
  // the bytes back, where toLocalFile() would decode them as UTF-8.
  return QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()).toStdString();
}

QUrl QtDialogProvider::SelectDirectory(QWidget* owner, const QString& caption,
                                       const QString& startDirectory) {
  return QFileDialog::getExistingDirectoryUrl(owner, caption, QUrl::fromLocalFile(startDirectory),
                                              QFileDialog::ShowDirsOnly, {QStringLiteral("file")});
}

QList<QUrl> QtDialogProvider::OpenFiles(QWidget* owner, const OpenFilesRequest& request) {
  QFileDialog dialog(owner, request.title);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(request.multiSelect ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
  dialog.setNameFilter(request.filter);
  dialog.setDefaultSuffix(request.defaultSuffix);
  if (!request.initialFileName.isEmpty()) dialog.selectFile(request.initialFileName);
  if (dialog.exec() != QDialog::Accepted) return {};
  return dialog.selectedUrls();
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
