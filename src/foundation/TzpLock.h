#pragma once
// Re-entrant locks handed out by one lock manager, one per owner address; a lock lives until the
// manager is destroyed, after every thread has stopped.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "platform/ZpThreadAnnotations.h"

// Re-entrant for its owning thread; the thread-safety analysis treats it as a plain capability, so a
// function that locks it twice itself is reported.
class ZP_CAPABILITY("mutex") TzpLock {
 public:
  TzpLock() = default;
  virtual ~TzpLock() = default;
  TzpLock(const TzpLock&) = delete;
  TzpLock& operator=(const TzpLock&) = delete;
  void Enter() ZP_ACQUIRE() { mutex_.lock(); }
  void Leave() ZP_RELEASE() { mutex_.unlock(); }

 private:
  std::recursive_mutex mutex_;
};

// Holds a lock for its scope.
class ZP_SCOPED_CAPABILITY TzpAutoLock {
 public:
  explicit TzpAutoLock(TzpLock* lock) ZP_ACQUIRE(lock) : lock_(lock) { lock_->Enter(); }
  ~TzpAutoLock() ZP_RELEASE() { lock_->Leave(); }
  TzpAutoLock(const TzpAutoLock&) = delete;
  TzpAutoLock& operator=(const TzpAutoLock&) = delete;

 private:
  TzpLock* lock_;
};

class TzpLockMgr {
 public:
  TzpLockMgr() = default;
  virtual ~TzpLockMgr();
  TzpLockMgr(const TzpLockMgr&) = delete;
  TzpLockMgr& operator=(const TzpLockMgr&) = delete;

  // The lock stored for this owner, created on first request. Any thread.
  TzpLock* GetLock(const void* owner);
  size_t Count();

 private:
  TzpLock lock_;
  std::map<uintptr_t, std::unique_ptr<TzpLock>> locks_ ZP_GUARDED_BY(lock_);
};
