// The table's order and filter over the run's rows: any column sorts (the
// names in their natural order by default), and the rows shown are all, or
// those to change, changed, failed, without a date or not reached, whose
// names hold the text looked for.
#pragma once

#include <QSortFilterProxyModel>
#include <QString>

#include "app/run_rows_model.h"

namespace dorvane {

class RunRowsFilter : public QSortFilterProxyModel {
  Q_OBJECT

 public:
  explicit RunRowsFilter(RunRowsModel& rows, QObject* parent = nullptr);

  void SetRowFilter(RowFilter filter);
  RowFilter Filter() const { return filter_; }
  // Rows whose file name holds `text` (any case); all when empty.
  void SetNameText(const QString& text);

 protected:
  bool filterAcceptsRow(int sourceRow, const QModelIndex& sourceParent) const override;
  bool lessThan(const QModelIndex& left, const QModelIndex& right) const override;

 private:
  RunRowsModel& rows_;
  RowFilter filter_ = RowFilter::kAll;
  QString name_text_;
};

}  // namespace dorvane
