/*
 * Docks the window to an edge of the work area and slides it almost out of sight. A user drag
 * reaches moveEvent, which calls CheckDock; CheckDock picks an edge from the cursor position, and
 * DockTo places the window there and starts hover_. Every kHoverMs, Hover compares the cursor with
 * the window and calls Slide, which animates pos towards DockedRect(out). placing_ is set around
 * the form's own moves so they are not read as drags, and the animation's finished handler clears
 * it and restarts the polling while the window is shown and docked.
 */
#include "app/TAutoHideForm.h"

#include <QCursor>
#include <QGuiApplication>
#include <QMoveEvent>
#include <QScreen>

TAutoHideForm::TAutoHideForm(QWidget* parent) : TCommBaseForm(parent, bsSizeable), slide_(this, "pos") {
  setWindowFlag(Qt::WindowStaysOnTopHint);
  hover_.setInterval(kHoverMs);
  connect(&hover_, &QTimer::timeout, this, &TAutoHideForm::Hover);
  slide_.setDuration(kSlideMs);
  connect(&slide_, &QPropertyAnimation::finished, this, [this] {
    placing_ = false;
    if (!hidden_ && dock_ != kFree) hover_.start();
  });
}

void TAutoHideForm::moveEvent(QMoveEvent* event) {
  TCommBaseForm::moveEvent(event);
  // Only a move made while the left button is down counts as a drag; moves from DockTo or Slide
  // have placing_ set and are skipped.
  if (!placing_ && isVisible() && (QGuiApplication::mouseButtons() & Qt::LeftButton)) CheckDock();
}

void TAutoHideForm::CheckDock() {
  const QRect work = screen() ? screen()->availableGeometry() : QRect();
  if (work.isNull()) return;
  const QPoint cursor = QCursor::pos();
  Dock want = kFree;
  // Edges are tried top, left, right, bottom, so a cursor near a corner docks to the first match:
  // 5 px from both the top and the left gives kTop.
  if (cursor.y() - work.top() < kDockDistance) {
    want = kTop;
  } else if (cursor.x() - work.left() < kDockDistance) {
    want = kLeft;
  } else if (work.right() - cursor.x() < kDockDistance) {
    want = kRight;
  } else if (work.bottom() - cursor.y() < kDockDistance) {
    want = kBottom;
  }
  if (want != dock_) DockTo(want);
}

void TAutoHideForm::DockTo(Dock dock) {
  const Dock before = dock_;
  // The free size is saved only when entering a side dock from top, bottom or free, because a side
  // dock stretches the height to the work area; going from left to right keeps the size saved
  // first.
  if ((dock == kLeft || dock == kRight) && (before != kLeft && before != kRight)) freeSize_ = size();
  dock_ = dock;
  hidden_ = false;
  placing_ = true;
  if (dock == kFree) {
    hover_.stop();
    if ((before == kLeft || before == kRight) && freeSize_.isValid()) resize(freeSize_);
  } else {
    setGeometry(DockedRect(false));
    hover_.start();
  }
  placing_ = false;
}

QRect TAutoHideForm::DockedRect(bool out) const {
  const QRect work = screen() ? screen()->availableGeometry() : QRect(0, 0, 1024, 768);
  QRect r = geometry();
  switch (dock_) {
    case kTop:
      r.moveTop(out ? work.top() + kStrip - r.height() : work.top());
      break;
    case kLeft:
      // With width 300 and work.left() 0, the hidden x is 2 - 300 = -298, so only kStrip pixels
      // stay on screen.
      r = QRect(out ? work.left() + kStrip - r.width() : work.left(), work.top(), r.width(), work.height());
      break;
    case kRight:
      // QRect::right() is left + width - 1, hence the +1: for a work area spanning x 0..1919, the
      // hidden x is 1918 and two columns stay visible.
      r = QRect(out ? work.right() + 1 - kStrip : work.right() + 1 - r.width(), work.top(), r.width(),
                work.height());
      break;
    case kBottom:
      r.moveTop(out ? work.bottom() + 1 - kStrip : work.bottom() + 1 - r.height());
      break;
    case kFree:
      break;
  }
  return r;
}

void TAutoHideForm::Hover() {
  if (dock_ == kFree || slide_.state() == QAbstractAnimation::Running) return;
  const QPoint cursor = QCursor::pos();
  if (!hidden_) {
    // A shown window hides only once the cursor is kLeaveMargin pixels outside it; a hidden window
    // comes back as soon as the cursor touches the part still on screen.
    if (!geometry().adjusted(-kLeaveMargin, -kLeaveMargin, kLeaveMargin, kLeaveMargin).contains(cursor))
      Slide(true);
  } else if (geometry().contains(cursor)) {
    Slide(false);
  }
}

void TAutoHideForm::Slide(bool out) {
  hidden_ = out;
  placing_ = true;
  slide_.stop();
  slide_.setStartValue(pos());
  slide_.setEndValue(DockedRect(out).topLeft());
  slide_.start();
}
