/*
 * Reduces the paths given to a run to a short folder list, and shows runs in a table where one can
 * be picked to undo or redo. The dialog carries nothing out itself: a click records the action and
 * the row index in choice_ and closes it, and the caller acts on Choice(). Table items are added
 * in the order of rows_ and are not sorted, so the position of the current item is also its index
 * in rows_. Selection changes decide which of the two action buttons are enabled.
 */
#include "app/history_dialog.h"

#include <sys/stat.h>

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QSet>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

namespace dorvane {

namespace {

// The order must match the header labels set in the constructor; kColumns comes last so that it
// gives the count.
enum Column { kTime, kCommand, kFolders, kFiles, kState, kColumns };

}  // namespace

QStringList RunFolders(const std::vector<std::string>& given) {
  // A run of files picked one by one gives each of them: the folder of the
  // first one met stands for the rest of that folder, so a run of 20,000
  // files asks the file system about a handful of them.
  QStringList folders;
  QSet<QString> seen;
  for (std::string path : given) {
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    const std::size_t slash = path.find_last_of('/');
    // A bare "a.jpg" belongs to ".". For "/a.jpg" the slash is at 0, and the minimum length of 1
    // keeps "/" instead of an empty name.
    const std::string parent = slash == std::string::npos
                                   ? std::string(".")
                                   : path.substr(0, std::max<std::size_t>(slash, 1));
    if (seen.contains(QString::fromStdString(parent))) continue;
    struct stat status;
    // A path that stat cannot reach counts as a file, so a file deleted since the run still shows
    // its folder.
    const bool folder = stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
    const QString shown = QString::fromStdString(folder ? path : parent);
    // Catches a folder given twice: its parent need not be listed, so the check above lets it
    // through.
    if (seen.contains(shown)) continue;
    seen.insert(shown);
    folders.append(shown);
  }
  return folders;
}

HistoryDialog::HistoryDialog(const QList<HistoryRow>& rows, QWidget* parent)
    : QDialog(parent), rows_(rows) {
  setObjectName(QStringLiteral("HistoryDialog"));
  setWindowTitle(tr("履歴"));
  list_ = new QTreeWidget(this);
  list_->setObjectName(QStringLiteral("HistoryList"));
  list_->setRootIsDecorated(false);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setColumnCount(kColumns);
  list_->setHeaderLabels(
      {tr("日時"), tr("実行元"), tr("フォルダー"), tr("ファイル数"), tr("状態")});
  for (const HistoryRow& row : rows) {
    auto* item = new QTreeWidgetItem(list_);
    item->setText(kTime, row.time);
    item->setText(kCommand, row.command);
    // The first folder, and how many more; all of them in the tooltip.
    if (!row.folders.isEmpty()) {
      // With three folders, "/a" first, the text is "/a (ほか2個)": tr fills in %n and arg fills in
      // %1.
      item->setText(kFolders, row.folders.size() == 1 ? row.folders[0]
                                                      : tr("%1 (ほか%n個)", nullptr,
                                                           static_cast<int>(row.folders.size() - 1))
                                                            .arg(row.folders[0]));
      item->setToolTip(kFolders, row.folders.join(QLatin1Char('\n')));
    }
    item->setText(kFiles, QString::number(row.files));
    item->setTextAlignment(kFiles, Qt::AlignRight | Qt::AlignVCenter);
    item->setText(kState, row.state);
    item->setToolTip(kState, row.state);
  }
  for (int column = 0; column < kColumns; ++column) list_->resizeColumnToContents(column);
  // Long paths would otherwise widen the column without limit; the tooltip still has them whole.
  list_->setColumnWidth(kFolders, std::min(list_->columnWidth(kFolders), 320));

  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  undo_ = buttons->addButton(tr("元に戻す(&U)"), QDialogButtonBox::ActionRole);
  redo_ = buttons->addButton(tr("やり直す(&R)"), QDialogButtonBox::ActionRole);
  undo_->setObjectName(QStringLiteral("HistoryUndo"));
  redo_->setObjectName(QStringLiteral("HistoryRedo"));
  connect(list_, &QTreeWidget::currentItemChanged, this, [this] { UpdateButtons(); });
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  for (auto [button, action] : {std::pair{undo_, HistoryChoice::Action::kUndo},
                                std::pair{redo_, HistoryChoice::Action::kRedo}}) {
    // ActionRole buttons do not close the box by themselves, so the handler calls accept(), after
    // storing the choice for the caller.
    connect(button, &QPushButton::clicked, this, [this, action = action] {
      choice_ = {action, SelectedRow()};
      accept();
    });
  }
  auto* layout = new QVBoxLayout(this);
  if (rows.isEmpty()) {
    auto* empty = new QLabel(tr("ジャーナルはまだありません"), this);
    empty->setObjectName(QStringLiteral("HistoryEmpty"));
    layout->addWidget(empty);
  }
  layout->addWidget(list_);
  layout->addWidget(buttons);
  if (!rows.isEmpty()) list_->setCurrentItem(list_->topLevelItem(0));
  // With no rows no item becomes current and no signal arrives, so this call is what disables both
  // buttons.
  UpdateButtons();
  resize(std::max(sizeHint().width(), 720), 360);
}

int HistoryDialog::SelectedRow() const {
  QTreeWidgetItem* item = list_->currentItem();
  return item == nullptr ? -1 : list_->indexOfTopLevelItem(item);
}

void HistoryDialog::UpdateButtons() {
  const int row = SelectedRow();
  // The row test comes first because SelectedRow gives -1 when nothing is current, which must not
  // index rows_.
  undo_->setEnabled(row >= 0 && rows_[row].canUndo);
  redo_->setEnabled(row >= 0 && rows_[row].canRedo);
}

}  // namespace dorvane
