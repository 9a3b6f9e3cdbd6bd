// The reminder base: the window's kind and size, the slide into the bottom-right corner, the hide
// countdown (held by the mouse, restarted by a further Popup) and the clicks.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QCursor>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

#include "ZpControls/TzpLinkButton.h"
#include "ZpControls/TzpPanel.h"
#include "app/TCommRemindForm.h"

namespace {

// TimerHide fires every 10 ms and so checks often, but the hide delay stays the form's own
// kHideAfterMs, measured on the test clock.
constexpr int kTickMs = 10;
// Upper bound for each wait; a condition not met by then fails the test.
constexpr int kWaitMs = 5000;

// Counts the clicks that reach RemindClick and SetRemindClick.
class CountingRemindForm : public TCommRemindForm {
 public:
  // Counts, then calls the base so the form still reacts to the click as usual, and tests can
  // check both the count and the hiding.
  void RemindClick() override {
    ++clicks;
    TCommRemindForm::RemindClick();
  }
  void SetRemindClick() override {
    ++setRemindClicks;
    TCommRemindForm::SetRemindClick();
  }
  using TCommRemindForm::lblSetRemind;
  int clicks = 0;
  int setRemindClicks = 0;
};

class TCommRemindFormTest : public ::testing::Test {
 protected:
  TCommRemindFormTest() {
    // The form reads time only through this clock, so the countdown advances when a test changes
    // now, not with wall time; the timer only sets how often it is checked.
    form.SetClock([this] { return now; });
    form.SetHideTimings(kTickMs, TCommRemindForm::kHideAfterMs);
    // Parks the mouse at the work area's top-left, away from the corner where the reminder
    // settles, so hovering does not hold the form up.
    QCursor::setPos(Work().topLeft());
  }

  static QRect Work() { return QGuiApplication::primaryScreen()->availableGeometry(); }

  // Pops the reminder up and waits for the slide to end.
  void PopupAndSettle() {
    QSignalSpy finished(&form, &TCommRemindForm::SlideFinished);
    form.Popup();
    // One Popup must end in exactly one SlideFinished.
    ASSERT_TRUE(QTest::qWaitFor([&] { return finished.count() == 1; }, kWaitMs));
  }

  // Waits for `n` more checks of TimerHide; false when the timer stopped first.
  bool WaitTicks(int n) {
    // The spy is made before the wait begins, so only checks that happen after this call are
    // counted.
    QSignalSpy ticks(&form.TimerHide(), &QTimer::timeout);
    return QTest::qWaitFor([&] { return ticks.count() >= n; }, kWaitMs);
  }

  // The test clock, in milliseconds, moved only by hand.
  int64_t now = 5000000;
  CountingRemindForm form;
};

TEST_F(TCommRemindFormTest, IsAStayOnTopToolWindowThatTakesNoFocus) {
  const Qt::WindowFlags flags = form.windowFlags();
  // The masked window type must be exactly Tool; the other flags are single bits, tested one by
  // one.
  EXPECT_EQ(flags & Qt::WindowType_Mask, Qt::Tool);
  EXPECT_TRUE(flags & Qt::WindowStaysOnTopHint);
  EXPECT_TRUE(flags & Qt::WindowDoesNotAcceptFocus);
  EXPECT_TRUE(flags & Qt::FramelessWindowHint);
  EXPECT_TRUE(form.testAttribute(Qt::WA_ShowWithoutActivating));
  // A form that has just been built has no countdown running; Popup starts it.
  EXPECT_FALSE(form.TimerHide().isActive());

  PopupAndSettle();
  // The content panel sits under the caption, inside the left frame; the bottom band follows it,
  // and the height adds one frame width below the client area.
  EXPECT_EQ(form.plTopicTool->geometry(),
            QRect(TCommBaseForm::kFrameWidth, TCommBaseForm::kCaptionHeight, TCommRemindForm::kClientWidth,
                  TCommRemindForm::kTopicHeight));
  EXPECT_EQ(form.plMaster->geometry(),
            QRect(TCommBaseForm::kFrameWidth, TCommBaseForm::kCaptionHeight + TCommRemindForm::kTopicHeight,
                  TCommRemindForm::kClientWidth, TCommRemindForm::kMasterHeight));
  EXPECT_EQ(form.height(),
            TCommBaseForm::kCaptionHeight + TCommRemindForm::kClientHeight + TCommBaseForm::kFrameWidth);
  const QWidget* line = form.plMaster->findChild<QWidget*>(QStringLiteral("imgSeperator"));
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->geometry(), QRect(0, 0, TCommRemindForm::kClientWidth, 1));
  EXPECT_EQ(form.lblSetRemind->pos(),
            QPoint(TCommRemindForm::kSetRemindLeft, TCommRemindForm::kSetRemindTop));
}

