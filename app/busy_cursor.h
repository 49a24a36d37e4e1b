// What the window holds for the length of an operation: the busy cursor and
// a disabled panel, each given back on every way out.
#pragma once

#include <QApplication>
#include <QWidget>

namespace dorvane {

// The hourglass for the whole application until restored or destroyed.
class BusyCursor {
 public:
  explicit BusyCursor(Qt::CursorShape shape = Qt::WaitCursor) {
    QApplication::setOverrideCursor(shape);
  }
  ~BusyCursor() { Restore(); }
  BusyCursor(const BusyCursor&) = delete;
  BusyCursor& operator=(const BusyCursor&) = delete;
  void Restore() {
    if (active_) QApplication::restoreOverrideCursor();
    active_ = false;
  }

 private:
  bool active_ = true;
};

// Keeps a widget (the operation panel) disabled for the life of the scope.
class DisabledWidget {
 public:
  explicit DisabledWidget(QWidget* widget) : widget_(widget) { widget_->setEnabled(false); }
  ~DisabledWidget() { widget_->setEnabled(true); }
  DisabledWidget(const DisabledWidget&) = delete;
  DisabledWidget& operator=(const DisabledWidget&) = delete;

 private:
  QWidget* widget_;
};

}  // namespace dorvane
