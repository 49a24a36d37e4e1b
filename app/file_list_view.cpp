/*
 * Connects a list view to a form that owns all its contents: the model knows only how many rows
 * there are and asks the form for each text as the view wants it, and the delegate passes the
 * drawing on as well. The form must therefore be able to answer for every row below the count. A
 * separate class measures text in the list's font.
 */
#include "app/file_list_view.h"

#include <QFontInfo>
#include <QPainter>

#include "app/main_window.h"

namespace dorvane {

void FileListModel::SetCount(int count) {
  // The reset also clears the view's selection and current row.
  beginResetModel();
  count_ = count;
  endResetModel();
}

int FileListModel::rowCount(const QModelIndex& parent) const {
  // Rows have no children, so any valid parent has none.
  return parent.isValid() ? 0 : count_;
}

QVariant FileListModel::data(const QModelIndex& index, int role) const {
  if (role == Qt::ToolTipRole) {
    const QString reason = form_.FileListBoxToolTip(index.row());
    return reason.isEmpty() ? QVariant() : QVariant(reason);
  }
  if (role != Qt::DisplayRole) return {};
  return form_.FileListBoxData(index.row());
}

void FileListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
  form_.FileListBoxDrawItem(*painter, index.row(), option.rect,
                            option.state.testFlag(QStyle::State_Selected));
}

QSize FileListDelegate::sizeHint(const QStyleOptionViewItem& /*option*/,
                                 const QModelIndex& /*index*/) const {
  return {1, row_height_};
}

FontMetricsSurface::FontMetricsSurface(const QFont& font) : metrics_(font) {
  const QFontInfo info(font);
  family_ = info.family().toStdU16String();
  point_size_ = info.pointSize();
}

int FontMetricsSurface::TextWidth(std::u16string_view text) const {
  return metrics_.horizontalAdvance(
      QString::fromUtf16(text.data(), static_cast<qsizetype>(text.size())));
}

std::u16string FontMetricsSurface::FontName() const { return family_; }

int FontMetricsSurface::FontPointSize() const { return point_size_; }

}  // namespace dorvane
