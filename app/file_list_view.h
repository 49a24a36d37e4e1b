// The pieces of the virtual, owner-drawn file list: a model that holds only a
// row count and asks the form for texts, a delegate that hands the drawing of
// each row to the form, and the text surface that measures with the list's
// font.
#pragma once

#include <QAbstractListModel>
#include <QFont>
#include <QFontMetrics>
#include <QStyledItemDelegate>

#include "support/fitting.h"

namespace dorvane {

class TDorvaneForm;

class FileListModel : public QAbstractListModel {
  Q_OBJECT

 public:
  explicit FileListModel(const TDorvaneForm& form, QObject* parent = nullptr)
      : QAbstractListModel(parent), form_(form) {}

  // Like setting the row count of a virtual list box: every row is asked for
  // afresh.
  void SetCount(int count);
  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;

 private:
  const TDorvaneForm& form_;
  int count_ = 0;
};

class FileListDelegate : public QStyledItemDelegate {
  Q_OBJECT

 public:
  explicit FileListDelegate(TDorvaneForm& form, QObject* parent = nullptr)
      : QStyledItemDelegate(parent), form_(form) {}

  void SetRowHeight(int height) { row_height_ = height; }
  int RowHeight() const { return row_height_; }

  void paint(QPainter* painter, const QStyleOptionViewItem& option,
             const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

 private:
  TDorvaneForm& form_;
  int row_height_ = 18;
};

// Widths from QFontMetrics; the font's family and point size as resolved.
class FontMetricsSurface : public TextSurface {
 public:
  explicit FontMetricsSurface(const QFont& font);
  int TextWidth(std::u16string_view text) const override;
  std::u16string FontName() const override;
  int FontPointSize() const override;

 private:
  QFontMetrics metrics_;
  std::u16string family_;
  int point_size_;
};

}  // namespace dorvane
