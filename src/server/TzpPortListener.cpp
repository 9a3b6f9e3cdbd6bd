#include "server/TzpPortListener.h"

#include "foundation/TzpRef.h"
#include "net/TzpCommUnit.h"
#include "net/TzpLogicThreadPool.h"
#include "net/TzpSocketServer.h"
#include "platform/ZpEvent.h"
#include "server/TzpConnectionSink.h"
#include "server/TzpServerLog.h"
#include "server/TzpServerLoop.h"

namespace {

// Every event of the port is posted to the logic thread; one worker keeps them in order.
class TzpPortWorker : public TzpLogicWorkerThread {
 public:
  TzpPortWorker(TzpIOCP* port, TzpEvent* ev, TzpThreadPool* pool, TzpServerLoop* loop,
                TzpConnectionSink* sink, size_t maxFrame)
      : TzpLogicWorkerThread(port, ev, pool), loop_(loop), sink_(sink), maxFrame_(maxFrame) {}

  static constexpr int kOutstandingReads = 3;

  void OnConnectionEstablished(TzpCommUnit* u) override {
    u->SetMaxPendingBytes(maxFrame_);
    for (int i = 0; i < kOutstandingReads; ++i) u->Read(nullptr, ZpIfClosed::kReturnFalse);
    TzpConnectionSink* sink = sink_;
    loop_->Post([sink, unit = TzpRef<TzpCommUnit>::Share(u)]() mutable { sink->OnOpened(std::move(unit)); });
  }

  void OnReadCompleted(TzpCommUnit* u, TzpNetPacket* p) override {
    TzpConnectionSink* sink = sink_;
    loop_->Post([sink, unit = TzpRef<TzpCommUnit>::Share(u), packet = TzpRef<TzpNetPacket>::Share(p)] {
      try {
        sink->OnPacket(unit.get(), *packet);
      } catch (const std::exception& e) {
        zpserver::Log(std::string("packet handler failed: ") + e.what());
      }
    });
  }

  void OnConnectionClosed(TzpCommUnit* u) override {
    TzpConnectionSink* sink = sink_;
    loop_->Post([sink, unit = TzpRef<TzpCommUnit>::Share(u)] { sink->OnClosed(unit.get()); });
  }

  void OnWriteCompleted(TzpCommUnit* u, TzpNetPacket* p) override {
    TzpConnectionSink* sink = sink_;
    loop_->Post([sink, unit = TzpRef<TzpCommUnit>::Share(u), packet = TzpRef<TzpNetPacket>::Share(p)] {
      sink->OnWritten(unit.get(), *packet);
    });
  }

  // The peer has finished sending: nothing more can come, so the connection is closed.
  void OnClientClose(TzpCommUnit* u) override { u->InternalClose(); }

 private:
  TzpServerLoop* loop_;
  TzpConnectionSink* sink_;
  size_t maxFrame_;
};

}  // namespace

class TzpPortListener::Pool : public TzpLogicThreadPool {
 public:
  static constexpr uint32_t kMaintPeriodMs = 500, kDispatchTimeoutMs = 100, kMaxDispatchTimeoutMs = 500;

  Pool(TzpLockMgr* locks, TzpServerLoop* loop, TzpConnectionSink* sink, size_t maxFrame)
      : TzpLogicThreadPool(locks, 1, 1, 1, 1, kMaintPeriodMs, kDispatchTimeoutMs, kMaxDispatchTimeoutMs),
        loop_(loop),
        sink_(sink),
        maxFrame_(maxFrame) {
    Start();
  }
  ~Pool() override { WaitForShutdownToComplete(zp::kInfinite, ZpOnTimeout::kKeepWaiting); }

  TzpPoolWorkerThread* CreateWorkerThread(TzpIOCP* port, TzpEvent* ev, TzpThreadPool* pool) override {
    return new TzpPortWorker(port, ev, pool, loop_, sink_, maxFrame_);
  }

 private:
  TzpServerLoop* loop_;
  TzpConnectionSink* sink_;
  size_t maxFrame_;
};

class TzpPortListener::Server : public TzpSocketServer {
 public:
  using TzpSocketServer::TzpSocketServer;
  // The engine's thread calls OnError: it must end before this override goes.
  ~Server() override { WaitForShutdownToComplete(); }
  // A connection closed for an oversized frame is worth a line; the engine's other texts
  // (mostly closes racing each other) only with debug output on.
  void OnError(const std::string& text) override {
    if (text.rfind("TzpCommUnit::ReadCompleted()", 0) == 0) {
      zpserver::Log("socket: " + text);
    } else {
      zpserver::Debug("socket: " + text);
    }
  }
};

TzpPortListener::TzpPortListener(TzpLockMgr* locks, TzpServerLoop* loop, TzpConnectionSink* sink,
                                 size_t maxFrameBytes)
    : TzpPortListener(locks, loop, sink, Options{maxFrameBytes}) {}

TzpPortListener::TzpPortListener(TzpLockMgr* locks, TzpServerLoop* loop, TzpConnectionSink* sink,
                                 const Options& options)
    : options_(options),
      packets_(locks, kPooledPackets, options.receiveChunkBytes, 0),
      pool_(std::make_unique<Pool>(locks, loop, sink, options.maxFrameBytes)),
      server_(std::make_unique<Server>(locks, pool_.get(), kPooledUnits, &packets_)) {}

TzpPortListener::~TzpPortListener() {
  server_.reset();  // may still report closed connections to the pool
  pool_.reset();
}

uint16_t TzpPortListener::Listen(const std::string& address, uint16_t port) {
  server_->Listen(address, port, options_.notifyWrites, 0);
  return server_->ListenPort();
}

void TzpPortListener::Stop() {
  server_->Stop();
  pool_->WaitForShutdownToComplete(zp::kInfinite, ZpOnTimeout::kKeepWaiting);
}
