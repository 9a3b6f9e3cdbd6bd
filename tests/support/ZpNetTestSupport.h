#pragma once
// A logic pool that records every event it carries, and a socket server that records its error
// texts, for tests of the engine over real loopback sockets (driven by ZpRawClient).
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "ZpRawClient.h"
#include "net/TzpCommUnit.h"
#include "net/TzpLogicThreadPool.h"
#include "net/TzpSocketServer.h"

struct RecordedEvent {
  uint32_t type;
  TzpCommUnit* unit;
  uint32_t command;
  std::string text;
  size_t size;
  int32_t sequence = 0;  // delivery number of a received frame on its unit
  std::string payload;   // a received frame's bytes after its header, without the end marker
};

class EventRecorder {
 public:
  void Add(RecordedEvent e) {
    std::lock_guard<std::mutex> lk(m_);
    events_.push_back(std::move(e));
    cv_.notify_all();
  }
  // Waits (generously) until the predicate over the events holds.
  bool WaitFor(const std::function<bool(const std::vector<RecordedEvent>&)>& pred, int ms = 20000) {
    std::unique_lock<std::mutex> lk(m_);
    return cv_.wait_for(lk, std::chrono::milliseconds(ms), [&] { return pred(events_); });
  }
  void Clear() {
    std::lock_guard<std::mutex> lk(m_);
    events_.clear();
  }
  // While held, workers wait before recording a received frame (a slow consumer).
  void HoldReads(bool on) {
    std::lock_guard<std::mutex> lk(m_);
    held_ = on;
    cv_.notify_all();
  }
  void WaitWhileHeld() {
    std::unique_lock<std::mutex> lk(m_);
    cv_.wait(lk, [&] { return !held_; });
  }
  std::vector<RecordedEvent> Snapshot() {
    std::lock_guard<std::mutex> lk(m_);
    return events_;
  }
  size_t Count(uint32_t type) {
    std::lock_guard<std::mutex> lk(m_);
    size_t n = 0;
    for (auto& e : events_) n += e.type == type;
    return n;
  }
  bool WaitCount(uint32_t type, size_t n, int ms = 20000) {
    return WaitFor(
        [&](const std::vector<RecordedEvent>& ev) {
          size_t c = 0;
          for (auto& e : ev) c += e.type == type;
          return c >= n;
        },
        ms);
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<RecordedEvent> events_;
  bool held_ = false;
};

// Records events; posts three reads on every established connection, as the client does.
class RecordingWorker : public TzpLogicWorkerThread {
 public:
  RecordingWorker(TzpIOCP* port, TzpEvent* ev, TzpThreadPool* pool, EventRecorder* rec)
      : TzpLogicWorkerThread(port, ev, pool), rec_(rec) {}
  void OnConnectionEstablished(TzpCommUnit* u) override {
    for (int i = 0; i < 3; ++i) u->Read(nullptr, ZpIfClosed::kReturnFalse);
    rec_->Add({kLogicConnectionEstablished, u, 0, {}, 0, 0, {}});
  }
  void OnConnectionClosed(TzpCommUnit* u) override {
    rec_->Add({kLogicConnectionClosed, u, 0, {}, 0, 0, {}});
  }
  void OnClientClose(TzpCommUnit* u) override { rec_->Add({kLogicClientClose, u, 0, {}, 0, 0, {}}); }
  void OnReadCompleted(TzpCommUnit* u, TzpNetPacket* p) override {
    rec_->WaitWhileHeld();
    size_t size = p->Size() - p->Position();
    std::string payload(reinterpret_cast<const char*>(p->Memory()) + p->Position(),
                        size >= kEndMarkerLen ? size - kEndMarkerLen : 0);
    std::string text = p->ReadText();
    rec_->Add({kLogicReadCompleted, u, p->Command(), text, size, p->Sequence(), payload});
  }
  void OnWriteCompleted(TzpCommUnit* u, TzpNetPacket* p) override {
    rec_->Add({kLogicWriteCompleted, u, p->Command(), {}, p->Size(), 0, {}});
  }

 private:
  EventRecorder* rec_;
};

class RecordingPool : public TzpLogicThreadPool {
 public:
  RecordingPool(TzpLockMgr* locks, EventRecorder* rec)
      : TzpLogicThreadPool(locks, 2, 2, 4, 2, 500, 100, 500), rec_(rec) {
    Start();
  }
  // Stops the dispatcher while this class's CreateWorkerThread can still be called.
  ~RecordingPool() override { WaitForShutdownToComplete(zp::kInfinite, ZpOnTimeout::kKeepWaiting); }
  TzpPoolWorkerThread* CreateWorkerThread(TzpIOCP* port, TzpEvent* ev, TzpThreadPool* pool) override {
    return new RecordingWorker(port, ev, pool, rec_);
  }

 private:
  EventRecorder* rec_;
};

class RecordingServer : public TzpSocketServer {
 public:
  using TzpSocketServer::TzpSocketServer;
  // The thread calls our overrides: stop it before this part of the object goes.
  ~RecordingServer() override { WaitForShutdownToComplete(); }
  void OnError(const std::string& text) override {
    std::lock_guard<std::mutex> lk(m_);
    errors_.push_back(text);
  }
  size_t ErrorCount() {
    std::lock_guard<std::mutex> lk(m_);
    return errors_.size();
  }
  std::vector<std::string> Errors() {
    std::lock_guard<std::mutex> lk(m_);
    return errors_;
  }

 private:
  std::mutex m_;
  std::vector<std::string> errors_;
};
