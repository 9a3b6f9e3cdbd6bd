#pragma once
// The peer-to-peer file path beside the file connection. Its endpoint is never opened in this
// client, so no peer ever becomes reachable, TryStartSend always leaves a transfer to the file
// connection and the registration with the server (301, every 20 s) sends nothing. The peer
// table, punches and blocks come with opening the endpoint. Its thread runs the registration
// timer; the owner starts it and stops it before deleting.
#include <cstdint>
#include <mutex>
#include <string>

#include "filetransfer/TzpChatFile.h"
#include "filetransfer/TzpNetFile.h"
#include "filetransfer/TzpUDPServer.h"
#include "net/TzpEvent.h"
#include "net/TzpThread.h"

class TzpClientConfig;
class TzpGlobalVars;

class TzpUDPFileSocket : public TzpThread {
 public:
  static constexpr uint32_t kRegisterIntervalMs = 20000;

  // Registers as the user of `globals` with config.server; both must outlive the socket.
  TzpUDPFileSocket(TzpLockMgr* lockMgr, TzpLogicThreadPool* pool, TzpNetPacketAllocator* packets,
                   ZpClock clock, const TzpClientConfig& config, const TzpGlobalVars& globals);
  ~TzpUDPFileSocket() override;

  // Closes the endpoint and ends the thread (waits for it).
  void Stop();
  // Tells the server at the messaging host's UdpPort who we are and asks for the known peers'
  // addresses. Throttled: nothing within kRegisterIntervalMs of the last one. True when the
  // datagram went out, which needs the open endpoint.
  bool Register(bool throttled);
  // A peer reachable over the endpoint: none while it is closed.
  bool IsPeerReachable(const std::string& userID) const;
  // Would start a direct send over the endpoint; false leaves it to the file connection, which is
  // always the case while the endpoint is closed.
  bool TryStartSend(const TzpChatFile& chatFile);
  bool IsOpen() const { return server_.IsOpen(); }

 protected:
  void Run() override;

 private:
  TzpUDPServer server_;
  TzpNetPacketAllocator* packets_;
  const TzpClientConfig& config_;
  const TzpGlobalVars& globals_;
  ZpClock clock_;
  TzpEvent stop_{ZpEventReset::kManual, ZpEventInitially::kClear};
  std::mutex registerMutex_;
  uint64_t lastRegister_ = 0;
  bool registered_ = false;
};
