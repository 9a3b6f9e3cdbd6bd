/*
 * Drives the server connection's own thread: any thread appends packets to a locked queue and
 * signals sendEvent_, and Run wakes on shutdown, a connect request, that event or the idle
 * time-out, doing one step per wake (a connect pass, one packet written, or a heartbeat queued).
 * The queue is written only while a current unit exists and connected_ is set.
 */
#include "session/TzpClientSocket.h"

#include "foundation/TzpException.h"
#include "ports/TzpNetEventSink.h"
#include "protocol/ZpCommand.h"

TzpClientSocket::TzpClientSocket(TzpLockMgr* lockMgr, TzpLogicThreadPool* pool,
                                 TzpNetPacketAllocator* packets, TzpNetEventSink& sink,
                                 uint32_t heartbeatIdleMs)
    : TzpSocketServer(lockMgr, pool, kMaxPooledUnits, packets),
      lock_(lockMgr->GetLock(this)),
      sink_(sink),
      heartbeat_(TzpRef<TzpNetPacket>::Adopt(packets->Get(false))),
      heartbeatIdleMs_(heartbeatIdleMs) {
  // One heartbeat packet is built here and queued again at each idle period.
  heartbeat_->SetCommand(Code(ZpCommand::cmdHeartbeat));
  heartbeat_->BeginWrite(1);
}

TzpClientSocket::~TzpClientSocket() {
  // The thread must stop before the queue is cleared, as Run reads it under the same lock.
  WaitForShutdownToComplete();
  TzpAutoLock guard(lock_);
  queue_.clear();
}

void TzpClientSocket::Send(TzpRef<TzpNetPacket> packet) {
  TzpAutoLock guard(lock_);
  queue_.push_back(std::move(packet));
  // The event is manual-reset and stays set until SendStep finds the queue empty, so only the
  // first packet into an empty queue needs to set it.
  if (queue_.size() == 1) sendEvent_.Set();
}

void TzpClientSocket::SetConnected(bool on) {
  connected_.store(on);
  TzpAutoLock guard(lock_);
  if (on && !queue_.empty()) sendEvent_.Set();
}

size_t TzpClientSocket::QueuedCount() {
  TzpAutoLock guard(lock_);
  return queue_.size();
}

void TzpClientSocket::OnError(const std::string& text) { sink_.PostLog(text); }

void TzpClientSocket::Run() {
  bool retrySend = false;
  try {
    while (!ShutdownEvent().IsSet()) {
      int r;
      if (retrySend) {
        // Nothing could be written last time: give the connection a moment before trying again.
        r = zp::ZpEvent::WaitForAny({ShutdownEvent().GetHandle(), ConnectEvent().GetHandle()}, kSendRetryMs);
        // A time-out while retrying becomes a send pass, not a heartbeat.
        if (r == zp::kWaitTimeout) r = 2;
      } else {
        r = zp::ZpEvent::WaitForAny(
            {ShutdownEvent().GetHandle(), ConnectEvent().GetHandle(), sendEvent_.GetHandle()},
            heartbeatIdleMs_);
      }
      retrySend = false;
      if (r == 0) break;
      if (r == 1) {
        OnClientExecute();
      } else if (r == 2) {
        retrySend = !SendStep();
      } else {
        HeartbeatStep();
      }
    }
  } catch (const TzpException& e) {
    OnError("TzpClientSocket::Execute() - Exception: " + e.Message() + " - " + std::to_string(e.ErrorCode()));
  } catch (...) {
    OnError("TzpClientSocket::Execute() - Unexpected exception");
  }
}

bool TzpClientSocket::SendStep() {
  TzpAutoLock guard(lock_);
  if (queue_.empty()) {
    sendEvent_.Reset();
    return true;
  }
  TzpCommUnit* unit = GetCurrentUnit();
  if (!unit || !connected_.load()) return false;
  const TzpRef<TzpNetPacket>& p = queue_.front();
  // A packet somebody else still holds (the heartbeat, one queued twice) may be in flight
  // already: write a copy, as one packet carries the state of one write at a time.
  TzpRef<TzpNetPacket> out = p->RefCount() > 1 ? TzpRef<TzpNetPacket>::Adopt(p->CloneFinished()) : p;
  if (!unit->Write(out.get(), ZpIfClosed::kReturnFalse, ZpSplit::kPieces)) return false;
  queue_.pop_front();
  return true;
}

void TzpClientSocket::HeartbeatStep() {
  idlePeriods_.fetch_add(1);
  if (connected_.load()) Send(heartbeat_);
}
