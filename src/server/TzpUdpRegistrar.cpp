/*
 * Runs the datagram registration service. Start binds a UDP socket and launches Run on its own
 * thread, which polls, receives, filters and parses each datagram and counts every drop by reason.
 * Accepted requests pass through a mutex-guarded bounded queue, and Enqueue posts a single Drain
 * to the logic loop until that drain has taken the queue. On the logic thread, OnRequest checks
 * the user's session address, records the registration with its tick, and answers with the peers
 * asked about that are still registered and online. Stop joins the thread before the socket is
 * closed.
 */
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

// With port 0 the system picks a free port; getsockname reads back the port actually bound, and
// that is what is returned.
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
    // errno is saved before close, which can overwrite it.
    const std::string why = std::strerror(errno);
    ::close(fd_);
    fd_ = -1;
    throw std::runtime_error("udp port " + std::to_string(port) + ": " + why);
  }
  // The thread starts only after a successful bind, so Run never sees an unset descriptor.
  thread_ = std::thread(&TzpUdpRegistrar::Run, this);
  return ntohs(a.sin_port);
}

void TzpUdpRegistrar::Stop() {
  // Run checks this flag once per poll, so Stop waits for at most about one poll interval plus any
  // datagram being handled.
  stopping_ = true;
  if (thread_.joinable()) thread_.join();
  // Closing only after the join keeps the receiving thread from polling a closed or reused
  // descriptor.
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

void TzpUdpRegistrar::Run() {
  // One byte more than the cap, and MSG_TRUNC: a longer datagram shows its real length.
  std::vector<uint8_t> buf(kMaxDatagramBytes + 1);
  while (!stopping_) {
    LogDrops(zp::TickCount64());
    pollfd p{fd_, POLLIN, 0};
    // Timeouts and poll errors both go round the loop again, which gives LogDrops and the stop
    // flag a turn.
    if (::poll(&p, 1, kPollMs) != 1) continue;
    sockaddr_in from{};
    socklen_t len = sizeof from;
    // With MSG_TRUNC, n is the datagram's full length even when the buffer holds less. A 9000-byte
    // datagram reports 9000 and is counted as too large, while one of exactly kMaxDatagramBytes is
    // accepted.
    const ssize_t n =
        ::recvfrom(fd_, buf.data(), buf.size(), MSG_TRUNC, reinterpret_cast<sockaddr*>(&from), &len);
    // Receive errors are not counted as received datagrams.
    if (n < 0) continue;
    ++received_;
    if (size_t(n) > kMaxDatagramBytes) {
      ++tooLarge_;
      continue;
    }
    char dotted[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &from.sin_addr, dotted, sizeof dotted);
    const std::string address = dotted;
    // The number of logged-in sessions at this address both admits the sender and scales its rate
    // allowance, so two sessions behind one address get twice the burst and twice the refill.
    const uint32_t sessions = sessions_.OnlineAddresses().Count(address);
    if (sessions == 0) {
      ++unknownSender_;
      continue;
    }
    if (!rate_.Allow(address, sessions, zp::TickCount64())) {
      ++overRate_;
      continue;
    }
    Request r;
    // Parsing comes after the rate check, so datagrams over the rate are never parsed.
    if (!Parse(buf.data(), size_t(n), r)) {
      ++malformed_;
      continue;
    }
    r.address = address;
    r.port = ntohs(from.sin_port);
    Enqueue(std::move(r));
  }
}

bool TzpUdpRegistrar::Parse(const uint8_t* data, size_t n, Request& out) {
  // Exactly one whole frame per datagram.
  TzpFrameScanner scan;
  // Rejects anything shorter than an empty frame, and any datagram whose scanned frame does not
  // start at offset zero or does not end exactly at its last byte. Leading junk or a second frame
  // therefore fails.
  if (n < kPacketHeaderLen + kEndMarkerLen || !scan.Scan(data, n) || scan.frameStart != 0 ||
      scan.scanIndex != n)
    return false;
  // The packet has no allocator and is built only to read this datagram; ParseHeader(0) reads the
  // header at the start of its stream.
  TzpNetPacket p(nullptr, kDefaultChunkSize);
  p.Stream().Write(data, n);
  p.ParseHeader(0);
  if (CommandOf(p) != ZpCommand::cmdUdpRegister) return false;
  TzpPayloadReader r(p);
  out.me = r.Text(kMaxIdBytes);
  const int32_t count = r.Int32();
  // The count is checked before the loop, so a negative or huge count cannot drive the reads. The
  // loop also stops at the first failed read.
  if (!r.Ok() || count < 0 || count > kMaxPeersAsked) return false;
  for (int32_t i = 0; i < count && r.Ok(); ++i) out.asked.push_back(r.Text(kMaxIdBytes));
  return r.Ok();
}

void TzpUdpRegistrar::Enqueue(Request r) {
  {
    std::lock_guard<std::mutex> lk(queueMutex_);
    // When the queue is full the request is counted and dropped, so the receiving thread never
    // blocks on the logic thread.
    if (queue_.size() >= kQueueSlots) {
      ++queueFull_;
      return;
    }
    queue_.push_back(std::move(r));
    // A drain that is already posted will also take this request, so only the first enqueue after
    // each drain posts a new one.
    if (drainPosted_) return;
    drainPosted_ = true;
  }
  // The post is made outside queueMutex_, so the loop's own locking never nests inside it.
  loop_.Post([this] { Drain(); });
}

void TzpUdpRegistrar::LogDrops(uint64_t now) {
  // lastDropLog_ starts at zero, so the first log comes once the tick count passes the interval.
  // droppedLogged_ makes each line report only the drops since the last line: totals of 50 and
  // then 80 log 50 and then 30.
  if (now - lastDropLog_ < kDropLogMs) return;
  lastDropLog_ = now;
  const Counters c = Stats();
  const uint64_t dropped = c.tooLarge + c.unknownSender + c.overRate + c.malformed + c.queueFull;
  if (dropped == droppedLogged_) return;
  zpserver::Log("udp: dropped " + std::to_string(dropped - droppedLogged_) + " datagrams (in all: " +
                std::to_string(c.tooLarge) + " too large, " + std::to_string(c.unknownSender) +
                " from addresses without a session, " + std::to_string(c.overRate) + " over the rate, " +
                std::to_string(c.malformed) + " malformed, " + std::to_string(c.queueFull) + " queue full)");
  droppedLogged_ = dropped;
}

TzpUdpRegistrar::Counters TzpUdpRegistrar::Stats() const {
  Counters c;
  c.received = received_.load();
  c.tooLarge = tooLarge_.load();
  c.unknownSender = unknownSender_.load();
  c.overRate = overRate_.load();
  c.malformed = malformed_.load();
  c.queueFull = queueFull_.load();
  c.handled = handled_.load();
  return c;
}

void TzpUdpRegistrar::Drain() {
  std::deque<Request> requests;
  {
    std::lock_guard<std::mutex> lk(queueMutex_);
    // Swapping under the lock and clearing drainPosted_ lets the receiving thread enqueue and post
    // again while this batch is handled. An exception from one request is logged, and the
    // remaining requests still run.
    requests.swap(queue_);
    drainPosted_ = false;
  }
  for (const Request& r : requests) {
    ++handled_;
    try {
      OnRequest(r);
    } catch (const std::exception& e) {
      zpserver::Log(std::string("datagram handler failed: ") + e.what());
    }
  }
}

void TzpUdpRegistrar::OnRequest(const Request& r) {
  const std::string& me = r.me;
  const TzpSession* session = sessions_.FindUser(me);
  // The registering user must be logged in on the messaging port from the same IP address the
  // datagram came from. The UDP port may differ.
  if (!session || session->peerAddress != r.address) {
    zpserver::Debug("udp registration ignored for " + zpserver::LogSafe(me) + " from " + r.address);
    return;
  }

  const uint64_t now = zp::TickCount64();
  // Expired registrations are pruned on each accepted request, before the sender's own entry is
  // refreshed, so the sender is never pruned in the same call.
  std::erase_if(registered_, [&](const auto& e) { return now - e.second.tick >= kRegistrationLifeMs; });
  registered_[me] = {r.address, r.port, now};

  std::vector<std::pair<std::string, const Registration*>> known;
  for (const std::string& peer : r.asked) {
    auto it = registered_.find(peer);
    // A peer is reported only if its registration is still live, it is not the asker, and it still
    // has a session.
    if (it != registered_.end() && peer != me && sessions_.FindUser(peer))
      known.emplace_back(peer, &it->second);
  }
  // The pointers collected in known stay valid while the reply is written, because registered_ is
  // not changed in between.
  TzpRef<TzpNetPacket> reply = TzpRef<TzpNetPacket>::Adopt(outgoing_.Get(false));
  reply->SetCommand(Code(ZpCommand::cmdUdpRegister));
  reply->BeginWrite(1);
  reply->WriteInt32(int32_t(known.size()));
  for (const auto& [peer, reg] : known) {
    reply->WriteText(peer).WriteText(reg->address);
    // The cast keeps the same 16 bits, so a port above 32767 is written as a negative value.
    reply->Stream().WriteInt16(static_cast<int16_t>(reg->port));
  }
  reply->Finish();
  sockaddr_in to{};
  to.sin_family = AF_INET;
  // The reply goes from the receiving socket back to the datagram's source address and port.
  to.sin_port = htons(r.port);
  ::inet_pton(AF_INET, r.address.c_str(), &to.sin_addr);
  ::sendto(fd_, reply->Memory(), reply->Size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
}
