/*
 * Wires one listening port together: the constructor builds the admission counter, a packet
 * allocator, a logic pool whose worker is a TzpPortWorker, and the socket server fed by that pool.
 * The engine calls the worker for each connection event; the worker admits or aborts new
 * connections, sets their starting limits and posts every event to the logic thread's sink,
 * holding shared references to the unit and packet until the posted task has run. Stop and the
 * destructor take the server down before the pool.
 */
#include "server/TzpPortListener.h"

#include "foundation/TzpRef.h"
#include "net/TzpCommUnit.h"
#include "net/TzpLogicThreadPool.h"
#include "net/TzpSocketServer.h"
#include "platform/ZpEvent.h"
#include "server/TzpConnectionAdmission.h"
#include "server/TzpConnectionSink.h"
#include "server/TzpServerLog.h"
#include "server/TzpServerLoop.h"

namespace {

// Every event of the port is posted to the logic thread; one worker keeps them in order.
class TzpPortWorker : public TzpLogicWorkerThread {
 public:
  TzpPortWorker(TzpIOCP* port, TzpEvent* ev, TzpThreadPool* pool, TzpServerLoop* loop,
                TzpConnectionSink* sink, const TzpPortListener::Options& options,
                TzpConnectionAdmission* admission)
      : TzpLogicWorkerThread(port, ev, pool),
        loop_(loop),
        sink_(sink),
        options_(options),
        admission_(admission) {}

  // Reads queued on each admitted connection right after it is accepted.
  static constexpr int kOutstandingReads = 3;

  void OnConnectionEstablished(TzpCommUnit* u) override {
    // A refused connection is closed at once and never reaches the sink; its later closed event is
    // filtered out by Release.
    if (!admission_->Admit(u, u->PeerAddress())) {
      u->AbortiveClose();
      return;
    }
    // A preLoginFrameBytes of 0 falls back to maxFrameBytes; e.g. 0 and 1048576 start the
    // connection at 1048576.
    u->SetMaxPendingBytes(options_.preLoginFrameBytes ? options_.preLoginFrameBytes : options_.maxFrameBytes);
    u->SetMaxQueuedWriteBytes(options_.preLoginOutputBytes);
    u->SetMaxBacklogBytes(options_.backlogBytes);
    for (int i = 0; i < kOutstandingReads; ++i) u->Read(nullptr, ZpIfClosed::kReturnFalse);
    TzpConnectionSink* sink = sink_;
    // Share adds a reference, so the unit stays alive until the sink has seen it on the logic
    // thread.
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
      // Runs whether or not the handler threw, so every received frame is reported as handled.
      unit->FrameHandled(packet->Size());
    });
  }

  void OnConnectionClosed(TzpCommUnit* u) override {
    if (!admission_->Release(u)) return;  // refused: the sink never saw it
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
  // Refers to the listener's own Options member, which is built before the pool and lives as long
  // as the listener.
  const TzpPortListener::Options& options_;
  TzpConnectionAdmission* admission_;
};

}  // namespace

class TzpPortListener::Pool : public TzpLogicThreadPool {
 public:
  static constexpr uint32_t kMaintPeriodMs = 500, kDispatchTimeoutMs = 100, kMaxDispatchTimeoutMs = 500;

  Pool(TzpLockMgr* locks, TzpServerLoop* loop, TzpConnectionSink* sink, const Options& options,
       TzpConnectionAdmission* admission)
      : TzpLogicThreadPool(locks, 1, 1, 1, 1, kMaintPeriodMs, kDispatchTimeoutMs, kMaxDispatchTimeoutMs),
        loop_(loop),
        sink_(sink),
        options_(options),
        admission_(admission) {
    // Started here, so the pool is running before the socket server, built after it, can hand it
    // events.
    Start();
  }
  // Waits without limit for the worker to end before the pool's members go away.
  ~Pool() override { WaitForShutdownToComplete(zp::kInfinite, ZpOnTimeout::kKeepWaiting); }

  TzpPoolWorkerThread* CreateWorkerThread(TzpIOCP* port, TzpEvent* ev, TzpThreadPool* pool) override {
    return new TzpPortWorker(port, ev, pool, loop_, sink_, options_, admission_);
  }

 private:
  TzpServerLoop* loop_;
  TzpConnectionSink* sink_;
  const Options& options_;
  TzpConnectionAdmission* admission_;
};

class TzpPortListener::Server : public TzpSocketServer {
 public:
  using TzpSocketServer::TzpSocketServer;
  // The engine's thread calls OnError: it must end before this override goes.
  ~Server() override { WaitForShutdownToComplete(); }
  // A connection closed for an oversized frame or a full output queue is worth a line; the
  // engine's other texts
  // (mostly closes racing each other) only with debug output on.
  void OnError(const std::string& text) override {
    // rfind at position 0 tests whether the engine's text starts with one of the two prefixes.
    if (text.rfind("TzpCommUnit::ReadCompleted()", 0) == 0 || text.rfind("TzpCommUnit::Write()", 0) == 0) {
      zpserver::Log("socket: " + text);
    } else {
      zpserver::Debug("socket: " + text);
    }
  }
};

TzpPortListener::TzpPortListener(TzpLockMgr* locks, TzpServerLoop* loop, TzpConnectionSink* sink,
                                 const Options& options)
    : options_(options),
      admission_(std::make_unique<TzpConnectionAdmission>(options.name, options.maxConnections,
                                                          options.maxPerAddress)),
      packets_(locks, kPooledPackets, options.receiveChunkBytes, 0),
      pool_(std::make_unique<Pool>(locks, loop, sink, options_, admission_.get())),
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
  // The server stops first; then the call waits without limit for the pool to finish shutting
  // down.
  server_->Stop();
  pool_->WaitForShutdownToComplete(zp::kInfinite, ZpOnTimeout::kKeepWaiting);
}

size_t TzpPortListener::ConnectionCount() const { return admission_->Count(); }
