#pragma once
// The datagram endpoint of the peer-to-peer path, served by its own I/O pool. This client never
// opens it: the socket stays invalid, every write answers false (or raises when asked) and no
// datagram arrives, so every transfer runs over the file connection.
#include <atomic>
#include <cstdint>
#include <string>

#include "foundation/TzpLock.h"
#include "foundation/TzpNetPacketAllocator.h"
#include "net/TzpSocketThreadPool.h"

class TzpLogicThreadPool;

class TzpUDPServer : public TzpUDPServerBase {
 public:
  static constexpr uint32_t kOpSendCompleted = 5;

  TzpUDPServer(TzpLockMgr* lockMgr, TzpLogicThreadPool* pool, TzpNetPacketAllocator* packets);
  ~TzpUDPServer() override;
  TzpUDPServer(const TzpUDPServer&) = delete;
  TzpUDPServer& operator=(const TzpUDPServer&) = delete;

  // Sends one finished packet to address:port. Closed: raises TzpException ("TzpUDPServer is
  // closed") when asked, else false.
  bool Write(TzpNetPacket* packet, const std::string& address, bool raiseIfClosed, uint16_t port);
  // I/O threads: a completed send gives its packet back; anything else is reported.
  void HandleOperation(TzpNetPacket* packet, uint32_t bytes, uint32_t error) override;
  void OnConnectionError(TzpNetPacket* packet, uint32_t error) override;
  void StopSocket();
  bool IsOpen() const { return socket_.load() != zp::kInvalidSocket; }

 private:
  TzpLogicThreadPool* pool_;
  TzpNetPacketAllocator* packets_;
  TzpUDPThreadPool ioPool_;
  TzpLock* lock_;
  std::atomic<zp::ZpSocket> socket_{zp::kInvalidSocket};
};
