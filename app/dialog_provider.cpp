#include "app/dialog_provider.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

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
  return {};
}

void QtDialogProvider::ShowSummary(QWidget* owner, const QString& caption, const QString& text,
                                   const QString& details) {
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
    const int top = std::max(screen.top(), std::min(frame.top(), screen.bottom() - size.height()));
    const int left = std::max(
        screen.left(), std::min(frame.right() - size.width(), screen.right() - size.width()));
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
  return box.exec() == QMessageBox::Yes;
}

bool QtDialogProvider::EditSettings(QWidget* owner, WindowSettings& settings) {
  QDialog dialog(owner);
  dialog.setObjectName(QStringLiteral("SettingsDialog"));
  dialog.setWindowTitle(QCoreApplication::translate("dorvane", "設定"));
  auto* strict = new QCheckBox(
      QCoreApplication::translate("dorvane", "厳密に読む (日付を決まった場所でだけ探す)"), &dialog);
  strict->setChecked(settings.strictRead);
  auto* threads = new QSpinBox(&dialog);
  threads->setRange(0, 256);
  threads->setSpecialValueText(QCoreApplication::translate("dorvane", "自動"));
  threads->setValue(settings.readThreads);
  auto* journal = new QCheckBox(
      QCoreApplication::translate("dorvane", "ジャーナルを残す (実行を元に戻せるように)"), &dialog);
  journal->setChecked(settings.journal);
  journal->setEnabled(settings.journalAvailable);
  auto* sources = new QLineEdit(QString::fromStdString(settings.sources), &dialog);
  sources->setObjectName(QStringLiteral("SourcesEdit"));
  sources->setToolTip(QCoreApplication::translate(
      "dorvane",
      "日付を探す場所 (先に書いたものから): exif, digitized, xmp, takeout, gps, name, modify, "
      "all"));
  auto* offset = new QCheckBox(
      QCoreApplication::translate("dorvane", "時差の分かる日付はその時刻で設定する"), &dialog);
  offset->setChecked(settings.useOffset);
  auto* shift = new QLineEdit(QString::fromStdString(settings.shift), &dialog);
  shift->setObjectName(QStringLiteral("ShiftEdit"));
  shift->setPlaceholderText(QStringLiteral("+1:00"));
  auto* precise = new QCheckBox(
      QCoreApplication::translate("dorvane", "秒まで正確に設定する (2秒単位にしない)"), &dialog);
  precise->setChecked(settings.precise);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  auto* form = new QFormLayout(&dialog);
  form->addRow(strict);
  form->addRow(QCoreApplication::translate("dorvane", "読み込みスレッド数"), threads);
  form->addRow(journal);
  form->addRow(QCoreApplication::translate("dorvane", "日付の情報源"), sources);
  form->addRow(offset);
  form->addRow(QCoreApplication::translate("dorvane", "時刻のずれ"), shift);
  form->addRow(precise);
  form->addRow(buttons);
  if (dialog.exec() != QDialog::Accepted) return false;
  settings.strictRead = strict->isChecked();
  settings.readThreads = threads->value();
  settings.journal = journal->isChecked();
  settings.sources = sources->text().trimmed().toStdString();
  settings.useOffset = offset->isChecked();
  settings.shift = shift->text().trimmed().toStdString();
  settings.precise = precise->isChecked();
  return true;
}

HistoryChoice QtDialogProvider::ShowHistory(QWidget* owner, const QList<HistoryRow>& rows) {
  QDialog dialog(owner);
  dialog.setObjectName(QStringLiteral("HistoryDialog"));
  dialog.setWindowTitle(QCoreApplication::translate("dorvane", "履歴"));
  auto* list = new QTreeWidget(&dialog);
  list->setObjectName(QStringLiteral("HistoryList"));
  list->setRootIsDecorated(false);
  list->setSelectionMode(QAbstractItemView::SingleSelection);
  list->setHeaderLabels({QCoreApplication::translate("dorvane", "日時"),
                         QCoreApplication::translate("dorvane", "実行元"),
                         QCoreApplication::translate("dorvane", "ファイル数"),
                         QCoreApplication::translate("dorvane", "完了"),
                         QCoreApplication::translate("dorvane", "状態")});
  for (const HistoryRow& row : rows) {
    auto* item =
        new QTreeWidgetItem(list, {row.time, row.command, QString::number(row.files),
                                   row.finished ? QCoreApplication::translate("dorvane", "はい")
                                                : QCoreApplication::translate("dorvane", "いいえ"),
                                   row.state});
    item->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
  }
  for (int column = 0; column < list->columnCount(); ++column) list->resizeColumnToContents(column);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, &dialog);
  QPushButton* undo = buttons->addButton(QCoreApplication::translate("dorvane", "元に戻す"),
                                         QDialogButtonBox::ActionRole);
  QPushButton* redo = buttons->addButton(QCoreApplication::translate("dorvane", "やり直す"),
                                         QDialogButtonBox::ActionRole);
  undo->setObjectName(QStringLiteral("HistoryUndo"));
  redo->setObjectName(QStringLiteral("HistoryRedo"));
  HistoryChoice choice;
  const auto selected = [list] {
    QTreeWidgetItem* item = list->currentItem();
    return item == nullptr ? -1 : list->indexOfTopLevelItem(item);
  };
  const auto update = [&] {
    const int row = selected();
    undo->setEnabled(row >= 0 && rows[row].canUndo);
    redo->setEnabled(row >= 0 && rows[row].canRedo);
  };
  QObject::connect(list, &QTreeWidget::currentItemChanged, &dialog, update);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  for (auto [button, action] : {std::pair{undo, HistoryChoice::Action::kUndo},
                                std::pair{redo, HistoryChoice::Action::kRedo}}) {
    QObject::connect(button, &QPushButton::clicked, &dialog, [&, action] {
      choice = {action, selected()};
      dialog.accept();
    });
  }
  auto* layout = new QVBoxLayout(&dialog);
  if (rows.isEmpty())
    layout->addWidget(
        new QLabel(QCoreApplication::translate("dorvane", "ジャーナルはまだありません"), &dialog));
  layout->addWidget(list);
  layout->addWidget(buttons);
  if (!rows.isEmpty()) list->setCurrentItem(list->topLevelItem(0));
  update();
  dialog.resize(std::max(dialog.sizeHint().width(), 640), 360);
  if (dialog.exec() != QDialog::Accepted) return {};
  return choice;
}

void QtDialogProvider::ShowError(QWidget* owner, const QString& caption, const QString& text) {
  QMessageBox box(QMessageBox::Critical, caption, text, QMessageBox::Ok, owner);
  box.exec();
}

}  // namespace dorvane
