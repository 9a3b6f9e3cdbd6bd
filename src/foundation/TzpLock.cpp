/*
 * Creates one lock per owner address on first request; the map is touched only under the manager's
 * own lock.
 */
#include "foundation/TzpLock.h"

TzpLockMgr::~TzpLockMgr() {
  TzpAutoLock guard(&lock_);
  locks_.clear();
}

TzpLock* TzpLockMgr::GetLock(const void* owner) {
  TzpAutoLock guard(&lock_);
  auto& slot = locks_[reinterpret_cast<uintptr_t>(owner)];
  // The lock sits behind a unique_ptr, so the pointer handed out stays valid when the map grows.
  if (!slot) slot = std::make_unique<TzpLock>();
  return slot.get();
}

size_t TzpLockMgr::Count() {
  TzpAutoLock guard(&lock_);
  return locks_.size();
}
