#pragma once
// A file server played by the test with a plain socket and a small receive buffer: unlike the
// scripted peer, it reads only when told to, so the client's sends back up, and it can vanish
// between two frames. Frames are cut with the client's own framer.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "foundation/TzpFrameScanner.h"
#include "foundation/TzpNetPacket.h"
#include "foundation/TzpNetPacketAllocator.h"
#include "protocol/ZpCommand.h"

struct RawFrame {
  uint32_t command;
  std::string payload;  // after the header, without the end marker
};

class RawFilePeer {
 public:
  static constexpr int kReceiveBuffer = 16384;  // small, so that the client's sends back up soon

  RawFilePeer() {
    listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int size = kReceiveBuffer;
    ::setsockopt(listen_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listen_, 4);
    socklen_t len = sizeof a;
    ::getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~RawFilePeer() {
    Close();
    ::close(listen_);
  }
  uint16_t Port() const { return port_; }

  bool Accept(int ms) {
    pollfd p{listen_, POLLIN, 0};
    if (::poll(&p, 1, ms) != 1) return false;
    fd_ = ::accept(listen_, nullptr, nullptr);
    framer_.Reset();
    return fd_ >= 0;
  }
  // Abortive close of the accepted connection.
  void Reset() {
    if (fd_ < 0) return;
    linger l{1, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    Close();
  }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  // Reads until `done` holds over the frames read so far, calling `idle` between reads; false on
  // time-out or a closed connection.
  bool ReadUntil(const std::function<bool()>& done, int ms, const std::function<void()>& idle = {}) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    std::vector<uint8_t> buf(1 << 16);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      if (idle) idle();
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 20) != 1) continue;
      ssize_t n = ::recv(fd_, buf.data(), buf.size(), 0);
      if (n <= 0) return false;
      framer_.Receive(buf.data(), size_t(n), [this](TzpNetPacket* f) {
        const size_t end = f->Size() >= kEndMarkerLen ? f->Size() - kEndMarkerLen : f->Position();
        frames.push_back(
            {f->Command(),
             std::string(reinterpret_cast<const char*>(f->Memory()) + f->Position(), end - f->Position())});
      });
    }
    return true;
  }
  size_t Count(ZpCommand command) const {
    size_t n = 0;
    for (auto& f : frames) n += f.command == Code(command);
    return n;
  }

  // Sends a header-only packet with the command.
  void SendHeaderOnly(ZpCommand command) {
    TzpNetPacket* p = packets_.Get();
    p->SetCommand(Code(command));
    p->BeginWrite(1);
    p->Finish();
    ::send(fd_, p->Memory(), p->Size(), MSG_NOSIGNAL);
    p->Release();
  }

  std::vector<RawFrame> frames;

 private:
  int listen_ = -1;
  int fd_ = -1;
  uint16_t port_ = 0;
  TzpLockMgr locks_;
  TzpNetPacketAllocator packets_{&locks_};
  TzpPacketFramer framer_{&packets_};
};
