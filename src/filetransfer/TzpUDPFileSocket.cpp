/*
 * Runs the registration timer for the peer-to-peer path. Run wakes every kRegisterIntervalMs and
 * calls Register, which sends the user id to the configured host at the UDP port from globals.
 * Register returns false while the endpoint is closed. The remaining methods report that no peer
 * is reachable and no direct send starts.
 */
#include "filetransfer/TzpUDPFileSocket.h"

#include "foundation/TzpRef.h"
#include "platform/ZpSystem.h"
#include "ports/TzpGlobalVars.h"
#include "protocol/ZpCommand.h"
#include "protocol/ZpWindowMessages.h"
#include "storage/TzpClientConfig.h"

TzpUDPFileSocket::TzpUDPFileSocket(TzpLockMgr* lockMgr, TzpLogicThreadPool* pool,
                                   TzpNetPacketAllocator* packets, ZpClock clock,
                                   const TzpClientConfig& config, const TzpGlobalVars& globals)
    : server_(lockMgr, pool, packets),
      packets_(packets),
      config_(config),
      globals_(globals),
      clock_(clock ? std::move(clock) : ZpClock([] { return zp::TickCount64(); })) {}

TzpUDPFileSocket::~TzpUDPFileSocket() { Stop(); }

// The socket is closed before the stop event is set, so a Register still running sees it closed;
// Wait then joins the thread.
void TzpUDPFileSocket::Stop() {
  server_.StopSocket();
  stop_.Set();
  Wait(zp::kInfinite);
}

void TzpUDPFileSocket::Run() {
  while (!stop_.Wait(kRegisterIntervalMs)) Register(true);
}

bool TzpUDPFileSocket::Register(bool throttled) {
  // Closed, nothing could go out: the session values are not even read (this may be the
  // socket's own thread).
  if (!server_.IsOpen()) return false;
  std::lock_guard<std::mutex> lk(registerMutex_);
  const uint64_t now = clock_();
  // The time is recorded before the host and port are checked, so a missing host also waits out
  // the interval.
  if (throttled && registered_ && now - lastRegister_ < kRegisterIntervalMs) return false;
  registered_ = true;
  lastRegister_ = now;
  const std::string host = config_.server;
  const int32_t port = globals_.GetUdpPort();
  // The port is range-checked before the narrowing cast to uint16_t.
  if (host.empty() || port <= 0 || port > 65535) return false;
  TzpRef<TzpNetPacket> p = TzpRef<TzpNetPacket>::Adopt(packets_->Get(false));
  p->SetCommand(Code(ZpCommand::cmdUdpRegister));
  p->BeginWrite(1).WriteText(globals_.GetUserID()).WriteInt32(0);
  return server_.Write(p.get(), host, false, static_cast<uint16_t>(port));
}

bool TzpUDPFileSocket::IsPeerReachable(const std::string&) const { return false; }

// Blocks travel only through the open endpoint.
bool TzpUDPFileSocket::TryStartSend(const TzpChatFile&) { return false; }
