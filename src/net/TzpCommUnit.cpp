/*
 * A connection's I/O and life cycle over a completion port. Read, ZeroByteRead and Write only post
 * requests to the port, keyed by the unit. An I/O thread then calls IssueRead or IssueWrite, and
 * the completions come back to ReadCompleted and WriteCompleted, where the order lists restore
 * sequence before framing or the next send. Each queued operation carries one reference on the
 * unit and one on its packet. The allocator hands units out through Attach and takes them back
 * through Release, resetting them for reuse.
 */
#include "net/TzpCommUnit.h"

#include <algorithm>

#include "foundation/TzpException.h"
#include "foundation/ZpCommon.h"
#include "net/TzpLogicThreadPool.h"
#include "net/TzpSocketServer.h"
#include "platform/ZpSystem.h"

TzpCommUnit::TzpCommUnit(TzpCommUnitAllocator* allocator, TzpNetPacketAllocator* packets,
                         TzpLogicThreadPool* pool, TzpLockMgr* lockMgr, TzpSocketServer* server)
    : server_(server),
      allocator_(allocator),
      packets_(packets),
      pool_(pool),
      lock_(lockMgr->GetLock(this)),
      framer_(packets),
      writeOrder_(lockMgr),
      readOrder_(lockMgr) {}

TzpCommUnit::~TzpCommUnit() {
  // The exchange makes sure the socket is closed once, even when a close already ran.
  zp::ZpSocket s = socket_.exchange(zp::kInvalidSocket);
  if (s != zp::kInvalidSocket) zp::SocketClose(s);
}

void TzpCommUnit::Release() {
  if (!allocator_) return;
  // Only the call that takes the count from 1 to 0 goes on; a unit without an allocator is never
  // handed back.
  if (refCount_.fetch_sub(1) != 1) return;
  if (IsValid()) {
    // Closing dispatches a connection-closed event that holds its own reference: hold one
    // across the close so that exactly one last release hands the unit back.
    refCount_.fetch_add(1);
    AbortiveClose();
    // Drops the reference taken above; with the socket now invalid, this call or the close event's
    // later release reaches the hand-back below.
    Release();
    return;
  }
  // By now the socket is closed, so the allocator may pool or delete the unit.
  allocator_->ReleaseUnit(this);
}

bool TzpCommUnit::RaiseOrFalse(ZpIfClosed ifClosed, const char* where, const char* message) {
  if (ifClosed == ZpIfClosed::kRaise) throw TzpException(where, message);
  return false;
}

bool TzpCommUnit::Read(TzpNetPacket* packet, ZpIfClosed ifClosed) {
  if (!IsValid()) return RaiseOrFalse(ifClosed, "TzpCommUnit::Read()", "TzpCommUnit is closed");
  // A given packet gets a new reference for the queue; for a null one, a fresh packet's first
  // reference goes to the queue.
  PostOperation(
      packet ? TzpRef<TzpNetPacket>::Share(packet) : TzpRef<TzpNetPacket>::Adopt(packets_->Get(false)),
      kIoReadRequest);
  return true;
}

bool TzpCommUnit::ZeroByteRead(TzpNetPacket* packet, ZpIfClosed ifClosed) {
  if (!IsValid()) return RaiseOrFalse(ifClosed, "TzpCommUnit::ZeroByteRead()", "TzpCommUnit is closed");
  // Picks the packet the same way as Read; only the operation differs.
  PostOperation(
      packet ? TzpRef<TzpNetPacket>::Share(packet) : TzpRef<TzpNetPacket>::Adopt(packets_->Get(false)),
      kIoZeroByteReadRequest);
  return true;
}

