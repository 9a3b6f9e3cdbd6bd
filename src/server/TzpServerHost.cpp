#include "server/TzpServerHost.h"

#include <algorithm>

#include "server/TzpMessagingService.h"
#include "server/TzpPortListener.h"
#include "server/TzpServerStore.h"

TzpServerHost::TzpServerHost(TzpServerConfig config) : config_(std::move(config)), outgoing_(&locks_) {}

TzpServerHost::~TzpServerHost() { Stop(); }

void TzpServerHost::Start() {
  if (started_) return;
  store_ = TzpServerStore::Open(config_.dataDir, false);
  messaging_ =
      std::make_unique<TzpMessagingService>(config_, *store_, sessions_, loop_, passwords_, outgoing_);
  const uint32_t tickMs = std::clamp<uint32_t>(config_.idleTimeoutMs / 4, kMinTickMs, kMaxTickMs);
  TzpMessagingService* messaging = messaging_.get();
  loop_.Start([messaging] { messaging->OnTick(); }, tickMs);
  passwords_.Start();
  started_ = true;
  messagingPort_ =
      std::make_unique<TzpPortListener>(&locks_, &loop_, messaging_.get(), config_.maxFrameBytes);
  try {
    port_ = messagingPort_->Listen(config_.listenAddress, config_.port);
  } catch (...) {
    Stop();
    throw;
  }
}

void TzpServerHost::Stop() {
  if (!started_) return;
  started_ = false;
  messagingPort_->Stop();
  passwords_.Stop();
  loop_.Call([this] { sessions_.Clear(); });
  loop_.Stop();
  messagingPort_.reset();
  messaging_.reset();
  store_.reset();
}
