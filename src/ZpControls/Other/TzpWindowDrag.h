#pragma once
// Moves or resizes a frameless top-level window from a mouse press, like a caption or a frame
// edge: through the window manager when it takes over (QWindow::startSystemMove/Resize, X11 and
// Wayland), otherwise by following the mouse until the button is released. UI thread only.
#include <QPoint>
#include <QRect>

class QWidget;

class TzpWindowDrag {
 public:
  // edges: empty to move, else the edges to resize.
  void Press(QWidget* window, const QPoint& globalPos, Qt::Edges edges = {});
  // Follows the mouse while a fallback move or resize is running; true when it handled it.
  bool Move(const QPoint& globalPos);
  void Release() { window_ = nullptr; }
  bool Active() const { return window_ != nullptr; }

 private:
  QWidget* window_ = nullptr;
  Qt::Edges edges_;
  QPoint start_;
  QRect startGeometry_;
};
