#pragma once
// Shared pieces of the engine benchmarks: logic pools that echo or count packets, the resident
// memory of the process, and plain blocking loopback sockets for the baselines.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>

#include "foundation/TzpNetPacket.h"
#include "foundation/TzpNetPacketAllocator.h"
#include "net/TzpCommUnit.h"
#include "net/TzpLogicThreadPool.h"
#include "net/TzpSocketServer.h"

namespace zpbench {

// The client's logic pool settings: 5 to 10 workers, 5 idle kept, 500 ms maintenance,
// 100 ms dispatch time-out (+500 ms at the maximum).
constexpr uint32_t kPoolInitial = 5, kPoolMin = 5, kPoolMax = 10, kPoolDormant = 5;
constexpr uint32_t kPoolMaintMs = 500, kPoolDispatchMs = 100, kPoolMaxDispatchMs = 500;
// Reads kept outstanding on every connection, as the client's logic worker posts them.
constexpr int kReadsPerUnit = 3;
constexpr uint32_t kEchoCommand = 9001;
// Bytes a frame adds around its payload: start marker and header, end marker.
constexpr size_t kFrameOverhead = kPacketHeaderLen + kEndMarkerLen;

using Clock = std::chrono::steady_clock;

inline double Seconds(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

// A figure of /proc/self/status in KiB: "VmRSS" (resident) or "VmSize" (address space).
inline long StatusKiB(const std::string& key) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(key + ":", 0) == 0) return std::stol(line.substr(key.size() + 1));
  return -1;
}

// Lifts the soft limit of open files to `want` (or the hard limit); returns the soft limit now.
inline rlim_t RaiseOpenFiles(rlim_t want) {
  rlimit r{};
  getrlimit(RLIMIT_NOFILE, &r);
  if (r.rlim_cur < want) {
    r.rlim_cur = std::min(want, r.rlim_max);
    setrlimit(RLIMIT_NOFILE, &r);
    getrlimit(RLIMIT_NOFILE, &r);
  }
  return r.rlim_cur;
}

// The frame start of a delivered packet: its position is just past the header.
inline size_t FrameStart(TzpNetPacket* p) { return p->Position() - kPacketHeaderLen; }

// A logic pool with the client's settings whose workers come from a factory; started at once.
class BenchPool : public TzpLogicThreadPool {
 public:
  using Factory = std::function<TzpPoolWorkerThread*(TzpIOCP*, TzpEvent*, TzpThreadPool*)>;
  BenchPool(TzpLockMgr* locks, Factory make)
      : TzpLogicThreadPool(locks, kPoolInitial, kPoolMin, kPoolMax, kPoolDormant, kPoolMaintMs,
                           kPoolDispatchMs, kPoolMaxDispatchMs),
        make_(std::move(make)) {
    Start();
  }
  // Stops the dispatcher while the factory can still be called.
  ~BenchPool() override { WaitForShutdownToComplete(zp::kInfinite, ZpOnTimeout::kKeepWaiting); }
  TzpPoolWorkerThread* CreateWorkerThread(TzpIOCP* port, TzpEvent* ev, TzpThreadPool* pool) override {
    return make_(port, ev, pool);
  }

 private:
  Factory make_;
};

// Listening side: writes every received frame back on its unit.
class EchoWorker : public TzpLogicWorkerThread {
 public:
  using TzpLogicWorkerThread::TzpLogicWorkerThread;
  void OnConnectionEstablished(TzpCommUnit* u) override {
    for (int i = 0; i < kReadsPerUnit; ++i) u->Read(nullptr, ZpIfClosed::kReturnFalse);
  }
  void OnReadCompleted(TzpCommUnit* u, TzpNetPacket* p) override {
    // A delivered packet may still hold bytes before its frame: send the frame only.
    if (size_t start = FrameStart(p)) {
      std::memmove(p->Memory(), p->Memory() + start, p->Size() - start);
      p->SetSize(p->Size() - start);
    }
    u->Write(p, ZpIfClosed::kReturnFalse, ZpSplit::kPieces);
  }
};

// What a counting client saw: echoed frames, their bytes, and frames of the wrong size.
struct EchoCount {
  std::atomic<uint64_t> frames{0};
  std::atomic<uint64_t> bytes{0};
  std::atomic<uint64_t> wrong{0};
  std::atomic<bool> connected{false};
  size_t expectSize = 0;
};

