#include "ZpControls/Other/TzpScrollControl.h"
#include "ZpPaintCounter.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPainter>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>

namespace {

// Paints a horizontal stripe per content row of 10 pixels, alternating colours, and remembers
// the last area it was asked to paint.
class Stripes : public TzpScrollControl {
 public:
  QRect lastVisible;

 protected:
  void PaintFullWindow(QPainter& p, const QRect& visible) override {
    lastVisible = visible;
    for (int y = visible.top() / 10 * 10; y <= visible.bottom(); y += 10)
      p.fillRect(0, y, 1000, 10, (y / 10) % 2 ? Qt::black : Qt::white);
  }
};

void Wheel(TzpScrollControl& s, int delta) {
  QWheelEvent e(QPointF(5, 5), s.mapToGlobal(QPointF(5, 5)), QPoint(), QPoint(0, delta), Qt::NoButton,
                Qt::NoModifier, Qt::NoScrollPhase, false);
  QCoreApplication::sendEvent(s.viewport(), &e);
}

TEST(TzpScrollControl, RangeFollowsTheContentSize) {
  Stripes s;
  s.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  s.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  s.resize(200, 100);
  s.SetContentSize(QSize(0, 1000));
  EXPECT_EQ(s.verticalScrollBar()->maximum(), 1000 - s.viewport()->height());
  EXPECT_EQ(s.verticalScrollBar()->pageStep(), s.viewport()->height());
  s.SetContentSize(QSize(0, 50));
  EXPECT_EQ(s.verticalScrollBar()->maximum(), 0);
}

TEST(TzpScrollControl, LineStepAndWheel) {
  Stripes s;
  s.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  s.resize(200, 100);
  s.SetContentSize(QSize(0, 5000));
  s.SetScrollStepLen(30);
  EXPECT_EQ(s.verticalScrollBar()->singleStep(), 30);

  struct Step {
    int delta;
    int expected;
  };
  // One notch (120) scrolls one step; the wheel's delta scales it; upward scrolls back.
  const Step steps[] = {{-120, 30}, {-240, 90}, {-60, 105}, {120, 75}, {1200, 0}};
  for (const Step& st : steps) {
    Wheel(s, st.delta);
    EXPECT_EQ(s.ScrollY(), st.expected) << "delta " << st.delta;
  }
}

TEST(TzpScrollControl, PaintsTheVisibleAreaOffsetByTheScrollPosition) {
  Stripes s;
  s.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  s.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  s.resize(50, 40);
  s.SetContentSize(QSize(0, 1000));
  s.ScrollTo(0, 15);
  const QImage shot = s.viewport()->grab().toImage();
  EXPECT_EQ(s.lastVisible, QRect(0, 15, 50, 40));
  // Content rows 10-19 are black: on screen they end 5 pixels from the top.
  EXPECT_EQ(QColor(shot.pixel(10, 0)), QColor(Qt::black));
  EXPECT_EQ(QColor(shot.pixel(10, 4)), QColor(Qt::black));
  EXPECT_EQ(QColor(shot.pixel(10, 5)), QColor(Qt::white));
}

// A new content size repaints the scroll bar but leaves the viewport to the subclass, so a subclass
// may lay its content out while painting without asking for another paint.
TEST(TzpScrollControl, NewContentSizeRepaintsTheScrollBarNotTheViewport) {
  Stripes s;
  s.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  s.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  s.resize(200, 400);
  s.SetContentSize(QSize(0, 50));
  ZpPaintCounter bar(s.verticalScrollBar());
  ZpPaintCounter view(s.viewport());
  s.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&s));
  ASSERT_TRUE(QTest::qWaitFor([&] { return bar.count > 0 && view.count > 0; }));

  for (int height : {1000, 600, 50}) {  // each a slider of its own length
    SCOPED_TRACE(height);
    const int bars = bar.count;
    const int views = view.count;
    s.SetContentSize(QSize(0, height));
    // The scroll bar's paint is the barrier: a viewport asked to repaint would be painted with it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return bar.count > bars; }));
    EXPECT_EQ(view.count, views);
    EXPECT_EQ(s.verticalScrollBar()->maximum(), std::max(0, height - s.viewport()->height()));
  }
}

// A long content growing or shrinking far below the viewport leaves the scroll bar's slider where
// and as long as it was: the bar is not repainted. A change that shows on it is.
TEST(TzpScrollControl, ScrollBarRepaintsOnlyWhenItsSliderChanges) {
  Stripes s;
  s.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  s.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  s.resize(200, 100);
  s.SetContentSize(QSize(0, 500000));
  ZpPaintCounter bar(s.verticalScrollBar());
  ZpPaintCounter view(s.viewport());
  s.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&s));
  ASSERT_TRUE(QTest::qWaitFor([&] { return bar.count > 0 && view.count > 0; }));

  // A viewport paint asked for after the change is the barrier: a scroll bar due for a repaint is
  // painted in the same pass.
  auto barPaintedBy = [&](const std::function<void()>& change) {
    const int bars = bar.count;
    const int views = view.count;
    change();
    s.viewport()->update();
    EXPECT_TRUE(QTest::qWaitFor([&] { return view.count > views; }));
    return bar.count > bars;
  };
  struct Step {
    const char* name;
    std::function<void()> change;
    bool repaints;
  };
  const Step steps[] = {
      {"grows far below", [&] { s.SetContentSize(QSize(0, 500053)); }, false},
      {"shrinks far below", [&] { s.SetContentSize(QSize(0, 499000)); }, false},
      {"scrolled", [&] { s.ScrollTo(0, 250000); }, true},
      {"grows with the slider midway", [&] { s.SetContentSize(QSize(0, 900000)); }, true},
      {"fits the viewport", [&] { s.SetContentSize(QSize(0, 80)); }, true},
      {"still fits", [&] { s.SetContentSize(QSize(0, 90)); }, false},
  };
  for (const Step& step : steps) {
    EXPECT_EQ(barPaintedBy(step.change), step.repaints) << step.name;
    EXPECT_EQ(s.verticalScrollBar()->maximum(),
              std::max(0, s.ContentSize().height() - s.viewport()->height()))
        << step.name;
  }
}

}  // namespace
