#include "server/TzpServerHost.h"

#include <algorithm>

#include "server/TzpFileService.h"
#include "server/TzpMessagingService.h"
#include "server/TzpPortListener.h"
#include "server/TzpServerStore.h"
#include "server/TzpUdpRegistrar.h"

TzpServerHost::TzpServerHost(TzpServerConfig config) : config_(std::move(config)), outgoing_(&locks_) {}

TzpServerHost::~TzpServerHost() { Stop(); }

void TzpServerHost::Start() {
  if (started_) return;
  store_ = TzpServerStore::Open(config_.dataDir, TzpStoreOpen::kExisting);
  files_ = std::make_unique<TzpFileService>(config_, *store_, sessions_, outgoing_);
  messaging_ =
      std::make_unique<TzpMessagingService>(config_, *store_, sessions_, loop_, passwords_, outgoing_);
  const uint32_t tickMs = std::clamp<uint32_t>(config_.idleTimeoutMs / 4, kMinTickMs, kMaxTickMs);
  TzpMessagingService* messaging = messaging_.get();
  TzpFileService* files = files_.get();
  loop_.Start(
      [messaging, files] {
        messaging->OnTick();
        files->OnTick();
      },
      tickMs);
  passwords_.Start();
  started_ = true;
  try {
    TzpPortListener::Options fileOptions;
    fileOptions.maxFrameBytes = TzpFileService::kMaxFrameBytes;
    fileOptions.receiveChunkBytes = TzpFileService::kReceiveChunkBytes;
    fileOptions.notifyWrites = ZpWriteNotify::kNotify;
    filePort_ = std::make_unique<TzpPortListener>(&locks_, &loop_, files_.get(), fileOptions);
    config_.filePort = filePort_->Listen(config_.listenAddress, config_.filePort);
    udp_ = std::make_unique<TzpUdpRegistrar>(loop_, sessions_, outgoing_);
    config_.udpPort = udp_->Start(config_.listenAddress, config_.udpPort);
    messagingPort_ =
        std::make_unique<TzpPortListener>(&locks_, &loop_, messaging_.get(), config_.maxFrameBytes);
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
  loop_.Call([this] {
    files_->Clear();
    sessions_.Clear();
  });
  loop_.Stop();
  messagingPort_.reset();
  filePort_.reset();
  udp_.reset();
  messaging_.reset();
  files_.reset();
  store_.reset();
}
