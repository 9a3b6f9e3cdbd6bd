#include "ZpControls/Other/TzpScrollControl.h"

#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QWheelEvent>

namespace {

// A scroll bar that repaints on a new range or page step only when that moves or resizes its
// slider or changes which way it can still go: a long content growing or shrinking far out of view,
// which leaves the slider at its least length at the same place, leaves the bar as drawn.
class TzpSteadyScrollBar : public QScrollBar {
 public:
  explicit TzpSteadyScrollBar(Qt::Orientation orientation) : QScrollBar(orientation) {}

 protected:
  void sliderChange(SliderChange change) override {
    if ((change == SliderRangeChange || change == SliderStepsChange) && Current() == drawn_) return;
    QScrollBar::sliderChange(change);
  }
  void paintEvent(QPaintEvent* event) override {
    drawn_ = Current();
    QScrollBar::paintEvent(event);
  }

 private:
  // What the style draws that a range or page step can change.
  struct Look {
    QRect slider;
    bool atStart = false;
    bool atEnd = false;
    bool operator==(const Look&) const = default;
  };
  Look Current() const {
    QStyleOptionSlider option;
    initStyleOption(&option);
    return {style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, this),
            value() == minimum(), value() == maximum()};
  }

  Look drawn_;  // as last painted; nothing matches it before the first paint
};

}  // namespace

TzpScrollControl::TzpScrollControl(QWidget* parent) : QAbstractScrollArea(parent) {
  setVerticalScrollBar(new TzpSteadyScrollBar(Qt::Vertical));
  setHorizontalScrollBar(new TzpSteadyScrollBar(Qt::Horizontal));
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
