/*
 * Press hands the drag to the window manager when it accepts one; otherwise it records the window,
 * edges, press point and geometry, and Move places the window from the mouse offset until Release
 * clears them.
 */
#include "ZpControls/Other/TzpWindowDrag.h"

#include <QWidget>
#include <QWindow>

namespace {
constexpr int kMinSize = 40;
}

void TzpWindowDrag::Press(QWidget* window, const QPoint& globalPos, Qt::Edges edges) {
  window_ = nullptr;
  if (!window) return;
  if (QWindow* handle = window->windowHandle()) {
    const bool started = edges ? handle->startSystemResize(edges) : handle->startSystemMove();
    if (started) return;
  }
  window_ = window;
  edges_ = edges;
  start_ = globalPos;
  startGeometry_ = window->geometry();
}

bool TzpWindowDrag::Move(const QPoint& globalPos) {
  if (!window_) return false;
  const QPoint d = globalPos - start_;
  if (!edges_) {
    window_->move(startGeometry_.topLeft() + d);
    return true;
  }
  QRect g = startGeometry_;
  // Each dragged edge stops kMinSize from the opposite one: left 100, right 300 and dx 250 give
  // left min(350, 260) = 260.
  if (edges_ & Qt::LeftEdge) g.setLeft(qMin(g.left() + d.x(), g.right() - kMinSize));
  if (edges_ & Qt::RightEdge) g.setRight(qMax(g.right() + d.x(), g.left() + kMinSize));
  if (edges_ & Qt::TopEdge) g.setTop(qMin(g.top() + d.y(), g.bottom() - kMinSize));
  if (edges_ & Qt::BottomEdge) g.setBottom(qMax(g.bottom() + d.y(), g.top() + kMinSize));
  window_->setGeometry(g);
  return true;
}
