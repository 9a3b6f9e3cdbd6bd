/*
 * Runs the life of a reminder pop-up. Popup stamps lastActivity_ from clock_, starts timerHide_
 * and, if the window is hidden, shows it just below the work area and animates it up to
 * FinalGeometry. HideTick keeps moving lastActivity_ forward while the cursor is over the window
 * and hides it once the gap exceeds hideAfterMs_; hideEvent then stops both the timer and the
 * animation. The event filter on the two panels turns a left press and release on the same panel
 * into RemindClick. SetClock swaps in another time source, so the countdown can run without real
 * time.
 */
#include "app/TCommRemindForm.h"

#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <chrono>

#include "ZpControls/TzpLinkButton.h"
#include "ZpControls/TzpPanel.h"

namespace {

// steady_clock does not jump when the wall clock is changed, so the differences HideTick takes
// stay true.
int64_t SteadyMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

TCommRemindForm::TCommRemindForm(QWidget* parent)
    : TCommBaseForm(parent, bsToolWindow),
      lblSetRemind(new TzpLinkButton(QStringLiteral("不再提醒"), plMaster)),
      slide_(this, "pos"),
      clock_(SteadyMs) {
  setWindowFlag(Qt::WindowStaysOnTopHint);
  setWindowFlag(Qt::WindowDoesNotAcceptFocus);
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAttribute(Qt::WA_QuitOnClose, false);
  // The width counts the frame on both sides; the height counts the caption on top and a single
  // frame at the bottom.
  setFixedSize(kClientWidth + 2 * kFrameWidth, kCaptionHeight + kClientHeight + kFrameWidth);

  plTopicTool->OnDraw = nullptr;
  plTopicTool->SetColor(Qt::white);
  plTopicTool->SetDragsWindow(false);
  plTopicTool->setFixedHeight(kTopicHeight);
  plMaster->setFixedHeight(kMasterHeight);
  // Both panels send their mouse events through eventFilter, which turns a finished left click
  // into RemindClick.
  plTopicTool->installEventFilter(this);
  plMaster->installEventFilter(this);

  auto* imgSeperator = new TzpPanel(plMaster);
  imgSeperator->setObjectName(QStringLiteral("imgSeperator"));
  imgSeperator->SetPictureName(QStringLiteral("MICS.SEPERATOR"));
  imgSeperator->setGeometry(0, 0, kClientWidth, 1);

  lblSetRemind->setObjectName(QStringLiteral("lblSetRemind"));
  lblSetRemind->move(kSetRemindLeft, kSetRemindTop);
  connect(lblSetRemind, &QPushButton::clicked, this, [this] { SetRemindClick(); });

  timerHide_.setInterval(kHideTimerMs);
  connect(&timerHide_, &QTimer::timeout, this, &TCommRemindForm::HideTick);
  slide_.setDuration(kSlideMs);
  connect(&slide_, &QPropertyAnimation::finished, this, [this] {
    // FinalGeometry is worked out again when the slide ends, so the window lands on the current
    // work area even if that area changed while it moved.
    move(FinalGeometry().topLeft());
    emit SlideFinished();
  });
}

TCommRemindForm::~TCommRemindForm() = default;

QRect TCommRemindForm::WorkArea() const {
  const QScreen* s = QGuiApplication::primaryScreen();
  return s ? s->availableGeometry() : QRect();
}

QRect TCommRemindForm::FinalGeometry() const {
  const QRect work = WorkArea();
  // x + width is used rather than right(), which is one less. For a work area 1920 wide at x 0,
  // the left edge is 1920 - width - 20.
  const int right = work.x() + work.width();
  const int bottom = work.y() + work.height();
  return QRect(right - width() - kRightGap, bottom - height(), width(), height());
}

void TCommRemindForm::Popup() {
  lastActivity_ = clock_();
  timerHide_.start();
  // A second Popup while the window is shown only restarts the countdown; there is no second
  // slide.
  if (isVisible()) return;
  const QRect work = WorkArea();
  const QPoint end = FinalGeometry().topLeft();
  // The slide starts just below the work area at the final x, so the window moves straight up.
  const QPoint start(end.x(), work.y() + work.height());
  move(start);
  show();
  slide_.stop();
  slide_.setStartValue(start);
  slide_.setEndValue(end);
  slide_.start();
}

void TCommRemindForm::RemindClick() { hide(); }

void TCommRemindForm::SetRemindClick() { hide(); }

void TCommRemindForm::SetHideTimings(int periodMs, int64_t hideAfterMs) {
  timerHide_.setInterval(periodMs);
  hideAfterMs_ = hideAfterMs;
}

void TCommRemindForm::SetClock(Clock clock) { clock_ = std::move(clock); }

void TCommRemindForm::HideTick() {
  const int64_t now = clock_();
  // While the cursor is over the window the countdown never runs out. With the defaults, an
  // untouched window hides at the first tick more than 10000 ms after the last activity, which is
  // roughly 10 to 11 seconds with a 1000 ms period.
  if (geometry().contains(QCursor::pos())) {
    lastActivity_ = now;
  } else if (now - lastActivity_ > hideAfterMs_) {
    hide();
  }
}

void TCommRemindForm::hideEvent(QHideEvent* event) {
  // Stopping the timer means a hidden window gets no more ticks. Stopping the slide means the
  // finished handler does not move the window again.
  timerHide_.stop();
  slide_.stop();
  TCommBaseForm::hideEvent(event);
}

bool TCommRemindForm::eventFilter(QObject* watched, QEvent* event) {
  if (watched != plTopicTool && watched != plMaster) return TCommBaseForm::eventFilter(watched, event);
  if (event->type() == QEvent::MouseButtonPress) {
    if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) pressedOn_ = watched;
  } else if (event->type() == QEvent::MouseButtonRelease) {
    auto* mouse = static_cast<QMouseEvent*>(event);
    // A click needs a left press and a left release on the same panel, with the release inside it;
    // dragging off the panel cancels it.
    const bool click = mouse->button() == Qt::LeftButton && pressedOn_ == watched &&
                       static_cast<QWidget*>(watched)->rect().contains(mouse->position().toPoint());
    // Cleared on every left release, so an old press cannot pair with a later release.
    if (mouse->button() == Qt::LeftButton) pressedOn_ = nullptr;
    if (click) {
      RemindClick();
      // The release is consumed here, so the base filter never sees a click that has already been
      // handled.
      return true;
    }
  }
  return TCommBaseForm::eventFilter(watched, event);
}
