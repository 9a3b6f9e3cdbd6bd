/*
 * Every event shares one static mutex and keeps a list of the waiters parked on it. A wait
 * registers one stack Waiter on each event it watches, so a Set on any of them wakes it.
 */
#include "platform/ZpEvent.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>

namespace zp {

// Constant-initialized: events made during static initialization may use it.
constinit ZpMutex ZpEvent::mutex_;

struct ZpEvent::Waiter {
  std::condition_variable cv;
};

ZpEvent::ZpEvent(bool manualReset, bool initialState) : manual_(manualReset), state_(initialState) {}

ZpEvent::~ZpEvent() = default;

void ZpEvent::Set() {
  ZpMutexLock lk(mutex_);
  state_ = true;
  // All waiters are woken even for an auto-reset event; the first to run Pick under the mutex
  // consumes it and the rest go back to sleep.
  for (Waiter* w : waiters_) w->cv.notify_all();
}

void ZpEvent::Reset() {
  ZpMutexLock lk(mutex_);
  state_ = false;
}

bool ZpEvent::IsSet() const {
  ZpMutexLock lk(mutex_);
  return state_;
}

bool ZpEvent::Wait(uint32_t timeoutMs) { return WaitForAny({this}, timeoutMs) == 0; }

int ZpEvent::Pick(const std::vector<ZpEvent*>& events) {
  for (size_t i = 0; i < events.size(); ++i) {
    if (events[i]->state_) {
      if (!events[i]->manual_) events[i]->state_ = false;
      return static_cast<int>(i);
    }
  }
  return kWaitTimeout;
}

int ZpEvent::WaitForAny(const std::vector<ZpEvent*>& events, uint32_t timeoutMs) {
  ZpMutexLock lk(mutex_);
  int idx = Pick(events);
  if (idx != kWaitTimeout || timeoutMs == 0) return idx;

  Waiter w;
  for (ZpEvent* e : events) e->waiters_.push_back(&w);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (timeoutMs == kInfinite) {
      lk.Wait(w.cv);
    } else if (!lk.WaitUntil(w.cv, deadline)) {
      // One last look at the deadline catches an event set just as the wait ended.
      idx = Pick(events);
      break;
    }
    idx = Pick(events);
    if (idx != kWaitTimeout) break;
  }
  // The Waiter lives on this stack, so it leaves every list before returning.
  for (ZpEvent* e : events) {
    auto& v = e->waiters_;
    v.erase(std::find(v.begin(), v.end(), &w));
  }
  return idx;
}

}  // namespace zp
