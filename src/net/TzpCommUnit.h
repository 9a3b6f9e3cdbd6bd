#pragma once
// One connection of the engine: its socket, the reads and writes in flight (put back in sequence
// by two order lists), the framing of received bytes into packets, and the close rules.
// Reference-counted; pooled by its allocator when the last reference goes.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <string>

#include "foundation/TzpFrameScanner.h"
#include "foundation/TzpLock.h"
#include "foundation/TzpNetPacketAllocator.h"
#include "net/ZpNetFlags.h"
#include "platform/ZpMutex.h"
#include "platform/ZpSocketLayer.h"

class TzpCommUnitAllocator;
class TzpLogicThreadPool;
class TzpSocketServer;

// Operation a packet is queued for while in flight.
enum TzpIoOperation : uint32_t {
  kIoZeroByteReadRequest = 0,
  kIoZeroByteReadCompleted = 1,
  kIoReadRequest = 2,
  kIoReadCompleted = 3,
  kIoWriteRequest = 4,
  kIoWriteCompleted = 5,
};

class TzpCommUnit {
 public:
  TzpCommUnit(TzpCommUnitAllocator* allocator, TzpNetPacketAllocator* packets, TzpLogicThreadPool* pool,
              TzpLockMgr* lockMgr, TzpSocketServer* server);
  virtual ~TzpCommUnit();
  TzpCommUnit(const TzpCommUnit&) = delete;
  TzpCommUnit& operator=(const TzpCommUnit&) = delete;

  void AddRef() { refCount_.fetch_add(1); }
  // At 0: aborts a still open socket and hands the unit back to its allocator.
  void Release();
  int32_t RefCount() const { return refCount_.load(); }

  // Queues a read with the packet (or a new one); the caller keeps its reference. Closed: raises
  // or returns false.
  bool Read(TzpNetPacket* packet = nullptr, ZpIfClosed ifClosed = ZpIfClosed::kRaise);
  // Finishes the packet and queues it, in pieces of at most its chunk size with kPieces. The caller
  // keeps its reference but must not change the packet while it is in flight.
  bool Write(TzpNetPacket* packet, ZpIfClosed ifClosed = ZpIfClosed::kRaise,
             ZpSplit split = ZpSplit::kPieces);
  bool ZeroByteRead(TzpNetPacket* packet = nullptr, ZpIfClosed ifClosed = ZpIfClosed::kRaise);
  // 0 receive, 1 send, 2 both; the send side waits for the outstanding writes.
  void Shutdown(int how);
  void AbortiveClose();
  void InternalClose();
  void OnError(int32_t error);
  // The peer closed its side: only the first call shuts the receive side and tells the pool.
  void ClientClose();
  bool IsOpen(int which);
  bool IsValid() const { return socket_.load() != zp::kInvalidSocket; }
  TzpNetPacket* NewPacket() { return packets_->Get(false); }

  std::string Key();
  std::string PeerAddress();
  void SetPeerAddress(const std::string& a);
  uint32_t UserTag() const { return userTag_; }
  void SetUserTag(uint32_t t) { userTag_ = t; }
  void* UserObject() const { return userObject_; }
  void SetUserObject(void* o) { userObject_ = o; }
  uint32_t UserValue() const { return userValue_; }
  void SetUserValue(uint32_t v) { userValue_ = v; }
  zp::ZpSocket Socket() const { return socket_.load(); }
  int32_t OutstandingWrites() const { return outstandingWrites_.load(); }
  TzpSocketServer* Server() const { return server_; }
  // Tick count (ms) of the last received bytes, or of the attach before any arrived.
  uint64_t LastReceiveTick() const { return lastReceive_.load(); }
  // Tick count (ms) of the attach.
  uint64_t AttachTick() const { return attachTick_.load(); }
  // Whole frames received and handed on since the attach.
  int32_t FramesReceived() const { return frameSequence_.load(); }
  // Bytes handed to Write whose sends have not completed yet.
  size_t QueuedWriteBytes() const { return queuedWrite_.load(); }
  // A Write made while more than n bytes are queued closes the unit at once (its queued sends are
  // dropped) and fails: the queue holds at most n bytes and one packet. 0 = no limit.
  void SetMaxQueuedWriteBytes(size_t n) { maxQueuedWrite_.store(n); }
  // Largest frame this unit accepts, whole or in the making; a longer one closes it. 0 = no limit.
  void SetMaxPendingBytes(size_t n) { maxPending_.store(n); }
  // Received bytes not yet cut into a frame (a frame in the making and what precedes it).
  size_t PendingBytes();
  // While paused, a completed read is not replaced, so the peer's sends back up in TCP; the
  // reads in flight still complete. Resuming queues the reads that were held back. Any thread.
  void PauseReads();
  void ResumeReads();
  // Bytes of received frames handed to the logic pool and not yet handled there above which the
  // unit stops reading, as with PauseReads, until they are down to half. 0 = no limit.
  void SetMaxBacklogBytes(size_t n) { maxBacklog_.store(n); }
  // A logic worker finished with a received frame of `bytes`.
  void FrameHandled(size_t bytes);