TEST_F(TCommRemindFormTest, PopupSlidesUpFromTheWorkAreaBottomIntoTheCorner) {
  const QRect work = Work();
  // The slide ends with the right edge kRightGap inside the work area's right side and the bottom
  // edge on the work area's bottom.
  const QPoint end(work.x() + work.width() - form.width() - TCommRemindForm::kRightGap,
                   work.y() + work.height() - form.height());
  QList<int> tops;
  QSignalSpy finished(&form, &TCommRemindForm::SlideFinished);
  form.Popup();
  EXPECT_TRUE(form.isVisible());
  EXPECT_TRUE(form.TimerHide().isActive());
  // Right after Popup the form is already shown, at the final x but just below the work area, and
  // rises from there.
  EXPECT_EQ(form.pos(), QPoint(end.x(), work.y() + work.height()));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        // Records y at each poll of qWaitFor, so the check below covers the whole slide.
        tops << form.y();
        return finished.count() == 1;
      },
      kWaitMs));
  EXPECT_EQ(form.pos(), end);
  EXPECT_EQ(form.geometry(), form.FinalGeometry());
  // The way up only ever rises.
  for (int i = 1; i < tops.size(); ++i) EXPECT_LE(tops[i], tops[i - 1]);
}

TEST_F(TCommRemindFormTest, SecondPopupKeepsThePlaceAndRestartsTheCountdown) {
  PopupAndSettle();
  const QPoint at = form.pos();
  // Leaves the first countdown 1 s short of its end.
  now += TCommRemindForm::kHideAfterMs - 1000;
  form.Popup();
  // A Popup while the form is up neither slides again nor moves the window.
  EXPECT_FALSE(form.Sliding());
  EXPECT_EQ(form.pos(), at);

  // 11 s after the first Popup, 2 s after the second: still up.
  now += 2000;
  ASSERT_TRUE(WaitTicks(3));
  EXPECT_TRUE(form.isVisible());

  // Since the second Popup the clock has moved 2000 + kHideAfterMs - 2000 + 1 = kHideAfterMs + 1
  // ms, one past the delay, so the next check hides the form and stops the timer.
  now += TCommRemindForm::kHideAfterMs - 2000 + 1;
  EXPECT_TRUE(QTest::qWaitFor([&] { return !form.isVisible(); }, kWaitMs));
  EXPECT_FALSE(form.TimerHide().isActive());
}

TEST_F(TCommRemindFormTest, MouseOverTheWindowHoldsItUp) {
  PopupAndSettle();
  QCursor::setPos(form.geometry().center());
  // Six whole delays pass, yet the mouse on the window keeps it up.
  now += 6 * TCommRemindForm::kHideAfterMs;
  ASSERT_TRUE(WaitTicks(3));
  EXPECT_TRUE(form.isVisible());

  // The countdown runs from the last check that found the mouse on the window.
  QCursor::setPos(Work().topLeft());
  ASSERT_TRUE(WaitTicks(3));
  EXPECT_TRUE(form.isVisible());
  // Exactly kHideAfterMs after the last check that found the mouse is not yet enough; one more
  // millisecond is.
  now += TCommRemindForm::kHideAfterMs;
  ASSERT_TRUE(WaitTicks(3));
  EXPECT_TRUE(form.isVisible());
  now += 1;
  EXPECT_TRUE(QTest::qWaitFor([&] { return !form.isVisible(); }, kWaitMs));
}

