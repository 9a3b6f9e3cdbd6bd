#pragma once
// The logic pool: carries connection events and received packets of communication units to
// handler threads. The event type travels in the byte-count slot; the unit is the key.
#include "net/TzpThreadPool.h"

class TzpCommUnit;
class TzpNetPacket;

enum TzpLogicEvent : uint32_t {
  kLogicConnectionEstablished = 0,
  kLogicConnectionClosed = 1,
  kLogicClientClose = 2,
  kLogicReadCompleted = 3,
  kLogicWriteCompleted = 4,
};

class TzpLogicThreadPool : public TzpThreadPool {
 public:
  using TzpThreadPool::TzpThreadPool;
  // Subclasses that start the dispatcher must shut it down in their own destructor.
  ~TzpLogicThreadPool() override;

  TzpPoolWorkerThread* CreateWorkerThread(TzpIOCP* workerPort, TzpEvent* dispatchComplete,
                                          TzpThreadPool* pool) override;
  // One reference on the unit and the packet each, released by the worker after handling.
  virtual void DispatchUnit(TzpCommUnit* unit, TzpNetPacket* packet, uint32_t eventType);
  virtual void DispatchKey(uintptr_t key, TzpNetPacket* packet, uint32_t eventType);

  void NotifyConnectionEstablished(TzpCommUnit* u) { DispatchUnit(u, nullptr, kLogicConnectionEstablished); }
  void NotifyConnectionClosed(TzpCommUnit* u) { DispatchUnit(u, nullptr, kLogicConnectionClosed); }
  void NotifyClientClose(TzpCommUnit* u) { DispatchUnit(u, nullptr, kLogicClientClose); }
  void NotifyReadCompleted(TzpCommUnit* u, TzpNetPacket* p) { DispatchUnit(u, p, kLogicReadCompleted); }
  void NotifyWriteCompleted(TzpCommUnit* u, TzpNetPacket* p) { DispatchUnit(u, p, kLogicWriteCompleted); }
};

// Calls the handler of each event; subclasses override the handlers. Handler errors are ignored
// and the references the dispatch took are always released.
class TzpLogicWorkerThread : public TzpPoolWorkerThread {
 public:
  using TzpPoolWorkerThread::TzpPoolWorkerThread;
  void Process(uintptr_t key, uint32_t eventType, void* packet) override;

  virtual void OnReadCompleted(TzpCommUnit*, TzpNetPacket*) {}
  virtual void OnWriteCompleted(TzpCommUnit*, TzpNetPacket*) {}
  virtual void OnConnectionEstablished(TzpCommUnit*) {}
  virtual void OnConnectionClosed(TzpCommUnit*) {}
  virtual void OnClientClose(TzpCommUnit*) {}
};
