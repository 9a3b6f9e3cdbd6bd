#include "platform/ZpEvent.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace zp {
namespace {
// One mutex guards the state of every event, so that a wait-for-any can test and consume a set of
// events atomically. Events are signalled rarely compared to the work they gate.
std::mutex& EventMutex() {
  static std::mutex m;
  return m;
}
}  // namespace

struct ZpEvent::Waiter {
  std::condition_variable cv;
};

ZpEvent::ZpEvent(bool manualReset, bool initialState) : manual_(manualReset), state_(initialState) {}

ZpEvent::~ZpEvent() = default;

void ZpEvent::Set() {
  std::lock_guard<std::mutex> lk(EventMutex());
  state_ = true;
  for (Waiter* w : waiters_) w->cv.notify_all();
}

void ZpEvent::Reset() {
  std::lock_guard<std::mutex> lk(EventMutex());
  state_ = false;
}

bool ZpEvent::IsSet() const {
  std::lock_guard<std::mutex> lk(EventMutex());
  return state_;
}

bool ZpEvent::Wait(uint32_t timeoutMs) { return WaitForAny({this}, timeoutMs) == 0; }

int ZpEvent::WaitForAny(const std::vector<ZpEvent*>& events, uint32_t timeoutMs) {
  std::unique_lock<std::mutex> lk(EventMutex());
  auto pick = [&]() -> int {
    for (size_t i = 0; i < events.size(); ++i) {
      if (events[i]->state_) {
        if (!events[i]->manual_) events[i]->state_ = false;
        return static_cast<int>(i);
      }
    }
    return kWaitTimeout;
  };
  int idx = pick();
  if (idx != kWaitTimeout || timeoutMs == 0) return idx;

  Waiter w;
  for (ZpEvent* e : events) e->waiters_.push_back(&w);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    if (timeoutMs == kInfinite) {
      w.cv.wait(lk);
    } else if (w.cv.wait_until(lk, deadline) == std::cv_status::timeout) {
      idx = pick();
      break;
    }
    idx = pick();
    if (idx != kWaitTimeout) break;
  }
  for (ZpEvent* e : events) {
    auto& v = e->waiters_;
    v.erase(std::find(v.begin(), v.end(), &w));
  }
  return idx;
}

}  // namespace zp
