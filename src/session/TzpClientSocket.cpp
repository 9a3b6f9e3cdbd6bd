#include "session/TzpClientSocket.h"

#include "foundation/TzpException.h"
#include "session/TzpClientMgr.h"
#include "session/ZpClientGlobals.h"

TzpClientSocket::TzpClientSocket(TzpLockMgr* lockMgr, TzpLogicThreadPool* pool, TzpNetPacketAllocator* packets,
                                 uint32_t heartbeatIdleMs)
    : TzpSocketServer(lockMgr, pool, kMaxPooledUnits, packets),
      lock_(lockMgr->GetLock(this)),
      heartbeat_(packets->Get(false)),
      heartbeatIdleMs_(heartbeatIdleMs) {
  heartbeat_->SetCommand(kHeartbeatCommand);
  heartbeat_->BeginWrite(1);
}

TzpClientSocket::~TzpClientSocket() {
  WaitForShutdownToComplete();
  heartbeat_->Release();
  TzpAutoLock guard(lock_);
  for (TzpNetPacket* p : queue_) p->Release();
  queue_.clear();
}

void TzpClientSocket::Send(TzpNetPacket* packet, bool addRef) {
  TzpAutoLock guard(lock_);
  if (addRef) packet->AddRef();
  queue_.push_back(packet);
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

void TzpClientSocket::OnError(const std::string& text) {
  if (gClientMgr) gClientMgr->PostLog(text);
}

void TzpClientSocket::Run() {
  bool retrySend = false;
  try {
    while (!ShutdownEvent().IsSet()) {
      int r;
      if (retrySend) {
        // Nothing could be written last time: give the connection a moment before trying again.
        r = zp::ZpEvent::WaitForAny({ShutdownEvent().GetHandle(), ConnectEvent().GetHandle()}, kSendRetryMs);
        if (r == zp::kWaitTimeout) r = 2;
      } else {
        r = zp::ZpEvent::WaitForAny(
            {ShutdownEvent().GetHandle(), ConnectEvent().GetHandle(), sendEvent_.GetHandle()}, heartbeatIdleMs_);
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
  TzpNetPacket* p = queue_.front();
  // A packet somebody else still holds (the heartbeat, one queued twice) may be in flight
  // already: write a copy, as one packet carries the state of one write at a time.
  TzpNetPacket* out = p->RefCount() > 1 ? p->CloneFinished() : p;
  bool written = unit->Write(out, false, true);
  if (out != p) out->Release();
  if (!written) return false;
  queue_.pop_front();
  p->Release();
  return true;
}

void TzpClientSocket::HeartbeatStep() {
  if (connected_.load()) Send(heartbeat_, true);
}
