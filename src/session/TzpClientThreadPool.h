#pragma once
// The client's logic pool (5 to 10 workers) and its worker, the network event worker: it posts
// the first reads of a new connection, sends what every new connection needs, and routes
// received packets to the file panel (251..300) or to the client manager's window, in the order
// they arrived on their connection.
#include "net/TzpLogicThreadPool.h"
#include "ports/ZpConnectionKind.h"

class TzpNetEventSink;
class TzpUiPorts;

class TzpClientThreadPool : public TzpLogicThreadPool {
 public:
  static constexpr uint32_t kInitialThreads = 5, kMinThreads = 5, kMaxThreads = 10, kMaxDormant = 5;
  static constexpr uint32_t kMaintPeriodMs = 500, kDispatchTimeoutMs = 100,
                            kMaxThreadsDispatchTimeoutMs = 500;

  // Starts the dispatcher before returning. Workers report to `sink` and hand file commands to
  // the file handler registered in `ui`; both must outlive the pool.
  TzpClientThreadPool(TzpLockMgr* lockMgr, TzpNetEventSink& sink, TzpUiPorts& ui);
  ~TzpClientThreadPool() override;
  TzpPoolWorkerThread* CreateWorkerThread(TzpIOCP* workerPort, TzpEvent* dispatchComplete,
                                          TzpThreadPool* pool) override;

 private:
  TzpNetEventSink& sink_;
  TzpUiPorts& ui_;
};

class TzpClientBL : public TzpLogicWorkerThread {
 public:
  static constexpr int kReadsPerConnection = 3;
  static constexpr size_t kFileBacklogBytes = size_t(16) << 20;  // received file frames not yet written
  // The largest frame each connection takes; one growing past it (a peer that never ends its
  // frame, say) closes the connection. A file frame is at most a 4 MiB chunk or a list of offers;
  // the messaging port's largest are datasets and pictures.
  static constexpr size_t kMaxFileFrameBytes = size_t(8) << 20;
  static constexpr size_t kMaxMessagingFrameBytes = size_t(64) << 20;
  TzpClientBL(TzpIOCP* workerPort, TzpEvent* dispatchComplete, TzpThreadPool* pool, TzpNetEventSink& sink,
              TzpUiPorts& ui)
      : TzpLogicWorkerThread(workerPort, dispatchComplete, pool), sink_(sink), ui_(ui) {}

  void OnReadCompleted(TzpCommUnit* unit, TzpNetPacket* packet) override;
  void OnWriteCompleted(TzpCommUnit* unit, TzpNetPacket* packet) override;
  void OnConnectionEstablished(TzpCommUnit* unit) override;
  void OnConnectionClosed(TzpCommUnit* unit) override;
  // The server closed its side: it has gone away. The connection is closed too, so that it is
  // re-established instead of taking writes that never arrive.
  void OnClientClose(TzpCommUnit* unit) override;

 private:
  TzpNetEventSink& sink_;
  TzpUiPorts& ui_;
};
