#pragma once
// The base of the reminder pop-ups: a small always-on-top tool window without a task-bar button
// that never takes the focus. Popup slides it up into the bottom-right corner of the work area
// (an animation: the UI thread never waits); TimerHide hides it once the mouse has stayed off it
// for kHideAfterMs. A click on the content (plTopicTool) or the bottom band (plMaster) runs
// RemindClick; "不再提醒" (lblSetRemind) runs SetRemindClick. UI thread only.
#include <QPointer>
#include <QPropertyAnimation>
#include <QTimer>
#include <cstdint>
#include <functional>

#include "ZpControls/TCommBaseForm.h"

class TzpLinkButton;

class TCommRemindForm : public TCommBaseForm {
  Q_OBJECT

 public:
  static constexpr int kClientWidth = 264;
  static constexpr int kClientHeight = 142;
  static constexpr int kTopicHeight = 113;
  static constexpr int kMasterHeight = 29;
  static constexpr int kRightGap = 20;  // between the window and the work area's right edge
  static constexpr int kSlideSteps = 30;
  static constexpr int kSlideStepMs = 5;
  static constexpr int kSlideMs = kSlideSteps * kSlideStepMs;
  static constexpr int kHideTimerMs = 1000;
  static constexpr int64_t kHideAfterMs = 10000;
  static constexpr int kSetRemindLeft = 200;
  static constexpr int kSetRemindTop = 10;
  // Monotonic milliseconds.
  using Clock = std::function<int64_t()>;

  explicit TCommRemindForm(QWidget* parent = nullptr);
  ~TCommRemindForm() override;

  // Restarts the hide countdown and, unless the window shows already, slides it in.
  virtual void Popup();
  // The click action: hides. Subclasses act first, then call this.
  virtual void RemindClick();

  // Where the window rests when shown: left = work-area right - width - kRightGap, bottom on the
  // work area's bottom.
  QRect FinalGeometry() const;
  bool Sliding() const { return slide_.state() == QAbstractAnimation::Running; }
  QTimer& TimerHide() { return timerHide_; }

  // For tests: a faster check period, a shorter delay, another clock.
  void SetHideTimings(int periodMs, int64_t hideAfterMs);
  void SetClock(Clock clock);

 signals:
  void SlideFinished();

 protected:
  // "不再提醒": hides. Subclasses turn their reminder off first, then call this.
  virtual void SetRemindClick();

  void hideEvent(QHideEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

  TzpLinkButton* const lblSetRemind;

 private:
  void HideTick();
  QRect WorkArea() const;

  QTimer timerHide_;
  QPropertyAnimation slide_;
  Clock clock_;
  int64_t hideAfterMs_ = kHideAfterMs;
  int64_t lastActivity_ = 0;
  QPointer<QObject> pressedOn_;  // the panel a left press started on
};
