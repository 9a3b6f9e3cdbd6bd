/*
 * Posted calls run as queued invocations on this object, each passed through the error boxes'
 * guard. Waits spin a nested Qt event loop that checks the condition on a timer.
 */
#include "app/ZpQtMessageLoop.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include "app/ZpErrorBoxes.h"

namespace {
// How often a wait looks at its condition.
constexpr int kPollMs = 5;
}  // namespace

ZpQtMessageLoop::ZpQtMessageLoop(ZpErrorBoxes& errors) : errors_(errors) { SetCurrent(this); }

ZpQtMessageLoop::~ZpQtMessageLoop() {
  if (Current() == this) SetCurrent(nullptr);
}

void ZpQtMessageLoop::PostCall(std::function<void()> fn) {
  QMetaObject::invokeMethod(
      this, [this, call = std::move(fn)] { errors_.Guard(call); }, Qt::QueuedConnection);
}

bool ZpQtMessageLoop::RunUntil(const std::function<bool()>& done, uint32_t timeoutMs) {
  if (done()) return true;
  QEventLoop loop;
  QElapsedTimer clock;
  clock.start();
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (done() || clock.elapsed() >= qint64(timeoutMs)) loop.quit();
  });
  // The timer checks the condition every kPollMs even when no events arrive. User input stays
  // queued meanwhile, and after a time-out the final done() call decides the result.
  poll.start(kPollMs);
  loop.exec(QEventLoop::ExcludeUserInputEvents);
  return done();
}
