#pragma once
// Re-entrant locks handed out by one lock manager, one per owner address; a lock lives until the
// manager is destroyed, after every thread has stopped.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

class TzpLock {
 public:
  TzpLock() = default;
  virtual ~TzpLock() = default;
  TzpLock(const TzpLock&) = delete;
  TzpLock& operator=(const TzpLock&) = delete;
  void Enter() { mutex_.lock(); }
  void Leave() { mutex_.unlock(); }

 private:
  std::recursive_mutex mutex_;
};

// Holds a lock for its scope.
class TzpAutoLock {
 public:
  explicit TzpAutoLock(TzpLock* lock) : lock_(lock) { lock_->Enter(); }
  ~TzpAutoLock() { lock_->Leave(); }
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
  std::map<uintptr_t, std::unique_ptr<TzpLock>> locks_;
};
