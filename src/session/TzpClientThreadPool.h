#pragma once
// The client's logic pool (5 to 10 workers) and its worker, the network event worker: it posts
// the first reads of a new connection, sends what every new connection needs, and routes
// received packets to the file panel (251..300) or to the client manager's window, in the order
// they arrived on their connection.
#include "net/TzpLogicThreadPool.h"

class TzpClientThreadPool : public TzpLogicThreadPool {
 public:
  static constexpr uint32_t kInitialThreads = 5, kMinThreads = 5, kMaxThreads = 10, kMaxDormant = 5;
  static constexpr uint32_t kMaintPeriodMs = 500, kDispatchTimeoutMs = 100, kMaxThreadsDispatchTimeoutMs = 500;

  // Starts the dispatcher before returning.
  explicit TzpClientThreadPool(TzpLockMgr* lockMgr);
  ~TzpClientThreadPool() override;
  TzpPoolWorkerThread* CreateWorkerThread(TzpIOCP* workerPort, TzpEvent* dispatchComplete,
                                          TzpThreadPool* pool) override;
};

// Connection kinds, set by whoever connects.
enum TzpConnectionKind : uint32_t { kKindMessaging = 1, kKindFile = 2 };

class TzpClientBL : public TzpLogicWorkerThread {
 public:
  static constexpr int kReadsPerConnection = 3;
  static constexpr size_t kFileBacklogBytes = size_t(16) << 20;  // received file frames not yet written
  using TzpLogicWorkerThread::TzpLogicWorkerThread;

  void OnReadCompleted(TzpCommUnit* unit, TzpNetPacket* packet) override;
  void OnWriteCompleted(TzpCommUnit* unit, TzpNetPacket* packet) override;
  void OnConnectionEstablished(TzpCommUnit* unit) override;
  void OnConnectionClosed(TzpCommUnit* unit) override;
  // The server closed its side: it has gone away. The connection is closed too, so that it is
  // re-established instead of taking writes that never arrive.
  void OnClientClose(TzpCommUnit* unit) override;
};
