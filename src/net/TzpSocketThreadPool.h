#pragma once
// Fixed pools of I/O threads draining a completion port: one for each socket server, one for the
// UDP server. A thread count of 0 means twice the processors plus one.
#include <cstdint>
#include <string>
#include <vector>

#include "net/TzpIOCP.h"
#include "net/TzpSocket.h"
#include "net/TzpThread.h"

class TzpSocketServer;
class TzpNetPacket;

// What the UDP I/O threads need of their server.
class TzpUDPServerBase {
 public:
  virtual ~TzpUDPServerBase() = default;
  virtual void HandleOperation(TzpNetPacket* packet, uint32_t bytes, uint32_t error) = 0;
  virtual void OnConnectionError(TzpNetPacket* packet, uint32_t error) = 0;
};

uint32_t DefaultIoThreadCount();

class TzpSocketWorkerThread : public TzpThread {
 public:
  TzpSocketWorkerThread(TzpIOCP* port, TzpSocketServer* server) : port_(port), server_(server) {}
  ~TzpSocketWorkerThread() override { Wait(0xFFFFFFFFu); }

 protected:
  void Run() override;

 private:
  TzpIOCP* port_;
  TzpSocketServer* server_;
};

class TzpUDPWorkerThread : public TzpThread {
 public:
  TzpUDPWorkerThread(TzpIOCP* port, TzpUDPServerBase* server) : port_(port), server_(server) {}
  ~TzpUDPWorkerThread() override { Wait(0xFFFFFFFFu); }

 protected:
  void Run() override;

 private:
  TzpIOCP* port_;
  TzpUDPServerBase* server_;
};

// The pool family: a port, its threads, and the shutdown that stops them one by one.
template <class Server, class Worker>
class TzpIOThreadPool {
 public:
  TzpIOThreadPool(Server* server, uint32_t threadCount) : server_(server) {
    count_ = threadCount ? threadCount : DefaultIoThreadCount();
    for (uint32_t i = 0; i < count_; ++i) {
      workers_.push_back(new Worker(&port_, server_));
      workers_.back()->Start();
    }
  }
  ~TzpIOThreadPool() { Stop(); }
  TzpIOThreadPool(const TzpIOThreadPool&) = delete;
  TzpIOThreadPool& operator=(const TzpIOThreadPool&) = delete;

  TzpIOCP* GetPort() { return &port_; }
  uint32_t ThreadCount() const { return count_; }
  // Posts one stop item per thread, then one more per thread, waiting for each to end.
  void Stop() {
    if (workers_.empty()) return;
    for (size_t i = 0; i < workers_.size(); ++i) port_.PostStatus(0);
    for (Worker* w : workers_) {
      port_.PostStatus(0);
      w->Wait(0xFFFFFFFFu);
      delete w;
    }
    workers_.clear();
  }

 private:
  TzpIOCP port_;
  uint32_t count_;
  Server* server_;
  std::vector<Worker*> workers_;
};

using TzpSocketThreadPool = TzpIOThreadPool<TzpSocketServer, TzpSocketWorkerThread>;

// The UDP pool also keeps the socket library started for its lifetime.
class TzpUDPThreadPool : public TzpIOThreadPool<TzpUDPServerBase, TzpUDPWorkerThread> {
 public:
  using TzpIOThreadPool::TzpIOThreadPool;

 private:
  TzpUseSocket2 useSocket_;
};
