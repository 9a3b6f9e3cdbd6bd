/*
 * Hands completions from posting threads to threads in Get. Post either queues a completion or
 * gives it straight to the newest entry of waiters_, a Waiter record on the stack of a thread
 * inside Take. Take pops the queue, or spins briefly and then sleeps until Post sets handed. Get
 * loops over Take, runs work items itself and returns the first plain completion; the thread-local
 * tlsTakenFrom is set by each successful Take and read by Post.
 */
#include "platform/ZpCompletionQueue.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "platform/ZpEvent.h"

namespace zp {
namespace {
// The queue whose completion this thread took last: it comes back to that queue for more.
thread_local const ZpCompletionQueue* tlsTakenFrom = nullptr;

// Looks between two yields of the processor while spinning.
constexpr int kLooksPerYield = 64;

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}
}  // namespace

void ZpCompletionQueue::Post(const ZpCompletion& c) {
  ZpMutexLock lk(mutex_);
  // A thread that just took from this queue and found it empty will come back for this item, so
  // waking another waiter would only move it across threads.
  const bool keepForSelf = tlsTakenFrom == this && queue_.empty();
  if (waiters_.empty() || keepForSelf) {
    queue_.push_back(c);
    return;
  }
  Waiter* w = waiters_.back();
  waiters_.pop_back();
  w->item = c;
  if (onTake_ && !c.work) onTake_();
  // The waiter's record goes as soon as it sees `handed`: a spinning waiter is not touched after
  // that, and a sleeping one cannot leave before this lock is released.
  const bool spinning = w->spinning;
  w->handed.store(true, std::memory_order_release);
  if (!spinning) w->cv.notify_one();
}

void ZpCompletionQueue::SpinUntilHanded(Waiter& w, uint32_t timeoutMs) {
  const auto spin =
      std::chrono::microseconds(std::min<uint64_t>(kSpinMicroseconds, uint64_t(timeoutMs) * 1000));
  const auto until = std::chrono::steady_clock::now() + spin;
  for (int i = 1; !w.handed.load(std::memory_order_acquire); ++i) {
    if (i % kLooksPerYield == 0) {
      if (std::chrono::steady_clock::now() >= until) return;
      std::this_thread::yield();
    }
    CpuRelax();
  }
}

bool ZpCompletionQueue::Get(ZpCompletion& out, uint32_t timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    uint32_t left = timeoutMs;
    if (timeoutMs != kInfinite) {
      const auto now = std::chrono::steady_clock::now();
      left = now >= deadline ? 0
                             : uint32_t(std::chrono::ceil<std::chrono::milliseconds>(deadline - now).count());
    }
    if (!Take(out, left, deadline)) return false;
    if (!out.work) return true;
    out.work(out.key, out.bytes);
  }
}

bool ZpCompletionQueue::Take(ZpCompletion& out, uint32_t timeoutMs,
                             std::chrono::steady_clock::time_point deadline) {
  ZpMutexLock lk(mutex_);
  if (!queue_.empty()) {
    out = queue_.front();
    queue_.pop_front();
    if (onTake_ && !out.work) onTake_();
    tlsTakenFrom = this;
    return true;
  }
  tlsTakenFrom = nullptr;
  if (timeoutMs == 0) return false;
  Waiter w;
  waiters_.push_back(&w);
  lk.Unlock();
  SpinUntilHanded(w, timeoutMs);
  lk.Lock();
  // From here on Post notifies this waiter's condition variable; while spinning was true it only
  // set handed, which the spin loop polls.
  w.spinning = false;
  auto handed = [&w] { return w.handed.load(std::memory_order_acquire); };
  while (!handed()) {
    if (timeoutMs == kInfinite) {
      lk.Wait(w.cv);
    } else if (!lk.WaitUntil(w.cv, deadline) && !handed()) {
      // Still under the lock and not handed, so no Post can pick this record any more; it must
      // leave waiters_ before this stack frame goes.
      waiters_.erase(std::find(waiters_.begin(), waiters_.end(), &w));
      return false;
    }
  }
  out = w.item;
  tlsTakenFrom = this;
  return true;
}

size_t ZpCompletionQueue::WaitingCount() const {
  ZpMutexLock lk(mutex_);
  return waiters_.size();
}

size_t ZpCompletionQueue::Size() const {
  ZpMutexLock lk(mutex_);
  return queue_.size();
}

}  // namespace zp
