#pragma once
// std::mutex as a capability that clang's thread-safety analysis follows, and its scoped holder,
// which can also let go of it while waiting on a condition variable. Members it protects are
// declared ZP_GUARDED_BY the mutex. Costs nothing over std::mutex and std::unique_lock.
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "platform/ZpThreadAnnotations.h"

namespace zp {

class ZP_CAPABILITY("mutex") ZpMutex {
 public:
  constexpr ZpMutex() = default;
  ZpMutex(const ZpMutex&) = delete;
  ZpMutex& operator=(const ZpMutex&) = delete;
  void lock() ZP_ACQUIRE() { mutex_.lock(); }
  void unlock() ZP_RELEASE() { mutex_.unlock(); }
  bool try_lock() ZP_TRY_ACQUIRE(true) { return mutex_.try_lock(); }

 private:
  friend class ZpMutexLock;
  std::mutex mutex_;
};

// Holds a ZpMutex for its scope (like std::unique_lock): Unlock and Lock let go of it and take it
// again in between; the waits release it while they sleep.
class ZP_SCOPED_CAPABILITY ZpMutexLock {
 public:
  explicit ZpMutexLock(ZpMutex& m) ZP_ACQUIRE(m) : lock_(m.mutex_) {}
  ~ZpMutexLock() ZP_RELEASE() {}
  ZpMutexLock(const ZpMutexLock&) = delete;
  ZpMutexLock& operator=(const ZpMutexLock&) = delete;

  void Unlock() ZP_RELEASE() { lock_.unlock(); }
  void Lock() ZP_ACQUIRE() { lock_.lock(); }
  // Sleeps until notified (or woken spuriously); callers loop on their condition.
  void Wait(std::condition_variable& cv) { cv.wait(lock_); }
  // As Wait, but no later than `deadline`; false when it passed.
  template <class Clock, class Duration>
  bool WaitUntil(std::condition_variable& cv, const std::chrono::time_point<Clock, Duration>& deadline) {
    return cv.wait_until(lock_, deadline) == std::cv_status::no_timeout;
  }

 private:
  std::unique_lock<std::mutex> lock_;
};

}  // namespace zp
