#pragma once
// The connection to the messaging server: the engine in client mode, whose thread connects (and
// reconnects on request), drains a queue of outgoing packets in order, and sends a heartbeat
// (452, header only) after 10 s with nothing to do. Receiving runs on the I/O and logic pools.
#include <atomic>
#include <cstdint>
#include <deque>

#include "foundation/TzpNetPacketAllocator.h"
#include "net/TzpSocketServer.h"
#include "ports/TzpPacketSender.h"

class TzpClientSocket : public TzpSocketServer, public TzpPacketSender {
 public:
  static constexpr uint32_t kHeartbeatIdleMs = 10000;
  static constexpr uint32_t kMaxPooledUnits = 50;
  // After a send pass that could not write (no connection, or it is closed), the queue is tried
  // again after this long instead of at once.
  static constexpr uint32_t kSendRetryMs = 100;
  static constexpr uint32_t kHeartbeatCommand = 452;

  TzpClientSocket(TzpLockMgr* lockMgr, TzpLogicThreadPool* pool, TzpNetPacketAllocator* packets,
                  uint32_t heartbeatIdleMs = kHeartbeatIdleMs);
  ~TzpClientSocket() override;

  // Queues a packet; without addRef the queue takes over the caller's reference. Any thread.
  void Send(TzpNetPacket* packet, bool addRef) override;

  // Set once the connect-time requests are on the connection, cleared when it closes (UI thread).
  // The queue is written only while connected.
  bool Connected() const { return connected_.load(); }
  void SetConnected(bool on);
  size_t QueuedCount();

  // Reported to the client manager's window as a log message.
  void OnError(const std::string& text) override;

 protected:
  void Run() override;
  // Writes the oldest queued packet; false when nothing could be written.
  bool SendStep();
  void HeartbeatStep();

 private:
  std::atomic<bool> connected_{false};
  TzpLock* lock_;
  TzpEvent sendEvent_{true, false};
  std::deque<TzpNetPacket*> queue_;
  TzpNetPacket* heartbeat_;
  uint32_t heartbeatIdleMs_;
};
