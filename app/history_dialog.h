// The 履歴 dialog: the runs of the journal folder, the newest first, and
// the run to undo or redo.
#pragma once

#include <QDialog>
#include <QList>
#include <QStringList>
#include <string>
#include <vector>

#include "app/dialog_provider.h"

class QPushButton;
class QTreeWidget;

namespace dorvane {

// The folders a run was given, as the 履歴 dialog lists them: a folder
// itself, and the folder of a file that was given alone; each once, in the
// order first met.
QStringList RunFolders(const std::vector<std::string>& given);

class HistoryDialog : public QDialog {
  Q_OBJECT

 public:
  explicit HistoryDialog(const QList<HistoryRow>& rows, QWidget* parent = nullptr);

  // What the dialog was closed with: nothing unless 元に戻す or やり直す.
  const HistoryChoice& Choice() const { return choice_; }

 private:
  int SelectedRow() const;
  void UpdateButtons();

  QList<HistoryRow> rows_;
  HistoryChoice choice_;
  QTreeWidget* list_ = nullptr;
  QPushButton* undo_ = nullptr;
  QPushButton* redo_ = nullptr;
};

}  // namespace dorvane
