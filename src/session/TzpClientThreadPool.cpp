#include "session/TzpClientThreadPool.h"

#include "foundation/TzpNetPacket.h"
#include "net/TzpCommUnit.h"
#include "ports/TzpNetEventSink.h"
#include "ports/TzpUiPorts.h"
#include "protocol/ZpCommand.h"

TzpClientThreadPool::TzpClientThreadPool(TzpLockMgr* lockMgr, TzpNetEventSink& sink, TzpUiPorts& ui)
    : TzpLogicThreadPool(lockMgr, kInitialThreads, kMinThreads, kMaxThreads, kMaxDormant, kMaintPeriodMs,
                         kDispatchTimeoutMs, kMaxThreadsDispatchTimeoutMs),
      sink_(sink),
      ui_(ui) {
  Start();
}

TzpClientThreadPool::~TzpClientThreadPool() {
  WaitForShutdownToComplete(zp::kInfinite, ZpOnTimeout::kKeepWaiting);
}

TzpPoolWorkerThread* TzpClientThreadPool::CreateWorkerThread(TzpIOCP* workerPort, TzpEvent* dispatchComplete,
                                                             TzpThreadPool* pool) {
  return new TzpClientBL(workerPort, dispatchComplete, pool, sink_, ui_);
}

void TzpClientBL::OnReadCompleted(TzpCommUnit* unit, TzpNetPacket* packet) {
  // Hand packets on in the order they arrived, whichever worker got them.
  struct Turn {
    TzpCommUnit* u;
    int32_t seq;
    ~Turn() { u->EndDeliveryTurn(seq); }
  } turn{unit, packet->Sequence()};
  unit->WaitDeliveryTurn(packet->Sequence());
  if (IsFileCommand(packet->Command())) {
    ui_.FilePacket(unit, packet);
    return;
  }
  sink_.PostPacket(unit, packet);
}

void TzpClientBL::OnWriteCompleted(TzpCommUnit* unit, TzpNetPacket* packet) {
  if (unit->UserTag() == kKindFile) sink_.FileWriteCompleted(unit, packet);
}

void TzpClientBL::OnConnectionEstablished(TzpCommUnit* unit) {
  // Chunks arrive faster than a disk may take them: only a few wait in memory.
  if (unit->UserTag() == kKindFile) unit->SetMaxBacklogBytes(kFileBacklogBytes);
  unit->SetMaxPendingBytes(unit->UserTag() == kKindFile ? kMaxFileFrameBytes : kMaxMessagingFrameBytes);
  for (int i = 0; i < kReadsPerConnection; ++i) unit->Read(nullptr, ZpIfClosed::kReturnFalse);
  if (unit->UserTag() == kKindMessaging) {
    // The connect-time requests depend on the session state: the UI thread, which owns it, sends
    // them and then marks the connection connected.
    sink_.PostEstablished(unit);
  } else if (unit->UserTag() == kKindFile) {
    sink_.FileConnected(unit);
  }
}

void TzpClientBL::OnClientClose(TzpCommUnit* unit) { unit->AbortiveClose(); }

void TzpClientBL::OnConnectionClosed(TzpCommUnit* unit) { sink_.PostClosed(unit); }