  // Received frames are numbered 1, 2, 3 … per connection; several logic workers may hold them
  // at once. A consumer that needs them in order brackets its hand-off with these: the turn of
  // frame n comes after frame n - 1's turn ended (or after kDeliveryWaitMs, should it never).
  static constexpr uint32_t kDeliveryWaitMs = 2000;
  void WaitDeliveryTurn(int32_t sequence);
  void EndDeliveryTurn(int32_t sequence);

  // Engine side (socket server and its I/O threads).
  void Attach(zp::ZpSocket s);
  void FullReset();
  void SetNotifyWrite(ZpWriteNotify n) { notifyWrite_ = n == ZpWriteNotify::kNotify; }
  // These take over the packet's reference: a queued operation carries it (and one on the unit)
  // to its completion, which hands both back to HandleOperation.
  void PostOperation(TzpRef<TzpNetPacket> packet, uint32_t operation);
  void IssueRead(TzpRef<TzpNetPacket> packet, ZpReadKind kind);
  void IssueWrite(TzpRef<TzpNetPacket> packet);
  void ReadCompleted(TzpRef<TzpNetPacket> packet);
  // Marks the packet written whole or not; a failed write (error != 0) closes the unit before
  // the completion is reported: the stream is cut, so nothing after it may go out.
  void WriteCompleted(TzpNetPacket* packet, int32_t error = 0);
  void OnIOError(ZpIoSide side, TzpNetPacket* packet, int32_t error);

 private:
  static ZpIfClosed IfClosed(bool raise) { return raise ? ZpIfClosed::kRaise : ZpIfClosed::kReturnFalse; }
  bool RaiseOrFalse(ZpIfClosed ifClosed, const char* where, const char* message);
  bool BacklogFull() const;

  TzpSocketServer* server_;
  std::atomic<zp::ZpSocket> socket_{zp::kInvalidSocket};
  std::atomic<bool> receiveShut_{false};
  std::atomic<bool> sendShut_{false};
  bool notifyWrite_ = false;
  std::atomic<int32_t> closing_{0};
  std::atomic<int32_t> outstandingWrites_{0};
  std::atomic<int32_t> writeSequence_{0};
  std::atomic<int32_t> readSequence_{0};
  std::atomic<int32_t> frameSequence_{0};
  TzpCommUnitAllocator* allocator_;
  TzpNetPacketAllocator* packets_;
  TzpLogicThreadPool* pool_;
  TzpLock* lock_;
  TzpPacketFramer framer_ ZP_GUARDED_BY(lock_);
  std::atomic<int32_t> refCount_{0};
  std::atomic<uint64_t> lastReceive_{0};
  std::atomic<uint64_t> attachTick_{0};
  std::atomic<size_t> queuedWrite_{0};
  std::atomic<size_t> maxQueuedWrite_{0};
  std::atomic<size_t> maxPending_{0};
  std::atomic<size_t> maxBacklog_{0};
  std::atomic<size_t> backlog_{0};
  bool readsPaused_ ZP_GUARDED_BY(lock_) = false;
  int32_t heldReads_ ZP_GUARDED_BY(lock_) = 0;  // reads not replaced while paused
  std::string key_ ZP_GUARDED_BY(lock_);
  std::string peerAddress_ ZP_GUARDED_BY(lock_);
  uint32_t userTag_ = 0;
  void* userObject_ = nullptr;
  uint32_t userValue_ = 0;
  TzpNetPacketOrderList writeOrder_;
  TzpNetPacketOrderList readOrder_;
  zp::ZpMutex deliveryMutex_;
  std::condition_variable deliveryCv_;
  int32_t delivered_ ZP_GUARDED_BY(deliveryMutex_) = 0;
};

// Pool and registry of the units of one server: active ones by key, up to `maxPooled` free ones.
class TzpCommUnitAllocator {
 public:
  TzpCommUnitAllocator(uint32_t maxPooled, TzpNetPacketAllocator* packets, TzpLogicThreadPool* pool,
                       TzpSocketServer* server, TzpLockMgr* lockMgr);
  virtual ~TzpCommUnitAllocator();

  // A unit attached to the socket, registered as active; the handle holds its first reference.
  TzpRef<TzpCommUnit> Allocate(zp::ZpSocket s);
  void ReleaseUnit(TzpCommUnit* unit);
  void AbortAll();
  void DestroyAll();
  size_t ActiveCount();
  size_t FreeCount();

 private:
  uint32_t maxPooled_;
  TzpNetPacketAllocator* packets_;
  TzpLogicThreadPool* pool_;
  TzpSocketServer* server_;
  TzpLockMgr* lockMgr_;
  TzpLock* lock_;
  std::map<std::string, TzpCommUnit*> free_ ZP_GUARDED_BY(lock_);
  std::map<std::string, TzpCommUnit*> active_ ZP_GUARDED_BY(lock_);
};