bool TzpCommUnit::Write(TzpNetPacket* packet, ZpIfClosed ifClosed, ZpSplit split) {
  if (!IsValid()) return RaiseOrFalse(ifClosed, "TzpCommUnit::Write()", "TzpCommUnit is closed");
  if (sendShut_) return RaiseOrFalse(ifClosed, "TzpCommUnit::Write()", "TzpCommUnit is shutdown");
  // The size is read only after Finish; this count is what WriteCompleted later takes back.
  packet->Finish();
  const size_t bytes = packet->Size();
  const size_t max = maxQueuedWrite_.load();
  // The check uses the bytes already queued, not this packet. With max 1000 and 900 queued, a
  // 5000-byte write is still accepted, and the next write fails because 5900 is over 1000.
  if (max != 0 && queuedWrite_.load() > max) {
    if (server_)
      server_->OnError("TzpCommUnit::Write() - more than " + std::to_string(max) +
                       " bytes queued for a peer that does not read");
    AbortiveClose();
    return RaiseOrFalse(ifClosed, "TzpCommUnit::Write()", "TzpCommUnit is closed");
  }
  // Counted before taking the lock; WriteCompleted subtracts it again as the sends finish.
  queuedWrite_.fetch_add(bytes);
  // Held across the pieces so that concurrent writers never interleave the pieces of a packet.
  TzpAutoLock guard(lock_);
  for (;;) {
    // If a send shutdown came between pieces, the rest is not sent. The bytes still in the packet
    // come off the queued count, clamped at zero.
    if (sendShut_) {
      queuedWrite_.fetch_sub(std::min(queuedWrite_.load(), packet->Size()));
      return RaiseOrFalse(ifClosed, "TzpCommUnit::Write()", "TzpCommUnit is shutdown");
    }
    // Each posted piece counts as one outstanding write; WriteCompleted counts it down and does a
    // deferred send shutdown at zero.
    outstandingWrites_.fetch_add(1);
    if (split == ZpSplit::kPieces) {
      // SplitOff yields the next piece while there is one; once it returns nothing, the remainder
      // goes out as the packet itself.
      if (TzpRef<TzpNetPacket> head = packet->SplitOff()) {
        // Numbering starts at 1 per attach: with writeSequence_ at 0 the first piece gets 1, and
        // the write order list sends pieces in that order.
        head->SetSequence(writeSequence_.fetch_add(1) + 1);
        PostOperation(std::move(head), kIoWriteRequest);
        continue;
      }
    }
    packet->SetSequence(writeSequence_.fetch_add(1) + 1);
    PostOperation(TzpRef<TzpNetPacket>::Share(packet), kIoWriteRequest);
    return true;
  }
}

void TzpCommUnit::PostOperation(TzpRef<TzpNetPacket> packet, uint32_t operation) {
  packet->SetOperation(operation);
  auto self = TzpRef<TzpCommUnit>::Share(this);
  // The unit pointer is the completion key and the byte count is 0; the operation set on the
  // packet tells the I/O thread what to issue.
  server_->Port()->PostStatus(reinterpret_cast<uintptr_t>(this), 0, packet->Overlapped());
  // Posted: the completion carries both references now.
  (void)self.Detach();
  (void)packet.Detach();
}

void TzpCommUnit::IssueRead(TzpRef<TzpNetPacket> p, ZpReadKind kind) {
  auto self = TzpRef<TzpCommUnit>::Share(this);
  int32_t err;
  {
    TzpAutoLock guard(lock_);
    // The completion operation set here tells the completion handler which kind of read this
    // packet was.
    if (kind == ZpReadKind::kZeroByte) {
      p->SetOperation(kIoZeroByteReadCompleted);
      p->PrepareZeroRead();
    } else {
      p->SetOperation(kIoReadCompleted);
      p->PrepareReceive();
    }
    // Numbered under the lock together with the receive, so the sequence follows the order in
    // which receives were queued on the socket.
    p->SetSequence(readSequence_.fetch_add(1) + 1);
    err = zp::SocketRecv(socket_.load(), p->Overlapped(), p->Buffer().buf, p->Buffer().len);
  }
  // Pending counts as success; any other error goes to OnIOError, and both references drop on
  // return.
  if (err != 0 && err != zp::kErrIoPending) {
    OnIOError(ZpIoSide::kRead, p.get(), err);
    return;
  }
  // Queued: the completion carries both references now (and may already have dropped them).
  (void)self.Detach();
  (void)p.Detach();
}

void TzpCommUnit::IssueWrite(TzpRef<TzpNetPacket> p) {
  p->SetOperation(kIoWriteCompleted);
  p->PrepareSend();
  // Each packet entering the order list brings one reference on the unit, which goes with its
  // send to the completion.
  AddRef();
  // Offer returns the packet only when it is next in write sequence, and Next returns each later
  // one already waiting. Each is sent in turn.
  for (TzpRef<TzpNetPacket> q = writeOrder_.Offer(std::move(p)); q; q = writeOrder_.Next()) {
    int32_t err = zp::SocketSend(socket_.load(), q->Overlapped(), q->Buffer().buf, q->Buffer().len);
    if (err != 0 && err != zp::kErrIoPending) {
      OnIOError(ZpIoSide::kWrite, q.get(), err);
      // A send that failed at once completes here with its error, and the unit reference it
      // brought is dropped.
      WriteCompleted(q.get(), err);
      Release();
    } else {
      (void)q.Detach();  // the completion carries it now
    }
  }
}

