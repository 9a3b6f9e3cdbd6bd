#pragma once
// A plain TCP client for tests of the engine and the server: sends raw bytes or whole packets,
// frames what it receives with the packet framer, and proves with a barrier (a probe the server
// answers on the same connection) that everything sent before was handled, so that "nothing
// came" is checked without sleeping.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <ostream>
#include <string>

#include "foundation/TzpCompress.h"
#include "foundation/TzpFrameScanner.h"
#include "foundation/TzpLock.h"
#include "foundation/TzpNetPacket.h"
#include "foundation/TzpNetPacketAllocator.h"
#include "protocol/ZpCommand.h"

// Commands print by name in test messages.
inline std::ostream& operator<<(std::ostream& os, ZpCommand c) { return os << CommandName(Code(c)); }

namespace zptest {

// Generous bound for anything the server should do; the machine may be loaded.
constexpr int kWaitMs = 15000;

// A received packet, positioned at its payload. Its bytes may start with what came before the
// frame, so the payload is found by the position, not by an offset from the start.
struct Packet {
  explicit Packet(TzpNetPacket* p) : p(p), payload(p->Position()) {}
  ~Packet() { p->Release(); }
  Packet(const Packet&) = delete;
  Packet& operator=(const Packet&) = delete;
  ZpCommand Command() const { return CommandOf(*p); }
  std::string Text() { return p->ReadText(); }
  int32_t Int() { return p->ReadInt32(); }
  uint8_t Byte() { return p->ReadByte(); }
  TzpDataSet Table() {
    TzpDataSet ds;
    TzpCompress().LoadDataSet(ds, *p);
    return ds;
  }
  // The payload bytes (between the header and the end marker).
  std::string Body() const {
    return std::string(reinterpret_cast<const char*>(p->Memory()) + payload,
                       p->Size() - payload - kEndMarkerLen);
  }
  TzpNetPacket* p;
  size_t payload;
};
using PacketPtr = std::unique_ptr<Packet>;

// The payload bytes of a packet built by `fill`.
inline std::string Body(const std::function<void(TzpNetPacket&)>& fill) {
  TzpNetPacket p(nullptr, kDefaultChunkSize);
  p.BeginWrite(1);
  fill(p);
  return std::string(reinterpret_cast<const char*>(p.Memory()) + kPacketHeaderLen,
                     p.Size() - kPacketHeaderLen);
}

}  // namespace zptest

class ZpRawClient {
 public:
  // A probe the server answers on the same connection, and how its answer is recognised.
  struct Probe {
    ZpCommand command = ZpCommand::cmdSessionGlobals;
    std::string body;
    std::function<bool(zptest::Packet&)> isAnswer;
  };

  // Connects to the loopback port, from `localAddress` (another loopback address) when given.
  // Received packets come from `packets` (which must outlive them), or from a pool of its own.
  explicit ZpRawClient(uint16_t port, TzpNetPacketAllocator* packets = nullptr,
                       const char* localAddress = nullptr)
      : packets_(packets) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    if (localAddress) {
      sockaddr_in local{};
      local.sin_family = AF_INET;
      inet_pton(AF_INET, localAddress, &local.sin_addr);
      bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local);
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    int one = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  ~ZpRawClient() {
    for (TzpNetPacket* p : inbox_) p->Release();
    inbox_.clear();
    framer_.reset();
    Close();
  }
  ZpRawClient(const ZpRawClient&) = delete;
  ZpRawClient& operator=(const ZpRawClient&) = delete;

  bool Connected() const { return connected_; }
  int Fd() const { return fd_; }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  void ShutdownSend() { shutdown(fd_, SHUT_WR); }
  // Closes with a reset instead of an orderly end.
  void Reset() {
    linger l{1, 0};
    setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    Close();
  }

