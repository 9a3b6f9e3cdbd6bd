#include "net/TzpLogicThreadPool.h"

#include "foundation/TzpNetPacket.h"
#include "net/TzpCommUnit.h"
#include "platform/ZpEvent.h"

TzpLogicThreadPool::~TzpLogicThreadPool() {
  if (Started()) WaitForShutdownToComplete(zp::kInfinite, ZpOnTimeout::kKeepWaiting);
}

TzpPoolWorkerThread* TzpLogicThreadPool::CreateWorkerThread(TzpIOCP* workerPort, TzpEvent* dispatchComplete,
                                                            TzpThreadPool* pool) {
  return new TzpLogicWorkerThread(workerPort, dispatchComplete, pool);
}

void TzpLogicThreadPool::DispatchUnit(TzpCommUnit* unit, TzpNetPacket* packet, uint32_t eventType) {
  if (unit) unit->AddRef();
  if (packet) packet->AddRef();
  try {
    Dispatch(reinterpret_cast<uintptr_t>(unit), eventType, packet);
  } catch (...) {
    // Nothing was queued: give the references back.
    if (unit) unit->Release();
    if (packet) packet->Release();
    throw;
  }
}

void TzpLogicThreadPool::DispatchKey(uintptr_t key, TzpNetPacket* packet, uint32_t eventType) {
  if (packet) packet->AddRef();
  try {
    Dispatch(key, eventType, packet);
  } catch (...) {
    if (packet) packet->Release();
    throw;
  }
}

void TzpLogicWorkerThread::Process(uintptr_t key, uint32_t eventType, void* overlapped) {
  auto* unit = reinterpret_cast<TzpCommUnit*>(key);
  auto* packet = static_cast<TzpNetPacket*>(overlapped);
  try {
    switch (eventType & 0xFF) {
      case kLogicConnectionEstablished: OnConnectionEstablished(unit); break;
      case kLogicConnectionClosed: OnConnectionClosed(unit); break;
      case kLogicClientClose: OnClientClose(unit); break;
      case kLogicReadCompleted: {
        const size_t bytes = packet ? packet->Size() : 0;
        struct Handled {
          TzpCommUnit* u;
          size_t n;
          ~Handled() {
            if (u) u->FrameHandled(n);
          }
        } handled{unit, bytes};
        OnReadCompleted(unit, packet);
        break;
      }
      case kLogicWriteCompleted: OnWriteCompleted(unit, packet); break;
      default: break;
    }
  } catch (const std::exception&) {
  }
  if (unit) unit->Release();
  if (packet) packet->Release();
}
