/*
 * Decides which of the run's rows the table shows and in what order. A row has to pass the row
 * filter and then the name text, and the setters refilter only when their value really changes.
 * Sorting by name goes straight to the model's natural order; other columns compare their sort
 * values first.
 */
#include "app/run_rows_filter.h"

namespace dorvane {

RunRowsFilter::RunRowsFilter(RunRowsModel& rows, QObject* parent)
    : QSortFilterProxyModel(parent), rows_(rows) {
  setSourceModel(&rows);
  setSortRole(RunRowsModel::kSortRole);
  // Rows move as they change only when sorted by what changed: a run does
  // not touch the names.
  setDynamicSortFilter(true);
}

void RunRowsFilter::SetRowFilter(RowFilter filter) {
  if (filter == filter_) return;
  filter_ = filter;
  invalidateRowsFilter();
}

void RunRowsFilter::SetNameText(const QString& text) {
  if (text == name_text_) return;
  name_text_ = text;
  invalidateRowsFilter();
}

bool RunRowsFilter::filterAcceptsRow(int sourceRow, const QModelIndex& /*sourceParent*/) const {
  if (!rows_.Matches(sourceRow, filter_)) return false;
  if (name_text_.isEmpty()) return true;
  return rows_.index(sourceRow, RunRowsModel::kName)
      .data()
      .toString()
      .contains(name_text_, Qt::CaseInsensitive);
}

bool RunRowsFilter::lessThan(const QModelIndex& left, const QModelIndex& right) const {
  if (left.column() != RunRowsModel::kName) {
    const QVariant a = left.data(RunRowsModel::kSortRole);
    const QVariant b = right.data(RunRowsModel::kSortRole);
    const QPartialOrdering order = QVariant::compare(a, b);
    // Equal values, and values that cannot be compared, fall through to the names. NameLess ends
    // with the row number, so two different rows never tie.
    if (order == QPartialOrdering::Less) return true;
    if (order == QPartialOrdering::Greater) return false;
  }
  return rows_.NameLess(left.row(), right.row());
}

}  // namespace dorvane
