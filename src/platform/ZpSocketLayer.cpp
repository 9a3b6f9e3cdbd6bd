#include "platform/ZpSocketLayer.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <deque>
#include <memory>
#include <thread>
#include <unordered_map>

#include "platform/ZpCompletionQueue.h"
#include "platform/ZpMutex.h"
#include "platform/ZpSystem.h"

namespace zp {
namespace {

// A receive of at least this many bytes looks for more data before it completes.
constexpr ssize_t kFillMoreFrom = 64 * 1024;

struct Op {
  void* overlapped;
  uint8_t* buf;
  uint32_t len;
  uint32_t done;
  sockaddr_in* from;  // receive-from: where the sender goes
  sockaddr_in to;     // send-to target
  bool datagram;
};

// One socket. Receives and sends have a lock each, so that one thread can receive while another
// sends; closing and associating take both (receive lock first). The descriptor is closed when
// the last holder lets go of the state, so that a thread still using it (an accept waiting on a
// listening socket) never touches a number the system has handed out again.
struct SockState {
  ~SockState() {
    if (fd >= 0) ::close(fd);
  }
  int fd = -1;
  bool stream = true;
  bool listening = false;
  ZpMutex recvMutex;
  ZpMutex sendMutex;
  std::atomic<ZpCompletionQueue*> port{nullptr};
  uintptr_t key = 0;  // written before `port`
  std::atomic<bool> closed{false};
  bool sendShut ZP_GUARDED_BY(sendMutex) = false;
  std::deque<Op> recvOps ZP_GUARDED_BY(recvMutex);
  std::deque<Op> sendOps ZP_GUARDED_BY(sendMutex);
  // Readiness seen by the reactor and not yet handled by a thread of the port.
  std::atomic<bool> readyQueued{false};
  std::atomic<uint32_t> readyEvents{0};
};

// The socket table and the reactor thread.
class Reactor {
 public:
  static Reactor& Get() {
    static Reactor* r = new Reactor();  // lives for the process: sockets may close at exit
    return *r;
  }

  ZpSocket Add(std::shared_ptr<SockState> st) {
    ZpSocket id = next_.fetch_add(1);
    Shard& sh = ShardOf(id);
    ZpMutexLock lk(sh.mutex);
    sh.table[id] = std::move(st);
    return id;
  }

  std::shared_ptr<SockState> Find(ZpSocket id) {
    Shard& sh = ShardOf(id);
    ZpMutexLock lk(sh.mutex);
    auto it = sh.table.find(id);
    return it == sh.table.end() ? nullptr : it->second;
  }

  std::shared_ptr<SockState> Remove(ZpSocket id) {
    Shard& sh = ShardOf(id);
    ZpMutexLock lk(sh.mutex);
    auto it = sh.table.find(id);
    if (it == sh.table.end()) return nullptr;
    auto st = std::move(it->second);
    sh.table.erase(it);
    return st;
  }

  size_t Count() {
    size_t n = 0;
    for (Shard& sh : shards_) {
      ZpMutexLock lk(sh.mutex);
      n += sh.table.size();
    }
    return n;
  }

  int32_t Watch(int fd, ZpSocket id) {
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLOUT | EPOLLRDHUP | EPOLLET;
    ev.data.u64 = id;
    if (epoll_ctl(epfd_, EPOLL_CTL_ADD, fd, &ev) != 0) return SocketErrorFromErrno(errno);
    return 0;
  }

  void Unwatch(int fd) { epoll_ctl(epfd_, EPOLL_CTL_DEL, fd, nullptr); }

 private:
  Reactor() : epfd_(epoll_create1(EPOLL_CLOEXEC)) {
    std::thread([this] { Loop(); }).detach();
  }

  void Loop();

  // Every operation looks its socket up: the table is split so that operations on different
  // sockets (consecutive numbers) do not contend for one lock.
  static constexpr size_t kShards = 64;
  struct Shard {
    ZpMutex mutex;
    std::unordered_map<ZpSocket, std::shared_ptr<SockState>> table ZP_GUARDED_BY(mutex);
  };
  Shard& ShardOf(ZpSocket id) { return shards_[id % kShards]; }