void TzpCommUnit::ReadCompleted(TzpRef<TzpNetPacket> packet) {
  const bool end = packet->Size() == 0;  // the peer shut its sending side
  if (!end) lastReceive_.store(zp::TickCount64());
  TzpAutoLock guard(lock_);
  if (end) {
    // No further read: the ones still outstanding end the same way.
  } else if (readsPaused_ || BacklogFull()) {
    // The read is counted instead of replaced, so that ResumeReads or FrameHandled can queue it
    // later.
    ++heldReads_;
  } else if (IsValid()) {
    // Keep the same number of reads outstanding. This runs on an I/O thread already, so the next
    // read is issued here rather than posted for another I/O thread to issue.
    IssueRead(TzpRef<TzpNetPacket>::Adopt(packets_->Get(false)), ZpReadKind::kData);
  }
  const size_t limit = maxPending_.load();
  bool tooLarge = false;
  auto deliver = [&](TzpNetPacket* frame) {
    // A frame that arrived whole within one read is held to the same limit as one in the making.
    // The delivered packet may also hold the frames before it: only its own bytes count.
    const size_t frameBytes = frame->Size() - (frame->Position() - kPacketHeaderLen);
    // With Position at the header length plus 100 and Size 300, 200 bytes count against the limit.
    if (limit != 0 && frameBytes > limit) tooLarge = true;
    // Once one frame is too large, the later frames of this call are dropped as well.
    if (tooLarge) return;
    frame->SetSequence(frameSequence_.fetch_add(1) + 1);
    // The backlog is counted only while a limit is set; FrameHandled subtracts the same frame
    // size.
    if (maxBacklog_.load() != 0) backlog_.fetch_add(frame->Size());
    pool_->NotifyReadCompleted(this, frame);
  };
  bool peerEnded = false;
  // The order list returns completed reads in read-sequence order and holds back early ones. An
  // empty read marks the peer's end, and what follows it is not framed.
  for (TzpRef<TzpNetPacket> q = readOrder_.Offer(std::move(packet)); q; q = readOrder_.Next()) {
    if (q->Size() == 0) {
      peerEnded = true;
    } else if (!peerEnded) {
      framer_.ReceivePacket(q.get(), q->Size(), deliver);
    }
  }
  if (peerEnded) {
    ClientClose();
    return;
  }
  // Also closes when a frame still in the making already exceeds the limit.
  if (limit != 0 && (tooLarge || framer_.PendingSize() > limit)) {
    if (server_)
      server_->OnError("TzpCommUnit::ReadCompleted() - frame larger than " + std::to_string(limit) +
                       " bytes");
    InternalClose();
  }
}

size_t TzpCommUnit::PendingBytes() {
  TzpAutoLock guard(lock_);
  return framer_.PendingSize();
}

void TzpCommUnit::PauseReads() {
  TzpAutoLock guard(lock_);
  readsPaused_ = true;
}

void TzpCommUnit::ResumeReads() {
  TzpAutoLock guard(lock_);
  readsPaused_ = false;
  // Over the backlog limit the held reads stay counted until FrameHandled brings the backlog down
  // to half.
  if (BacklogFull()) return;  // FrameHandled issues them
  // Each held read is posted anew; on a closed unit Read returns false, and the count still drops
  // to zero.
  for (; heldReads_ > 0; --heldReads_) Read(nullptr, ZpIfClosed::kReturnFalse);
}

bool TzpCommUnit::BacklogFull() const {
  const size_t max = maxBacklog_.load();
  return max != 0 && backlog_.load() > max;
}

void TzpCommUnit::FrameHandled(size_t bytes) {
  const size_t max = maxBacklog_.load();
  if (max == 0) return;
  size_t now = backlog_.load();
  // Subtracts at most what is there, so the count never wraps below zero.
  while (!backlog_.compare_exchange_weak(now, now - std::min(bytes, now))) {
  }
  // Here now holds the value before the subtraction. With max 1000, a backlog of 700 and 300
  // handled, 400 remains, which is not above 500, so held reads resume.
  if (now - std::min(bytes, now) > max / 2) return;
  TzpAutoLock guard(lock_);
  if (readsPaused_ || !IsValid()) return;
  for (; heldReads_ > 0; --heldReads_) Read(nullptr, ZpIfClosed::kReturnFalse);
}

void TzpCommUnit::WaitDeliveryTurn(int32_t sequence) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDeliveryWaitMs);
  zp::ZpMutexLock lk(deliveryMutex_);
  // Frame 3 waits until delivered_ is at least 2. The loop also stops once WaitUntil reports the
  // deadline, so a turn that never ends delays later frames by at most kDeliveryWaitMs.
  while (delivered_ < sequence - 1 && lk.WaitUntil(deliveryCv_, deadline)) {
  }
}

