/*
 * Pools packets and puts completions back in sequence order. The allocator hands out packets and
 * tracks each one in an in-use vector, where the packet stores its own slot index for O(1)
 * removal. Packets released for the last time return to a bounded free list. The order list holds
 * early arrivals in a map keyed by sequence number until their turn comes.
 */
#include "foundation/TzpNetPacketAllocator.h"

#include "platform/ZpSystem.h"

TzpNetPacketAllocator::TzpNetPacketAllocator(TzpLockMgr* lockMgr, uint32_t poolLimit, uint32_t chunkSize,
                                             uint32_t inUseLimit)
    : lock_(lockMgr->GetLock(this)), poolLimit_(poolLimit), inUseLimit_(inUseLimit), chunkSize_(chunkSize) {}

TzpNetPacketAllocator::~TzpNetPacketAllocator() {
  TzpAutoLock guard(lock_);
  for (TzpNetPacket* p : free_) delete p;
  for (TzpNetPacket* p : inUse_) delete p;
  free_.clear();
  inUse_.clear();
}

TzpNetPacket* TzpNetPacketAllocator::Get(bool bounded) {
  TzpAutoLock guard(lock_);
  // The bound applies only when asked for; a limit of 0 means no bound.
  if (bounded && inUseLimit_ != 0 && inUse_.size() > inUseLimit_) return nullptr;
  TzpNetPacket* p;
  if (!free_.empty()) {
    p = free_.back();
    free_.pop_back();
    // The most recently freed packet is reused first, with its per-use fields reset.
    p->PrepareReuse();
  } else {
    p = new TzpNetPacket(this, chunkSize_);
  }
  p->inUseIndex_ = inUse_.size();
  inUse_.push_back(p);
  return p;
}

void TzpNetPacketAllocator::Recycle(TzpNetPacket* p) {
  TzpAutoLock guard(lock_);
  // Swap-remove: the in-use list is an unordered set kept in a vector.
  size_t i = p->inUseIndex_;
  // The index is checked against the slot, so a packet missing from the in-use list is not swapped
  // out of a wrong one.
  if (i < inUse_.size() && inUse_[i] == p) {
    inUse_[i] = inUse_.back();
    inUse_[i]->inUseIndex_ = i;
    inUse_.pop_back();
  }
  if (free_.size() < poolLimit_) {
    p->stream_.Clear();
    free_.push_back(p);
  } else {
    delete p;
  }
}

size_t TzpNetPacketAllocator::FreeCount() {
  TzpAutoLock guard(lock_);
  return free_.size();
}

size_t TzpNetPacketAllocator::InUseCount() {
  TzpAutoLock guard(lock_);
  return inUse_.size();
}

TzpNetPacketOrderList::TzpNetPacketOrderList(TzpLockMgr* lockMgr) : lock_(lockMgr->GetLock(this)) {}

TzpNetPacketOrderList::~TzpNetPacketOrderList() { Reset(); }

TzpRef<TzpNetPacket> TzpNetPacketOrderList::Offer(TzpRef<TzpNetPacket> p) {
  TzpAutoLock guard(lock_);
  // A packet whose turn it is goes straight back without being stored.
  if (p->Sequence() == expected_) return p;
  const int32_t sequence = p->Sequence();
  if (!stored_.emplace(sequence, std::move(p)).second) zp::DebugOutput("UNEXPECTED, element already in map!");
  auto first = stored_.begin();
  // Example: expected 1, packets 2 and then 1 arrive. Offering 2 stores it and gives null;
  // offering 1 gives 1; Next moves to 2 and gives it.
  if (first != stored_.end() && first->first == expected_) {
    TzpRef<TzpNetPacket> q = std::move(first->second);
    stored_.erase(first);
    return q;
  }
  return nullptr;
}

TzpRef<TzpNetPacket> TzpNetPacketOrderList::Next() {
  TzpAutoLock guard(lock_);
  ++expected_;
  auto first = stored_.begin();
  if (first != stored_.end() && first->first == expected_) {
    TzpRef<TzpNetPacket> q = std::move(first->second);
    stored_.erase(first);
    return q;
  }
  return nullptr;
}

void TzpNetPacketOrderList::Reset() {
  TzpAutoLock guard(lock_);
  expected_ = 1;
  stored_.clear();
}

size_t TzpNetPacketOrderList::StoredCount() {
  TzpAutoLock guard(lock_);
  return stored_.size();
}

int32_t TzpNetPacketOrderList::Expected() {
  TzpAutoLock guard(lock_);
  return expected_;
}