  int epfd_;
  std::atomic<ZpSocket> next_{1};
  Shard shards_[kShards];
};

void Complete(SockState& st, const Op& op, uint32_t bytes, int32_t error) {
  if (ZpCompletionQueue* port = st.port.load(std::memory_order_acquire))
    port->Post({st.key, bytes, op.overlapped, static_cast<uint32_t>(error)});
}

int32_t SendError(SockState& st, int e) ZP_REQUIRES(st.sendMutex) {
  if (e == EPIPE) return st.sendShut ? kWsaEshutdown : kWsaEconnreset;
  return SocketErrorFromErrno(e);
}

// Performs queued receives while data is there. Called with the receive lock held. With `immediate`
// a failure of the first operation is returned instead of posted (the caller gets it at once).
int32_t DrainRecv(SockState& st, bool immediate = false) ZP_REQUIRES(st.recvMutex) {
  while (!st.recvOps.empty() && !st.closed) {
    Op& op = st.recvOps.front();
    ssize_t n;
    if (op.len == 0 && !op.datagram) {
      // A zero-byte read completes (with 0 bytes) once data or the end of the stream is there.
      char probe;
      n = recv(st.fd, &probe, 1, MSG_PEEK | MSG_DONTWAIT);
      if (n > 0) n = 0;
    } else if (op.datagram) {
      socklen_t alen = sizeof(sockaddr_in);
      n = recvfrom(st.fd, op.buf, op.len, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(op.from), &alen);
    } else {
      n = recv(st.fd, op.buf, op.len, MSG_DONTWAIT);
      // A large receive is part of a bulk transfer: whatever arrived while it was being copied
      // goes into the same buffer, so that a large message comes in fewer, larger pieces.
      while (n >= kFillMoreFrom && uint32_t(n) < op.len) {
        const ssize_t more = recv(st.fd, op.buf + n, op.len - uint32_t(n), MSG_DONTWAIT);
        if (more <= 0) break;  // nothing more yet; an end or an error is met by the next receive
        n += more;
      }
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
    if (n < 0 && errno == EINTR) continue;
    Op done = op;
    st.recvOps.pop_front();
    if (n < 0) {
      if (immediate) return SocketErrorFromErrno(errno);
      Complete(st, done, 0, SocketErrorFromErrno(errno));
    } else {
      Complete(st, done, static_cast<uint32_t>(n), 0);
    }
    immediate = false;
  }
  return 0;
}

// Performs queued sends while the socket takes data. Called with the send lock held.
int32_t DrainSend(SockState& st, bool immediate = false) ZP_REQUIRES(st.sendMutex) {
  while (!st.sendOps.empty() && !st.closed) {
    Op& op = st.sendOps.front();
    ssize_t n;
    if (op.datagram) {
      n = sendto(st.fd, op.buf, op.len, MSG_DONTWAIT | MSG_NOSIGNAL,
                 reinterpret_cast<const sockaddr*>(&op.to), sizeof op.to);
    } else {
      n = send(st.fd, op.buf + op.done, op.len - op.done, MSG_DONTWAIT | MSG_NOSIGNAL);
    }
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      Op done = op;
      st.sendOps.pop_front();
      if (immediate && done.done == 0) return SendError(st, errno);
      Complete(st, done, done.done, SendError(st, errno));
      immediate = false;
      continue;
    }
    op.done += static_cast<uint32_t>(n);
    if (op.datagram || op.done >= op.len) {
      Op done = op;
      st.sendOps.pop_front();
      Complete(st, done, done.datagram ? static_cast<uint32_t>(n) : done.len, 0);
      immediate = false;
    }
  }
  return 0;
}

// Performs the operations a readiness allows; runs on a thread of the socket's port, which goes
// on to take the completions this posts.
void HandleReady(uintptr_t id, uint32_t) {
  auto st = Reactor::Get().Find(id);
  if (!st) return;
  // Cleared first: readiness that arrives from here on queues another run.
  st->readyQueued.store(false);
  const uint32_t ev = st->readyEvents.exchange(0);
  if (ev & (EPOLLIN | EPOLLRDHUP | EPOLLERR | EPOLLHUP)) {
    ZpMutexLock lk(st->recvMutex);
    DrainRecv(*st);
  }
  if (ev & (EPOLLOUT | EPOLLERR | EPOLLHUP)) {
    ZpMutexLock lk(st->sendMutex);
    DrainSend(*st);
  }
}

// The reactor only notes readiness and hands it to the socket's port: the port's threads do the
// receiving and sending, several sockets (and the copies) at once, and handle the completions
// without another hand-over.
void Reactor::Loop() {
  epoll_event events[256];
  for (;;) {
    int n = epoll_wait(epfd_, events, 256, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    for (int i = 0; i < n; ++i) {
      const ZpSocket id = events[i].data.u64;
      auto st = Find(id);
      if (!st || st->closed) continue;
      ZpCompletionQueue* port = st->port.load(std::memory_order_acquire);
      if (!port) continue;
      st->readyEvents.fetch_or(events[i].events);
      if (st->readyQueued.exchange(true)) continue;  // the queued run handles these too
      port->Post({id, 0, nullptr, 0, &HandleReady});
    }
  }
}

// Queues a receive; when nothing was queued before it, tries it at once, keeping queue order.
int32_t QueueRecv(ZpSocket s, const Op& op) {
  auto st = Reactor::Get().Find(s);
  if (!st) return kWsaEnotsock;
  ZpMutexLock lk(st->recvMutex);
  if (st->closed) return kWsaEnotsock;
  const bool first = st->recvOps.empty();
  st->recvOps.push_back(op);
  if (!first) return kErrIoPending;
  if (int32_t err = DrainRecv(*st, true)) return err;
  return st->recvOps.empty() ? 0 : kErrIoPending;
}

// The same for a send.
int32_t QueueSend(ZpSocket s, const Op& op) {
  auto st = Reactor::Get().Find(s);
  if (!st) return kWsaEnotsock;
  ZpMutexLock lk(st->sendMutex);
  if (st->closed) return kWsaEnotsock;
  const bool first = st->sendOps.empty();
  st->sendOps.push_back(op);
  if (!first) return kErrIoPending;
  if (int32_t err = DrainSend(*st, true)) return err;
  return st->sendOps.empty() ? 0 : kErrIoPending;
}

}  // namespace

ZpSocket SocketCreate(bool stream, int32_t& err) {
  int fd = socket(AF_INET, (stream ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    err = SocketErrorFromErrno(errno);
    return kInvalidSocket;
  }
  auto st = std::make_shared<SockState>();
  st->fd = fd;
  st->stream = stream;
  err = 0;
  return Reactor::Get().Add(std::move(st));
}

int32_t SocketClose(ZpSocket s) {
  auto st = Reactor::Get().Remove(s);
  if (!st) return kWsaEnotsock;
  ZpMutexLock recvLock(st->recvMutex);
  ZpMutexLock sendLock(st->sendMutex);
  st->closed = true;
  if (st->port.load()) Reactor::Get().Unwatch(st->fd);
  if (st->listening) ::shutdown(st->fd, SHUT_RDWR);  // wakes a waiting accept
  for (const Op& op : st->recvOps) Complete(*st, op, 0, kErrOperationAborted);
  for (const Op& op : st->sendOps) Complete(*st, op, op.done, kErrOperationAborted);
  st->recvOps.clear();
  st->sendOps.clear();
  return 0;
}

int32_t SocketConnect(ZpSocket s, const sockaddr_in& to) {
  auto st = Reactor::Get().Find(s);
  if (!st) return kWsaEnotsock;
  int fd = st->fd;
  for (;;) {
    if (connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0) return 0;
    if (errno == EINTR) continue;
    return SocketErrorFromErrno(errno);
  }
}

int32_t SocketBind(ZpSocket s, const sockaddr_in& at) {
  auto st = Reactor::Get().Find(s);
  if (!st) return kWsaEnotsock;
  int one = 1;
  setsockopt(st->fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (bind(st->fd, reinterpret_cast<const sockaddr*>(&at), sizeof at) != 0)
    return SocketErrorFromErrno(errno);
  return 0;
}

int32_t SocketListen(ZpSocket s, int backlog) {
  auto st = Reactor::Get().Find(s);
  if (!st) return kWsaEnotsock;
  if (listen(st->fd, backlog) != 0) return SocketErrorFromErrno(errno);
  st->listening = true;
  return 0;
}

ZpSocket SocketAccept(ZpSocket listening, sockaddr_in* peer, uint32_t timeoutMs, int32_t& err) {
  err = 0;
  auto st = Reactor::Get().Find(listening);
  if (!st) {
    err = kWsaEnotsock;
    return kInvalidSocket;
  }
  pollfd p{st->fd, POLLIN, 0};
  if (st->closed) {
    err = kWsaEnotsock;
    return kInvalidSocket;
  }
  int r = poll(&p, 1, static_cast<int>(timeoutMs));
  if (r == 0) return kInvalidSocket;
  if (r < 0) {
    err = errno == EINTR ? 0 : SocketErrorFromErrno(errno);
    return kInvalidSocket;
  }
  socklen_t len = sizeof(sockaddr_in);
  int fd =
      accept4(st->fd, reinterpret_cast<sockaddr*>(peer), peer ? &len : nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
  if (fd < 0) {
    err = (errno == EAGAIN || errno == EINTR || errno == ECONNABORTED) ? 0 : SocketErrorFromErrno(errno);
    return kInvalidSocket;
  }
  // Accepted sockets block like created ones; operations use MSG_DONTWAIT.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  auto ns = std::make_shared<SockState>();
  ns->fd = fd;
  return Reactor::Get().Add(std::move(ns));
}

int32_t SocketLocalAddress(ZpSocket s, sockaddr_in& out) {
  auto st = Reactor::Get().Find(s);
  if (!st) return kWsaEnotsock;
  socklen_t len = sizeof out;
  return getsockname(st->fd, reinterpret_cast<sockaddr*>(&out), &len) == 0 ? 0 : SocketErrorFromErrno(errno);
}

int32_t SocketShutdown(ZpSocket s, int how) {
  auto st = Reactor::Get().Find(s);
  if (!st) return kWsaEnotsock;
  ZpMutexLock lk(st->sendMutex);
  if (how == kSdSend || how == kSdBoth) st->sendShut = true;
  int h = how == kSdReceive ? SHUT_RD : how == kSdSend ? SHUT_WR : SHUT_RDWR;
  if (shutdown(st->fd, h) != 0) return SocketErrorFromErrno(errno);
  return 0;
}

int32_t SocketSetLinger(ZpSocket s, bool on, int seconds) {
  auto st = Reactor::Get().Find(s);
  if (!st) return kWsaEnotsock;
  linger l{on ? 1 : 0, seconds};
  return setsockopt(st->fd, SOL_SOCKET, SO_LINGER, &l, sizeof l) == 0 ? 0 : SocketErrorFromErrno(errno);
}

int32_t SocketSetBuffers(ZpSocket s, int sendBytes, int recvBytes) {
  auto st = Reactor::Get().Find(s);
  if (!st) return kWsaEnotsock;
  if (sendBytes > 0) setsockopt(st->fd, SOL_SOCKET, SO_SNDBUF, &sendBytes, sizeof sendBytes);
  if (recvBytes > 0) setsockopt(st->fd, SOL_SOCKET, SO_RCVBUF, &recvBytes, sizeof recvBytes);
  return 0;
}

int32_t SocketAssociate(ZpSocket s, ZpCompletionQueue* port, uintptr_t key) {
  auto st = Reactor::Get().Find(s);
  if (!st) return kWsaEnotsock;
  ZpMutexLock recvLock(st->recvMutex);
  ZpMutexLock sendLock(st->sendMutex);
  if (st->port.load()) return kWsaEinval;
  st->key = key;
  st->port.store(port, std::memory_order_release);
  return Reactor::Get().Watch(st->fd, s);
}

int32_t SocketRecv(ZpSocket s, void* overlapped, uint8_t* buf, uint32_t len) {
  return QueueRecv(s, Op{overlapped, buf, len, 0, nullptr, {}, false});
}

int32_t SocketSend(ZpSocket s, void* overlapped, const uint8_t* buf, uint32_t len) {
  return QueueSend(s, Op{overlapped, const_cast<uint8_t*>(buf), len, 0, nullptr, {}, false});
}

int32_t SocketRecvFrom(ZpSocket s, void* overlapped, uint8_t* buf, uint32_t len, sockaddr_in* from) {
  return QueueRecv(s, Op{overlapped, buf, len, 0, from, {}, true});
}

int32_t SocketSendTo(ZpSocket s, void* overlapped, const uint8_t* buf, uint32_t len, const sockaddr_in& to) {
  return QueueSend(s, Op{overlapped, const_cast<uint8_t*>(buf), len, 0, nullptr, to, true});
}

size_t SocketCount() { return Reactor::Get().Count(); }

}  // namespace zp
