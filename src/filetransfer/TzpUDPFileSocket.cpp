#include "filetransfer/TzpUDPFileSocket.h"

#include "filetransfer/ZpFileCommands.h"
#include "platform/ZpSystem.h"
#include "ports/TzpGlobalVars.h"
#include "session/ZpClientGlobals.h"
#include "storage/TzpClientConfig.h"

TzpUDPFileSocket::TzpUDPFileSocket(TzpLockMgr* lockMgr, TzpLogicThreadPool* pool, TzpNetPacketAllocator* packets,
                                   ZpClock clock)
    : server_(lockMgr, pool, packets),
      packets_(packets),
      clock_(clock ? std::move(clock) : ZpClock([] { return zp::TickCount64(); })) {}

TzpUDPFileSocket::~TzpUDPFileSocket() { Stop(); }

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
  if (throttled && registered_ && now - lastRegister_ < kRegisterIntervalMs) return false;
  registered_ = true;
  lastRegister_ = now;
  const std::string host = gClientConfig ? gClientConfig->server : std::string();
  const int32_t port = gGlobalVars ? gGlobalVars->GetUdpPort() : TzpGlobalVars::kDefaultUdpPort;
  if (host.empty() || port <= 0 || port > 65535) return false;
  TzpNetPacket* p = packets_->Get(false);
  p->SetCommand(cmdUdpRegister);
  p->BeginWrite(1).WriteText(gGlobalVars ? gGlobalVars->GetUserID() : std::string()).WriteInt32(0);
  const bool sent = server_.Write(p, host, false, static_cast<uint16_t>(port));
  p->Release();
  return sent;
}

bool TzpUDPFileSocket::IsPeerReachable(const std::string&) const { return false; }

// Blocks travel only through the open endpoint.
bool TzpUDPFileSocket::TryStartSend(const TzpChatFile&) { return false; }