  void SendRaw(const std::string& bytes) {
    for (size_t off = 0; off < bytes.size();) {
      ssize_t n = ::send(fd_, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
      if (n <= 0) return;
      off += size_t(n);
    }
  }
  // Sends the command with the payload bytes.
  void SendBody(ZpCommand command, const std::string& body) {
    TzpNetPacket p(nullptr, kDefaultChunkSize);
    p.SetCommand(Code(command));
    p.BeginWrite(1).WriteBytes(body.data(), body.size());
    p.Finish();
    SendRaw(std::string(reinterpret_cast<const char*>(p.Memory()), p.Size()));
  }
  void Send(ZpCommand command, const std::function<void(TzpNetPacket&)>& fill = {}) {
    SendBody(command, fill ? zptest::Body(fill) : std::string());
  }

  // The first packet with the command (earlier packets of other commands stay for later).
  zptest::PacketPtr WaitFor(ZpCommand command, int ms = zptest::kWaitMs) {
    return WaitMatching(ms, [&](zptest::Packet& p) { return p.Command() == command; });
  }
  // The next packet of any command.
  zptest::PacketPtr Next(int ms = zptest::kWaitMs) {
    return WaitMatching(ms, [](zptest::Packet&) { return true; });
  }
  zptest::PacketPtr WaitMatching(int ms, const std::function<bool(zptest::Packet&)>& match) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      for (auto it = inbox_.begin(); it != inbox_.end(); ++it) {
        (*it)->AddRef();
        auto candidate = std::make_unique<zptest::Packet>(*it);
        const bool hit = match(*candidate);
        (*it)->SetPosition(candidate->payload);  // the match may have read
        if (hit) {
          (*it)->Release();  // the inbox's reference; the candidate keeps its own
          inbox_.erase(it);
          return candidate;
        }
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !Pump(int(left.count()))) return nullptr;
    }
  }

  // The probe of Barrier; until one is set, the session globals request (151).
  void SetProbe(Probe probe) { probe_ = std::move(probe); }
  // Sends the probe and takes its answer: once it is here, everything the server sent on this
  // connection before it is here too. False when no answer came.
  bool Barrier() {
    SendBody(probe_.command, probe_.body);
    const auto isAnswer = probe_.isAnswer
                              ? probe_.isAnswer
                              : std::function<bool(zptest::Packet&)>(
                                    [c = probe_.command](zptest::Packet& p) { return p.Command() == c; });
    return WaitMatching(zptest::kWaitMs, isAnswer) != nullptr;
  }
  // True when, after a barrier, no packet of the command has come.
  bool Quiet(ZpCommand command) {
    if (!Barrier()) return false;
    for (TzpNetPacket* p : inbox_)
      if (CommandOf(*p) == command) return false;
    return true;
  }
  // True when the server closes the connection within ms (packets before the end are kept).
  bool WaitClosed(int ms = zptest::kWaitMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!closed_) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (!Pump(int(std::max<int64_t>(left.count(), 0))) && left.count() <= 0) break;
    }
    return closed_;
  }

 private:
  // Reads once (waiting up to ms); false on time-out or end.
  bool Pump(int ms) {
    if (closed_) return false;
    pollfd pfd{fd_, POLLIN, 0};
    if (poll(&pfd, 1, ms) <= 0) return false;
    uint8_t buf[65536];
    ssize_t n = recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) {
      closed_ = true;
      return false;
    }
    Framer().Receive(buf, size_t(n), [this](TzpNetPacket* p) {
      p->AddRef();
      inbox_.push_back(p);
    });
    return true;
  }
  TzpPacketFramer& Framer() {
    if (!framer_) {
      if (!packets_) {
        ownLocks_ = std::make_unique<TzpLockMgr>();
        ownPackets_ = std::make_unique<TzpNetPacketAllocator>(ownLocks_.get());
        packets_ = ownPackets_.get();
      }
      framer_ = std::make_unique<TzpPacketFramer>(packets_);
    }
    return *framer_;
  }

  TzpNetPacketAllocator* packets_;
  std::unique_ptr<TzpLockMgr> ownLocks_;
  std::unique_ptr<TzpNetPacketAllocator> ownPackets_;
  std::unique_ptr<TzpPacketFramer> framer_;
  std::deque<TzpNetPacket*> inbox_;
  Probe probe_;
  int fd_ = -1;
  bool connected_ = false;
  bool closed_ = false;
};
