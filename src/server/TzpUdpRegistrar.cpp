#include "server/TzpUdpRegistrar.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "foundation/TzpFrameScanner.h"
#include "foundation/TzpNetPacket.h"
#include "foundation/TzpNetPacketAllocator.h"
#include "foundation/TzpRef.h"
#include "platform/ZpSystem.h"
#include "protocol/TzpPayloadReader.h"
#include "protocol/ZpCommand.h"
#include "server/TzpServerLog.h"
#include "server/TzpServerLoop.h"
#include "server/TzpSessionRegistry.h"

TzpUdpRegistrar::TzpUdpRegistrar(TzpServerLoop& loop, TzpSessionRegistry& sessions,
                                 TzpNetPacketAllocator& outgoing)
    : loop_(loop), sessions_(sessions), outgoing_(outgoing) {}

TzpUdpRegistrar::~TzpUdpRegistrar() { Stop(); }

uint16_t TzpUdpRegistrar::Start(const std::string& address, uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  if (::inet_pton(AF_INET, address.c_str(), &a.sin_addr) != 1)
    throw std::runtime_error("not an IPv4 address: " + address);
  fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) throw std::runtime_error(std::string("udp socket: ") + std::strerror(errno));
  socklen_t len = sizeof a;
  if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    const std::string why = std::strerror(errno);
    ::close(fd_);
    fd_ = -1;
    throw std::runtime_error("udp port " + std::to_string(port) + ": " + why);
  }
  thread_ = std::thread(&TzpUdpRegistrar::Run, this);
  return ntohs(a.sin_port);
}

void TzpUdpRegistrar::Stop() {
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void TzpUdpRegistrar::Run() {
  std::vector<char> buf(kMaxDatagramBytes);
  while (!stopping_) {
    pollfd p{fd_, POLLIN, 0};
    if (::poll(&p, 1, kPollMs) != 1) continue;
    sockaddr_in from{};
    socklen_t len = sizeof from;
    const ssize_t n = ::recvfrom(fd_, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
    if (n <= 0) continue;
    char dotted[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &from.sin_addr, dotted, sizeof dotted);
    std::string bytes(buf.data(), size_t(n));
    const uint16_t port = ntohs(from.sin_port);
    loop_.Post([this, bytes = std::move(bytes), address = std::string(dotted), port] {
      try {
        OnDatagram(bytes, address, port);
      } catch (const std::exception& e) {
        zpserver::Log(std::string("datagram handler failed: ") + e.what());
      }
    });
  }
}

void TzpUdpRegistrar::OnDatagram(const std::string& bytes, const std::string& address, uint16_t port) {
  // Exactly one whole frame per datagram.
  const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
  TzpFrameScanner scan;
  if (bytes.size() < kPacketHeaderLen + kEndMarkerLen || !scan.Scan(data, bytes.size()) ||
      scan.frameStart != 0 || scan.scanIndex != bytes.size())
    return;
  TzpNetPacket p(nullptr, kDefaultChunkSize);
  p.Stream().Write(data, bytes.size());
  p.ParseHeader(0);
  if (CommandOf(p) != ZpCommand::cmdUdpRegister) return;
  TzpPayloadReader r(p);
  const std::string me = r.Text(kMaxIdBytes);
  const int32_t n = r.Int32();
  if (!r.Ok() || n < 0 || n > kMaxPeersAsked) return;
  std::vector<std::string> asked;
  for (int32_t i = 0; i < n && r.Ok(); ++i) asked.push_back(r.Text(kMaxIdBytes));
  if (!r.Ok()) return;
  const TzpSession* session = sessions_.FindUser(me);
  if (!session || session->peerAddress != address) {
    zpserver::Debug("udp registration ignored for " + zpserver::LogSafe(me) + " from " + address);
    return;
  }

  const uint64_t now = zp::TickCount64();
  std::erase_if(registered_, [&](const auto& e) { return now - e.second.tick >= kRegistrationLifeMs; });
  registered_[me] = {address, port, now};

  std::vector<std::pair<std::string, const Registration*>> known;
  for (const std::string& peer : asked) {
    auto it = registered_.find(peer);
    if (it != registered_.end() && peer != me && sessions_.FindUser(peer))
      known.emplace_back(peer, &it->second);
  }
  TzpRef<TzpNetPacket> reply = TzpRef<TzpNetPacket>::Adopt(outgoing_.Get(false));
  reply->SetCommand(Code(ZpCommand::cmdUdpRegister));
  reply->BeginWrite(1);
  reply->WriteInt32(int32_t(known.size()));
  for (const auto& [peer, reg] : known) {
    reply->WriteText(peer).WriteText(reg->address);
    reply->Stream().WriteInt16(static_cast<int16_t>(reg->port));
  }
  reply->Finish();
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(port);
  ::inet_pton(AF_INET, address.c_str(), &to.sin_addr);
  ::sendto(fd_, reply->Memory(), reply->Size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
}
