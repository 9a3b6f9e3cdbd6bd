/*
 * Builds a running server and takes it down again. Start opens an existing store and makes the
 * file and messaging services over shared sessions, the packet allocator and the loop. It then
 * starts the logic thread, whose tick calls both services' OnTick, and the password worker. After
 * that it opens the file, datagram and messaging ports in that order, writing the bound numbers
 * back into config_. Stop undoes this in reverse and releases the store last.
 */
#include "server/TzpServerHost.h"

#include <arpa/inet.h>

#include <algorithm>

#include "server/TzpFileService.h"
#include "server/TzpMessagingService.h"
#include "server/TzpPortListener.h"
#include "server/TzpServerLog.h"
#include "server/TzpServerStore.h"
#include "server/TzpUdpRegistrar.h"

bool TzpServerHost::IsLoopback(const std::string& address) {
  in_addr a{};
  return ::inet_pton(AF_INET, address.c_str(), &a) == 1 && (ntohl(a.s_addr) >> 24) == 127;
}

TzpServerHost::TzpServerHost(TzpServerConfig config) : config_(std::move(config)), outgoing_(&locks_) {}

TzpServerHost::~TzpServerHost() { Stop(); }

void TzpServerHost::Start() {
  if (started_) return;
  store_ = TzpServerStore::Open(config_.dataDir, TzpStoreOpen::kExisting);
  files_ = std::make_unique<TzpFileService>(config_, *store_, sessions_, outgoing_);
  messaging_ =
      std::make_unique<TzpMessagingService>(config_, *store_, sessions_, loop_, passwords_, outgoing_);
  // The tick is a quarter of the shortest timeout, clamped to 20..1000 ms. A zero first-frame or
  // login timeout is skipped, but the idle timeout is always taken. For example, idle 60000, login
  // 8000 and first frame 0 give 8000/4 = 2000, clamped to 1000. Idle 0 gives 0, clamped to 20.
  uint32_t shortest = config_.idleTimeoutMs;
  for (uint32_t ms : {config_.firstFrameTimeoutMs, config_.loginTimeoutMs})
    if (ms != 0) shortest = std::min(shortest, ms);
  const uint32_t tickMs = std::clamp<uint32_t>(shortest / 4, kMinTickMs, kMaxTickMs);
  // Raw pointers are safe in the tick because Stop ends the loop before it resets either service.
  TzpMessagingService* messaging = messaging_.get();
  TzpFileService* files = files_.get();
  loop_.Start(
      [messaging, files] {
        messaging->OnTick();
        files->OnTick();
      },
      tickMs);
  passwords_.Start();
  // started_ is set before the ports open, so a failure in the try block makes Stop tear down
  // everything built so far.
  started_ = true;
  if (!IsLoopback(config_.listenAddress))
    zpserver::Log(std::string(kUnencryptedWarning) + " (" + config_.listenAddress + ")");
  try {
    TzpPortListener::Options fileOptions;
    fileOptions.name = "file";
    fileOptions.maxFrameBytes = TzpFileService::kMaxFrameBytes;
    fileOptions.receiveChunkBytes = TzpFileService::kReceiveChunkBytes;
    fileOptions.notifyWrites = ZpWriteNotify::kNotify;
    fileOptions.preLoginFrameBytes = TzpFileService::kPreLoginFrameBytes;
    fileOptions.preLoginOutputBytes = TzpFileService::kPreLoginOutputBytes;
    fileOptions.maxConnections = config_.maxConnections;
    fileOptions.maxPerAddress = config_.maxConnectionsPerAddress;
    filePort_ = std::make_unique<TzpPortListener>(&locks_, &loop_, files_.get(), fileOptions);
    config_.filePort = filePort_->Listen(config_.listenAddress, config_.filePort);
    udp_ = std::make_unique<TzpUdpRegistrar>(loop_, sessions_, outgoing_);
    config_.udpPort = udp_->Start(config_.listenAddress, config_.udpPort);
    TzpPortListener::Options options;
    options.maxFrameBytes = config_.maxFrameBytes;
    // The pre-login frame limit never exceeds the configured largest frame.
    options.preLoginFrameBytes = std::min(TzpServerConfig::kPreLoginFrameBytes, config_.maxFrameBytes);
    options.preLoginOutputBytes = TzpServerConfig::kPreLoginOutputBytes;
    options.backlogBytes = TzpServerConfig::kReceiveBacklogBytes;
    options.maxConnections = config_.maxConnections;
    options.maxPerAddress = config_.maxConnectionsPerAddress;
    messagingPort_ = std::make_unique<TzpPortListener>(&locks_, &loop_, messaging_.get(), options);
    port_ = messagingPort_->Listen(config_.listenAddress, config_.port);
  } catch (...) {
    Stop();
    throw;
  }
}

void TzpServerHost::Stop() {
  if (!started_) return;
  started_ = false;
  if (messagingPort_) messagingPort_->Stop();
  if (filePort_) filePort_->Stop();
  if (udp_) udp_->Stop();
  passwords_.Stop();
  // Call runs this on the logic thread, which owns the file service and the sessions, and waits
  // for it. It must come before loop_.Stop, after which Call runs nothing.
  loop_.Call([this] {
    files_->Clear();
    sessions_.Clear();
  });
  loop_.Stop();
  // The objects are released only after the loop has ended, so no tick or posted call can reach a
  // freed service.
  messagingPort_.reset();
  filePort_.reset();
  udp_.reset();
  messaging_.reset();
  files_.reset();
  store_.reset();
}

// This returns 0 before Start and after Stop.
size_t TzpServerHost::ConnectionCount() const {
  return messagingPort_ ? messagingPort_->ConnectionCount() : 0;
}
