/*
 * Puts up the window's message boxes, file pickers and dialogs and turns each outcome into a plain
 * return value, with an empty or false value when the user cancels. The base class holds answers
 * that need no user; the Qt class opens real boxes. These block until they are closed, except the
 * end-of-run summary, which is shown and left open, so a pointer to it is the one thing kept from
 * call to call. The settings dialog picks its photo through the same file picker, and the chosen
 * URL then goes through the conversion to local path bytes.
 */
#include "app/dialog_provider.h"

#include <QDialog>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <algorithm>

#include "app/history_dialog.h"
#include "app/settings_dialog.h"

namespace dorvane {

std::string LocalPath(const QUrl& url) {
  // Any URL that is not a file URL gives an empty string, so callers must read empty as "no local
  // path".
  if (!url.isLocalFile()) return {};
  // The encoded form keeps every byte of the name as %XX; decoding it gives
  // the bytes back, where toLocalFile() would decode them as UTF-8.
  return QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()).toStdString();
}

QUrl QtDialogProvider::SelectDirectory(QWidget* owner, const QString& caption,
                                       const QString& startDirectory) {
  // Only the file scheme is allowed, since LocalPath has no answer for a remote folder.
  return QFileDialog::getExistingDirectoryUrl(owner, caption, QUrl::fromLocalFile(startDirectory),
                                              QFileDialog::ShowDirsOnly, {QStringLiteral("file")});
}

QList<QUrl> QtDialogProvider::OpenFiles(QWidget* owner, const OpenFilesRequest& request) {
  QFileDialog dialog(owner, request.title);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(request.multiSelect ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
  // "Photos (*.jpg);;All (*)" becomes two filters; empty parts are skipped, so a trailing ";;"
  // adds no blank entry.
  dialog.setNameFilters(request.filter.split(QStringLiteral(";;"), Qt::SkipEmptyParts));
  dialog.setDefaultSuffix(request.defaultSuffix);
  if (!request.initialFileName.isEmpty()) dialog.selectFile(request.initialFileName);
  if (dialog.exec() != QDialog::Accepted) return {};
  return dialog.selectedUrls();
}

void QtDialogProvider::ShowMessage(QWidget* owner, const QString& caption, const QString& text) {
  QMessageBox box(QMessageBox::NoIcon, caption, text, QMessageBox::Ok, owner);
  box.exec();
}

void DialogProvider::ShowSummary(QWidget* owner, const QString& caption, const QString& text,
                                 const QString& /*details*/) {
  ShowMessage(owner, caption, text);
}

bool DialogProvider::Ask(QWidget* /*owner*/, const QString& /*caption*/, const QString& /*text*/) {
  return true;
}

bool DialogProvider::EditSettings(QWidget* /*owner*/, WindowSettings& /*settings*/) {
  return false;
}

HistoryChoice DialogProvider::ShowHistory(QWidget* /*owner*/, const QList<HistoryRow>& /*rows*/) {
  // The default choice has the action kNone and the row -1, so the action must be checked before
  // the row is used as an index.
  return {};
}

void QtDialogProvider::ShowSummary(QWidget* owner, const QString& caption, const QString& text,
                                   const QString& details) {
  // The QPointer turns null by itself when the user has closed the old box, which WA_DeleteOnClose
  // then deletes, or when its owner took it along; only a box that still exists is closed here.
  if (summary_ != nullptr) summary_->close();
  auto* box = new QMessageBox(QMessageBox::NoIcon, caption, text, QMessageBox::Ok, owner);
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::NonModal);
  if (!details.isEmpty()) box->setInformativeText(details);
  summary_ = box;
  box->adjustSize();
  // Out of the rows' way: beside the window, right or else left, or below
  // or above it, where the screen has room; else over the operation panel
  // at the window's top right.
  if (owner != nullptr && owner->screen() != nullptr) {
    const QRect screen = owner->screen()->availableGeometry();
    const QRect frame = owner->window()->frameGeometry();
    const QSize size = box->sizeHint();
    const int gap = 8;
    // Level with the window's top, but moved up when the box would pass the screen's bottom: with
    // a bottom of 1079, a box 300 high and a window top of 900, min(900, 779) gives 779.
    const int top = std::max(screen.top(), std::min(frame.top(), screen.bottom() - size.height()));
    const int left = std::max(
        screen.left(), std::min(frame.right() - size.width(), screen.right() - size.width()));
    // With the window's right edge at 1000 and a box 400 wide, 1408 fits a screen ending at 1919
    // but not one ending at 1279, where the left side is tried next.
    if (frame.right() + gap + size.width() <= screen.right()) {
      box->move(frame.right() + gap, top);
    } else if (frame.left() - gap - size.width() >= screen.left()) {
      box->move(frame.left() - gap - size.width(), top);
    } else if (frame.bottom() + gap + size.height() <= screen.bottom()) {
      box->move(left, frame.bottom() + gap);
    } else if (frame.top() - gap - size.height() >= screen.top()) {
      box->move(left, frame.top() - gap - size.height());
    } else {
      box->move(left, frame.top());
    }
  }
  box->show();
}

bool QtDialogProvider::Ask(QWidget* owner, const QString& caption, const QString& text) {
  QMessageBox box(QMessageBox::Question, caption, text, QMessageBox::Yes | QMessageBox::No, owner);
  box.setDefaultButton(QMessageBox::No);
  // Escape or closing the box counts as No, so only a click on Yes, or its key, gives true.
  return box.exec() == QMessageBox::Yes;
}

bool QtDialogProvider::EditSettings(QWidget* owner, WindowSettings& settings) {
  // The clock photo is picked through this provider, as every file is.
  SettingsDialog dialog(
      settings,
      [this](QWidget* dialogOwner) {
        OpenFilesRequest request;
        request.title = SettingsDialog::tr("時計を写した写真");
        request.filter = SettingsDialog::tr("すべてのファイル") + QStringLiteral(" (*)");
        const QList<QUrl> chosen = OpenFiles(dialogOwner, request);
        // multiSelect stays false, so there is at most one file; a cancelled picker hands the
        // dialog an empty string.
        return chosen.isEmpty() ? QString() : QString::fromStdString(LocalPath(chosen.first()));
      },
      owner);
  if (dialog.exec() != QDialog::Accepted) return false;
  settings = dialog.Settings();
  return true;
}

HistoryChoice QtDialogProvider::ShowHistory(QWidget* owner, const QList<HistoryRow>& rows) {
  HistoryDialog dialog(rows, owner);
  if (dialog.exec() != QDialog::Accepted) return {};
  return dialog.Choice();
}

void QtDialogProvider::ShowError(QWidget* owner, const QString& caption, const QString& text) {
  QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok, owner);
  box.exec();
}

}  // namespace dorvane