void TzpCommUnit::EndDeliveryTurn(int32_t sequence) {
  {
    zp::ZpMutexLock lk(deliveryMutex_);
    // Keeps the highest sequence, so a lower frame that ends late never moves the mark back.
    if (sequence > delivered_) delivered_ = sequence;
  }
  deliveryCv_.notify_all();
}

void TzpCommUnit::WriteCompleted(TzpNetPacket* packet, int32_t error) {
  size_t now = queuedWrite_.load();
  // Subtracts this piece's size, clamped at zero.
  while (!queuedWrite_.compare_exchange_weak(now, now - std::min(now, size_t(packet->Size())))) {
  }
  packet->SetWrittenWhole(error == 0);
  if (error != 0) OnError(error);
  // Reported when notification is on for the unit or the packet asks for it.
  if (notifyWrite_ || packet->WantsWriteNotice()) pool_->NotifyWriteCompleted(this, packet);
  // When the last outstanding write completes after a send shutdown was asked for, the deferred
  // socket shutdown happens here.
  if (outstandingWrites_.fetch_sub(1) == 1 && sendShut_) Shutdown(zp::kSdSend);
}

void TzpCommUnit::OnIOError(ZpIoSide, TzpNetPacket*, int32_t error) {
  // Abort and reset close the unit, and a shutdown error counts as the peer closing. A
  // not-a-socket error on a unit already closed is silent; anything else goes to the server.
  if (error == zp::kWsaEconnaborted || error == zp::kWsaEconnreset) {
    OnError(error);
  } else if (error == zp::kWsaEshutdown) {
    ClientClose();
  } else if (!(error == zp::kWsaEnotsock && !IsValid())) {
    server_->OnError(SystemErrorText(error));
  }
}

void TzpCommUnit::OnError(int32_t) {
  TzpAutoLock guard(lock_);
  if (IsValid()) InternalClose();
}

void TzpCommUnit::InternalClose() {
  TzpAutoLock guard(lock_);
  zp::ZpSocket s = socket_.exchange(zp::kInvalidSocket);
  // Only the caller that takes the socket closes it and sends the connection-closed event.
  if (s == zp::kInvalidSocket) return;
  int32_t err = zp::SocketClose(s);
  if (err && server_)
    server_->OnError("TzpCommUnit::InternalClose() - closesocket - " + SystemErrorText(err));
  receiveShut_ = true;
  sendShut_ = true;
  if (pool_) pool_->NotifyConnectionClosed(this);
}

void TzpCommUnit::AbortiveClose() {
  // A linger of on with time 0 makes the close reset the connection and drop unsent data.
  int32_t err = zp::SocketSetLinger(socket_.load(), true, 0);
  if (err && server_)
    server_->OnError("TzpCommUnit::AbortiveClose() - setsockopt(SO_LINGER) - " + SystemErrorText(err));
  InternalClose();
}

void TzpCommUnit::Shutdown(int how) {
  if (how == zp::kSdReceive || how == zp::kSdBoth) receiveShut_ = true;
  if (how == zp::kSdSend || how == zp::kSdBoth) sendShut_ = true;
  // With writes outstanding, the send side is left to WriteCompleted, and kSdBoth shuts only the
  // receive side now.
  if (outstandingWrites_.load() > 0) {
    if (how == zp::kSdSend) return;  // done by the last write's completion
    if (how == zp::kSdBoth) how = zp::kSdReceive;
  }
  // The flags are set even on a closed unit; only the socket call is skipped.
  if (!IsValid()) return;
  int32_t err = zp::SocketShutdown(socket_.load(), how);
  if (err && server_) server_->OnError("TzpCommUnit::Shutdown() - " + SystemErrorText(err));
}

void TzpCommUnit::ClientClose() {
  // The exchange lets only the first call through until Attach clears closing_.
  if (closing_.exchange(1) != 0) return;
  Shutdown(zp::kSdReceive);
  if (pool_) pool_->NotifyClientClose(this);
}

bool TzpCommUnit::IsOpen(int which) {
  // 0 is receive, 1 is send, 2 is both; any other value reports closed.
  switch (which) {
    case 0:
      return !receiveShut_;
    case 1:
      return !sendShut_;
    case 2:
      return !receiveShut_ && !sendShut_;
    default:
      return false;
  }
}

std::string TzpCommUnit::Key() {
  TzpAutoLock guard(lock_);
  return key_;
}

