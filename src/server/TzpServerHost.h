#pragma once
// A running server: the store, the logic thread, the password worker, the messaging port, the
// file port (sharing the messaging port's sessions) and the datagram port of the peer-to-peer
// path. Start and Stop from one controlling thread (main, or a test).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "foundation/TzpLock.h"
#include "foundation/TzpNetPacketAllocator.h"
#include "server/TzpPasswordWorker.h"
#include "server/TzpServerConfig.h"
#include "server/TzpServerLoop.h"
#include "server/TzpSessionRegistry.h"

class TzpFileService;
class TzpMessagingService;
class TzpPortListener;
class TzpServerStore;
class TzpUdpRegistrar;

class TzpServerHost {
 public:
  // Bounds of the logic thread's tick, which closes idle connections.
  static constexpr uint32_t kMaxTickMs = 1000;
  static constexpr uint32_t kMinTickMs = 20;

  // Logged at start when the server listens beyond loopback.
  static constexpr char kUnencryptedWarning[] =
      "warning: listening beyond loopback; traffic, passwords included, is not encrypted";

  // True for an address of 127.0.0.0/8.
  static bool IsLoopback(const std::string& address);

  explicit TzpServerHost(TzpServerConfig config);
  ~TzpServerHost();
  TzpServerHost(const TzpServerHost&) = delete;
  TzpServerHost& operator=(const TzpServerHost&) = delete;

  // Opens the store and listens on the three ports (the file and datagram ports first, so that
  // the messaging port tells their real numbers); raises std::runtime_error or TzpException
  // (store missing, address in use).
  void Start();
  // Closes every connection and ends the threads; the store is closed last.
  void Stop();

  uint16_t Port() const { return port_; }
  uint16_t FilePort() const { return config_.filePort; }
  uint16_t UdpPort() const { return config_.udpPort; }
  const TzpServerConfig& Config() const { return config_; }
  // Connections the messaging port has admitted and not yet seen closed.
  size_t ConnectionCount() const;
  // Runs fn on the logic thread and waits; fn may use the store and the sessions.
  void RunOnLoop(const std::function<void()>& fn) { loop_.Call(fn); }
  TzpServerStore& Store() { return *store_; }
  TzpFileService& Files() { return *files_; }
  TzpMessagingService& Messaging() { return *messaging_; }
  TzpUdpRegistrar& Udp() { return *udp_; }
  TzpSessionRegistry& Sessions() { return sessions_; }
  // The password worker (tests hold it up to see what waits for it).
  TzpPasswordWorker& Passwords() { return passwords_; }

 private:
  TzpServerConfig config_;
  TzpLockMgr locks_;
  TzpNetPacketAllocator outgoing_;  // every packet the server builds; outlives the listeners
  std::unique_ptr<TzpServerStore> store_;
  TzpSessionRegistry sessions_;
  TzpServerLoop loop_;
  TzpPasswordWorker passwords_;
  std::unique_ptr<TzpMessagingService> messaging_;
  std::unique_ptr<TzpFileService> files_;
  std::unique_ptr<TzpPortListener> messagingPort_;
  std::unique_ptr<TzpPortListener> filePort_;
  std::unique_ptr<TzpUdpRegistrar> udp_;
  uint16_t port_ = 0;
  bool started_ = false;
};
