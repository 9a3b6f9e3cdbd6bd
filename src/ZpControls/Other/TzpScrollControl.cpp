#include "ZpControls/Other/TzpScrollControl.h"

#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

TzpScrollControl::TzpScrollControl(QWidget* parent) : QAbstractScrollArea(parent) {
  setFrameShape(QFrame::NoFrame);
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
  viewport()->setAutoFillBackground(false);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  verticalScrollBar()->setSingleStep(stepLen_);
  horizontalScrollBar()->setSingleStep(stepLen_);
}

void TzpScrollControl::SetScrollStepLen(int step) {
  stepLen_ = step > 0 ? step : 1;
  verticalScrollBar()->setSingleStep(stepLen_);
  horizontalScrollBar()->setSingleStep(stepLen_);
}

void TzpScrollControl::SetContentSize(const QSize& size) {
  if (size == contentSize_) return;
  contentSize_ = size;
  UpdateScrollRanges();
}

int TzpScrollControl::ScrollX() const { return horizontalScrollBar()->value(); }
int TzpScrollControl::ScrollY() const { return verticalScrollBar()->value(); }

void TzpScrollControl::ScrollTo(int x, int y) {
  horizontalScrollBar()->setValue(x);
  verticalScrollBar()->setValue(y);
}

QRect TzpScrollControl::VisibleRect() const {
  return QRect(QPoint(ScrollX(), ScrollY()), viewport()->size());
}

void TzpScrollControl::UpdateScrollRanges() {
  const QSize view = viewport()->size();
  QScrollBar* v = verticalScrollBar();
  v->setRange(0, qMax(0, contentSize_.height() - view.height()));
  v->setPageStep(qMax(1, view.height()));
  QScrollBar* h = horizontalScrollBar();
  h->setRange(0, qMax(0, contentSize_.width() - view.width()));
  h->setPageStep(qMax(1, view.width()));
}

void TzpScrollControl::paintEvent(QPaintEvent* event) {
  QPainter painter(viewport());
  painter.translate(-ScrollX(), -ScrollY());
  const QRect visible = event->rect().translated(ScrollX(), ScrollY());
  painter.setClipRect(visible);
  PaintFullWindow(painter, visible);
}

void TzpScrollControl::wheelEvent(QWheelEvent* event) {
  const QPoint delta = event->angleDelta();
  if (delta.isNull()) {
    event->ignore();
    return;
  }
  const bool horizontal = delta.y() == 0;
  QScrollBar* bar = horizontal ? horizontalScrollBar() : verticalScrollBar();
  const int d = horizontal ? delta.x() : delta.y();
  bar->setValue(bar->value() - d * stepLen_ / kWheelDeltaPerNotch);
  event->accept();
}

void TzpScrollControl::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  UpdateScrollRanges();
}

void TzpScrollControl::scrollContentsBy(int, int) { viewport()->update(); }