std::string TzpCommUnit::PeerAddress() {
  TzpAutoLock guard(lock_);
  return peerAddress_;
}

void TzpCommUnit::SetPeerAddress(const std::string& a) {
  TzpAutoLock guard(lock_);
  peerAddress_ = a;
}

void TzpCommUnit::Attach(zp::ZpSocket s) {
  TzpAutoLock guard(lock_);
  // FullReset runs first so nothing from a previous connection survives; the key is then made
  // fresh for this attach.
  FullReset();
  socket_ = s;
  key_ = NewGuidText();
  receiveShut_ = false;
  sendShut_ = false;
  outstandingWrites_ = 0;
  closing_ = 0;
  lastReceive_.store(zp::TickCount64());
  attachTick_.store(lastReceive_.load());
  // This is the first reference, which Allocate's handle adopts.
  AddRef();
}

void TzpCommUnit::FullReset() {
  TzpAutoLock guard(lock_);
  userTag_ = 0;
  userObject_ = nullptr;
  userValue_ = 0;
  peerAddress_.clear();
  framer_.Reset();
  writeSequence_ = 0;
  readSequence_ = 0;
  frameSequence_ = 0;
  readOrder_.Reset();
  writeOrder_.Reset();
  notifyWrite_ = false;
  maxPending_ = 0;
  maxBacklog_ = 0;
  backlog_ = 0;
  queuedWrite_ = 0;
  maxQueuedWrite_ = 0;
  readsPaused_ = false;
  heldReads_ = 0;
  // delivered_ is guarded by the delivery mutex, not lock_.
  zp::ZpMutexLock lk(deliveryMutex_);
  delivered_ = 0;
}

TzpCommUnitAllocator::TzpCommUnitAllocator(uint32_t maxPooled, TzpNetPacketAllocator* packets,
                                           TzpLogicThreadPool* pool, TzpSocketServer* server,
                                           TzpLockMgr* lockMgr)
    : maxPooled_(maxPooled),
      packets_(packets),
      pool_(pool),
      server_(server),
      lockMgr_(lockMgr),
      lock_(lockMgr->GetLock(this)) {}

TzpCommUnitAllocator::~TzpCommUnitAllocator() { DestroyAll(); }

TzpRef<TzpCommUnit> TzpCommUnitAllocator::Allocate(zp::ZpSocket s) {
  TzpAutoLock guard(lock_);
  TzpCommUnit* unit;
  // Reuses the free unit with the lowest key, or makes a new one when none is free.
  if (free_.empty()) {
    unit = new TzpCommUnit(this, packets_, pool_, lockMgr_, server_);
  } else {
    unit = free_.begin()->second;
    free_.erase(free_.begin());
  }
  unit->Attach(s);  // takes the first reference
  auto held = TzpRef<TzpCommUnit>::Adopt(unit);
  // Registered under the key that Attach just gave the unit.
  active_[unit->Key()] = unit;
  // The socket's completions carry the unit pointer as key, the same key that PostOperation posts.
  server_->Port()->AssociateSocket(s, reinterpret_cast<uintptr_t>(unit));
  return held;
}

void TzpCommUnitAllocator::ReleaseUnit(TzpCommUnit* unit) {
  TzpAutoLock guard(lock_);
  std::string key = unit->Key();
  auto it = active_.find(key);
  // Erased only if the entry still names this unit.
  if (it != active_.end() && it->second == unit) active_.erase(it);
  // Up to maxPooled_ units are reset and kept for reuse; any beyond that are deleted.
  if (free_.size() < maxPooled_) {
    unit->FullReset();
    free_[key] = unit;
  } else {
    delete unit;
  }
}

void TzpCommUnitAllocator::AbortAll() {
  TzpAutoLock guard(lock_);
  std::vector<TzpCommUnit*> units;
  // The pointers are copied first, and the closes run over that copy.
  for (auto& [k, u] : active_) units.push_back(u);
  for (TzpCommUnit* u : units) u->AbortiveClose();
}

void TzpCommUnitAllocator::DestroyAll() {
  // Each Release that reaches zero goes through ReleaseUnit, which erases the unit from active_.
  TzpAutoLock guard(lock_);
  while (!active_.empty()) active_.begin()->second->Release();
  // Free units hold no references and are deleted directly.
  for (auto& [k, u] : free_) delete u;
  free_.clear();
}

size_t TzpCommUnitAllocator::ActiveCount() {
  TzpAutoLock guard(lock_);
  return active_.size();
}

size_t TzpCommUnitAllocator::FreeCount() {
  TzpAutoLock guard(lock_);
  return free_.size();
}