TEST_F(TCommRemindFormTest, HidesAfterTheLoweredDelayOnTheRealClock) {
  CountingRemindForm real;
  // No SetClock here, so with a 50 ms delay the form hides on its own in real time.
  real.SetHideTimings(kTickMs, 50);
  real.Popup();
  EXPECT_TRUE(QTest::qWaitFor([&] { return !real.isVisible(); }, kWaitMs));
  EXPECT_FALSE(real.TimerHide().isActive());
}

TEST_F(TCommRemindFormTest, ClicksOnTheContentRunRemindClickWithoutMovingTheWindow) {
  // A child label of the content panel: a click on it must count as a click on the content as
  // well.
  auto* label = new QLabel(QStringLiteral("上线了"), form.plTopicTool);
  label->move(96, 64);
  const struct {
    const char* what;
    QWidget* target;
    QPoint at;
  } cases[] = {{"plTopicTool", form.plTopicTool, QPoint(5, 5)},
               {"plMaster", form.plMaster, QPoint(20, 15)},
               {"label on plTopicTool", label, QPoint(3, 3)}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case pops the form up again, since the previous case's click hid it.
    PopupAndSettle();
    const QPoint at = form.pos();
    const int before = form.clicks;
    QTest::mousePress(c.target, Qt::LeftButton, {}, c.at);
    // Dragging across the content must not move the window.
    QTest::mouseMove(c.target, c.at + QPoint(30, 20));
    EXPECT_EQ(form.pos(), at);
    QTest::mouseRelease(c.target, Qt::LeftButton, {}, c.at);
    // The release finishes the click: one RemindClick, no SetRemindClick, and the form is hidden
    // with its countdown stopped.
    EXPECT_EQ(form.clicks, before + 1);
    EXPECT_EQ(form.setRemindClicks, 0);
    EXPECT_FALSE(form.isVisible());
    EXPECT_FALSE(form.TimerHide().isActive());
  }
}

TEST_F(TCommRemindFormTest, SetRemindIsALinkThatAScreenReaderCanPress) {
  PopupAndSettle();
  QPushButton* link = form.lblSetRemind;
  EXPECT_EQ(link->accessibleName(), QStringLiteral("不再提醒"));
  EXPECT_TRUE(link->font().underline());
  EXPECT_EQ(link->cursor().shape(), Qt::PointingHandCursor);
  EXPECT_EQ(link->palette().color(QPalette::ButtonText), QColor(33, 93, 189));
  EXPECT_NE(link->focusPolicy() & Qt::TabFocus, 0);
  // A dotted blue frame (blended into the white band) marks keyboard focus only, not the focus a window hands
  // out when shown.
  auto leftEdgeInk = [this, link] {
    // Grabs just the link's area of the form and scans its leftmost column for a pixel that is not
    // white and clearly blue, its blue exceeding its red by more than 40, which is what the focus
    // frame leaves.
    const QImage image = form.grab(QRect(link->mapTo(&form, QPoint(0, 0)), link->size())).toImage();
    for (int y = 0; y < image.height(); ++y) {
      const QColor c = image.pixelColor(0, y);
      if (c != QColor(Qt::white) && c.blue() - c.red() > 40) return true;
    }
    return false;
  };
  link->clearFocus();
  // Focus given with ActiveWindowFocusReason must not draw the frame; the same link focused with
  // TabFocusReason must.
  link->setFocus(Qt::ActiveWindowFocusReason);
  EXPECT_FALSE(leftEdgeInk());
  link->clearFocus();
  link->setFocus(Qt::TabFocusReason);
  EXPECT_TRUE(leftEdgeInk());
  link->clearFocus();
  EXPECT_FALSE(leftEdgeInk());

  // The link is reached as a screen reader would reach it, through its accessible interface and
  // its press action.
  QAccessibleInterface* a = QAccessible::queryAccessibleInterface(link);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("不再提醒"));
  ASSERT_NE(a->actionInterface(), nullptr);
  ASSERT_TRUE(a->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
  // The press is an animated click: it lands a moment later.
  a->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  ASSERT_TRUE(QTest::qWaitFor([&] { return form.setRemindClicks == 1; }, kWaitMs));
  // The press reaches only SetRemindClick, never RemindClick, and still hides the form.
  EXPECT_EQ(form.clicks, 0);
  EXPECT_FALSE(form.isVisible());
}

}  // namespace