// Client side: counts echoed frames and wakes the sender waiting for room in its window.
class CountingWorker : public TzpLogicWorkerThread {
 public:
  CountingWorker(TzpIOCP* port, TzpEvent* ev, TzpThreadPool* pool, EchoCount* count)
      : TzpLogicWorkerThread(port, ev, pool), count_(count) {}
  void OnConnectionEstablished(TzpCommUnit* u) override {
    for (int i = 0; i < kReadsPerUnit; ++i) u->Read(nullptr, ZpIfClosed::kReturnFalse);
    count_->connected = true;
    count_->connected.notify_all();
  }
  void OnReadCompleted(TzpCommUnit*, TzpNetPacket* p) override {
    const size_t size = p->Size() - FrameStart(p);
    if (p->Command() != kEchoCommand || size != count_->expectSize) count_->wrong.fetch_add(1);
    count_->bytes.fetch_add(size);
    count_->frames.fetch_add(1);
    count_->frames.notify_one();
  }

 private:
  EchoCount* count_;
};

// Waits until fewer than `window` frames are unanswered.
inline void WaitForRoom(const std::atomic<uint64_t>& done, uint64_t sent, uint64_t window) {
  for (uint64_t d = done.load(); sent - d >= window; d = done.load()) done.wait(d);
}

inline void WaitForAtLeast(const std::atomic<uint64_t>& done, uint64_t n) {
  for (uint64_t d = done.load(); d < n; d = done.load()) done.wait(d);
}

// The finished bytes of one echo frame of `frameSize` bytes (payload without '<').
inline std::string FrameBytes(TzpNetPacketAllocator& alloc, size_t frameSize) {
  if (frameSize < kFrameOverhead) throw std::invalid_argument("frame smaller than its header");
  TzpNetPacket* p = alloc.Get();
  p->SetCommand(kEchoCommand);
  std::string payload(frameSize - kFrameOverhead, 'z');
  p->BeginWrite().WriteBytes(payload.data(), payload.size());
  p->Finish();
  std::string bytes(reinterpret_cast<const char*>(p->Memory()), p->Size());
  p->Release();
  return bytes;
}

// ---- plain blocking sockets ----

inline sockaddr_in Loopback(uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return a;
}

inline int ConnectLoopback(uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) throw std::runtime_error(std::string("socket: ") + std::strerror(errno));
  sockaddr_in a = Loopback(port);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    int e = errno;
    ::close(fd);
    throw std::runtime_error(std::string("connect: ") + std::strerror(e));
  }
  return fd;
}

inline bool SendAll(int fd, const void* data, size_t n) {
  auto* p = static_cast<const char*>(data);
  while (n > 0) {
    ssize_t k = ::send(fd, p, n, MSG_NOSIGNAL);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    p += k;
    n -= size_t(k);
  }
  return true;
}

inline bool RecvAll(int fd, void* data, size_t n) {
  auto* p = static_cast<char*>(data);
  while (n > 0) {
    ssize_t k = ::recv(fd, p, n, 0);
    if (k < 0 && errno == EINTR) continue;
    if (k <= 0) return false;
    p += k;
    n -= size_t(k);
  }
  return true;
}

// A plain echo server for one connection: reads whatever arrives and writes it straight back.
class PlainEchoServer {
 public:
  static constexpr size_t kBufferSize = 256 * 1024;

  PlainEchoServer() {
    listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = Loopback(0);
    socklen_t len = sizeof a;
    if (listen_ < 0 || bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        listen(listen_, 1) != 0 || getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      throw std::runtime_error(std::string("plain echo server: ") + std::strerror(errno));
    port_ = ntohs(a.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  ~PlainEchoServer() {
    ::shutdown(listen_, SHUT_RDWR);
    thread_.join();
    ::close(listen_);
  }
  uint16_t Port() const { return port_; }

 private:
  void Serve() {
    int fd = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) return;
    std::string buf(kBufferSize, '\0');
    for (;;) {
      ssize_t n = ::recv(fd, buf.data(), buf.size(), 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0 || !SendAll(fd, buf.data(), size_t(n))) break;
    }
    ::close(fd);
  }

  int listen_ = -1;
  uint16_t port_ = 0;
  std::thread thread_;
};

}  // namespace zpbench
