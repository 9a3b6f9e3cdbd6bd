/*
 * Carries unit events to logic workers. DispatchUnit takes a reference on the unit and packet and
 * queues them with the unit as key. The worker adopts those references, so they drop whatever the
 * handler does.
 */
#include "net/TzpLogicThreadPool.h"

#include "foundation/TzpNetPacket.h"
#include "net/TzpCommUnit.h"
#include "platform/ZpEvent.h"

TzpLogicThreadPool::~TzpLogicThreadPool() {
  // A started pool blocks here until its shutdown completes, waiting on past any time-out.
  if (Started()) WaitForShutdownToComplete(zp::kInfinite, ZpOnTimeout::kKeepWaiting);
}

TzpPoolWorkerThread* TzpLogicThreadPool::CreateWorkerThread(TzpIOCP* workerPort, TzpEvent* dispatchComplete,
                                                            TzpThreadPool* pool) {
  return new TzpLogicWorkerThread(workerPort, dispatchComplete, pool);
}

void TzpLogicThreadPool::DispatchUnit(TzpCommUnit* unit, TzpNetPacket* packet, uint32_t eventType) {
  auto u = TzpRef<TzpCommUnit>::Share(unit);
  auto p = TzpRef<TzpNetPacket>::Share(packet);
  // If Dispatch raises, the local references release the unit and packet again.
  Dispatch(reinterpret_cast<uintptr_t>(unit), eventType, packet);
  // Queued: the worker releases both (nothing was queued when Dispatch raised).
  (void)u.Detach();
  (void)p.Detach();
}

void TzpLogicThreadPool::DispatchKey(uintptr_t key, TzpNetPacket* packet, uint32_t eventType) {
  auto p = TzpRef<TzpNetPacket>::Share(packet);
  Dispatch(key, eventType, packet);
  (void)p.Detach();
}

void TzpLogicWorkerThread::Process(uintptr_t key, uint32_t eventType, void* overlapped) {
  // The dispatch's references, given back whatever the handler does.
  const auto unitRef = TzpRef<TzpCommUnit>::Adopt(reinterpret_cast<TzpCommUnit*>(key));
  const auto packetRef = TzpRef<TzpNetPacket>::Adopt(static_cast<TzpNetPacket*>(overlapped));
  TzpCommUnit* unit = unitRef.get();
  TzpNetPacket* packet = packetRef.get();
  // Handler exceptions derived from std::exception are swallowed so the worker keeps running.
  try {
    // Only the low byte selects the event.
    switch (eventType & 0xFF) {
      case kLogicConnectionEstablished:
        OnConnectionEstablished(unit);
        break;
      case kLogicConnectionClosed:
        OnConnectionClosed(unit);
        break;
      case kLogicClientClose:
        OnClientClose(unit);
        break;
      case kLogicReadCompleted: {
        const size_t bytes = packet ? packet->Size() : 0;
        // The destructor reports the frame as handled even when the handler throws, so the unit's
        // backlog always shrinks and held reads can resume.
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
      case kLogicWriteCompleted:
        OnWriteCompleted(unit, packet);
        break;
      default:
        break;
    }
  } catch (const std::exception&) {
  }
}
