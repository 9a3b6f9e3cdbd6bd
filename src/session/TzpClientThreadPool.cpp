#include "session/TzpClientThreadPool.h"

#include "foundation/TzpNetPacket.h"
#include "net/TzpCommUnit.h"
#include "session/TzpClientMgr.h"
#include "session/TzpClientUi.h"
#include "ports/TzpFileConnection.h"
#include "session/ZpClientGlobals.h"

TzpClientThreadPool::TzpClientThreadPool(TzpLockMgr* lockMgr)
    : TzpLogicThreadPool(lockMgr, kInitialThreads, kMinThreads, kMaxThreads, kMaxDormant, kMaintPeriodMs,
                         kDispatchTimeoutMs, kMaxThreadsDispatchTimeoutMs) {
  Start();
}

TzpClientThreadPool::~TzpClientThreadPool() { WaitForShutdownToComplete(zp::kInfinite, false); }

TzpPoolWorkerThread* TzpClientThreadPool::CreateWorkerThread(TzpIOCP* workerPort, TzpEvent* dispatchComplete,
                                                             TzpThreadPool* pool) {
  return new TzpClientBL(workerPort, dispatchComplete, pool);
}

void TzpClientBL::OnReadCompleted(TzpCommUnit* unit, TzpNetPacket* packet) {
  // Hand packets on in the order they arrived, whichever worker got them.
  struct Turn {
    TzpCommUnit* u;
    int32_t seq;
    ~Turn() { u->EndDeliveryTurn(seq); }
  } turn{unit, packet->Sequence()};
  unit->WaitDeliveryTurn(packet->Sequence());
  uint32_t cmd = packet->Command();
  if (cmd > 250 && cmd <= 300) {
    FilePanelPacket(unit, packet);
    return;
  }
  if (gClientMgr) gClientMgr->PostPacket(unit, packet);
}

void TzpClientBL::OnWriteCompleted(TzpCommUnit* unit, TzpNetPacket* packet) {
  if (unit->UserTag() == kKindFile && gFileConnection) gFileConnection->OnPacketSent(unit, packet);
}

void TzpClientBL::OnConnectionEstablished(TzpCommUnit* unit) {
  // Chunks arrive faster than a disk may take them: only a few wait in memory.
  if (unit->UserTag() == kKindFile) unit->SetMaxBacklogBytes(kFileBacklogBytes);
  for (int i = 0; i < kReadsPerConnection; ++i) unit->Read(nullptr, false);
  if (unit->UserTag() == kKindMessaging) {
    // The connect-time requests depend on the session state: the UI thread, which owns it, sends
    // them and then marks the connection connected.
    if (gClientMgr) gClientMgr->PostEstablished(unit);
  } else if (unit->UserTag() == kKindFile && gFileConnection) {
    gFileConnection->OnConnected(unit);
  }
}

void TzpClientBL::OnClientClose(TzpCommUnit* unit) { unit->AbortiveClose(); }

void TzpClientBL::OnConnectionClosed(TzpCommUnit* unit) {
  if (gClientMgr) gClientMgr->PostClosed(unit);
}
