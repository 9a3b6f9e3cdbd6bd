#pragma once
// The pool every packet is taken from, and the list that puts completed I/O back in sequence.
#include <cstdint>
#include <map>
#include <vector>

#include "foundation/TzpLock.h"
#include "foundation/TzpNetPacket.h"

using TzpNetPacketVector = std::vector<TzpNetPacket*>;

class TzpNetPacketAllocator {
 public:
  static constexpr uint32_t kClientPoolLimit = 25600;
  static constexpr uint32_t kClientInUseLimit = 128000;

  TzpNetPacketAllocator(TzpLockMgr* lockMgr, uint32_t poolLimit = kClientPoolLimit,
                        uint32_t chunkSize = kDefaultChunkSize, uint32_t inUseLimit = kClientInUseLimit);
  virtual ~TzpNetPacketAllocator();
  TzpNetPacketAllocator(const TzpNetPacketAllocator&) = delete;
  TzpNetPacketAllocator& operator=(const TzpNetPacketAllocator&) = delete;

  // A packet with one reference. Bounded: null when more than the in-use limit are in use.
  TzpNetPacket* Get(bool bounded = false);
  // Called by Release when the last reference goes.
  void Recycle(TzpNetPacket* p);

  size_t FreeCount();
  size_t InUseCount();
  uint32_t ChunkSize() const { return chunkSize_; }

 private:
  TzpLock* lock_;
  uint32_t poolLimit_;
  uint32_t inUseLimit_;
  uint32_t chunkSize_;
  TzpNetPacketVector free_ ZP_GUARDED_BY(lock_);
  TzpNetPacketVector inUse_ ZP_GUARDED_BY(lock_);
};

// Hands packets out in sequence order (1, 2, 3 …) whatever order they complete in. It keeps the
// packets it stores and hands each one on with its reference.
// Callers loop: for (auto p = Offer(x); p; p = Next()) use p;
class TzpNetPacketOrderList {
 public:
  explicit TzpNetPacketOrderList(TzpLockMgr* lockMgr);
  ~TzpNetPacketOrderList();

  // The packet whose turn it is now (this one or a stored one), or null. A second packet with a
  // stored sequence number is dropped.
  TzpRef<TzpNetPacket> Offer(TzpRef<TzpNetPacket> p);
  // Moves on to the next number: its packet when stored, or null.
  TzpRef<TzpNetPacket> Next();
  // Expected number back to 1; releases what is stored.
  void Reset();
  size_t StoredCount();
  int32_t Expected();

 private:
  TzpLock* lock_;
  int32_t expected_ ZP_GUARDED_BY(lock_) = 1;
  std::map<long, TzpRef<TzpNetPacket>> stored_ ZP_GUARDED_BY(lock_);
};
