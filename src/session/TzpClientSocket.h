#pragma once
// The connection to the messaging server: the engine in client mode, whose thread connects (and
// reconnects on request), drains a queue of outgoing packets in order, and sends a heartbeat
// (452, header only) after 10 s with nothing to do. Receiving runs on the I/O and logic pools.
#include <atomic>
#include <cstdint>
#include <deque>

#include "foundation/TzpNetPacketAllocator.h"
#include "foundation/TzpRef.h"
#include "net/TzpSocketServer.h"

class TzpNetEventSink;

class TzpClientSocket : public TzpSocketServer {
 public:
  static constexpr uint32_t kHeartbeatIdleMs = 10000;
  static constexpr uint32_t kMaxPooledUnits = 50;
  // After a send pass that could not write (no connection, or it is closed), the queue is tried
  // again after this long instead of at once.
  static constexpr uint32_t kSendRetryMs = 100;

  // Errors are reported to `sink`, which must outlive the socket.
  TzpClientSocket(TzpLockMgr* lockMgr, TzpLogicThreadPool* pool, TzpNetPacketAllocator* packets,
                  TzpNetEventSink& sink, uint32_t heartbeatIdleMs = kHeartbeatIdleMs);
  ~TzpClientSocket() override;

  // Queues a packet (the queue holds it until it is written). Any thread.
  void Send(TzpRef<TzpNetPacket> packet);

  // Set once the connect-time requests are on the connection, cleared when it closes (UI thread).
  // The queue is written only while connected.
  bool Connected() const { return connected_.load(); }
  void SetConnected(bool on);
  size_t QueuedCount();
  // How many idle periods (kHeartbeatIdleMs with nothing to send) have passed.
  uint64_t IdlePeriods() const { return idlePeriods_.load(); }

  // Reported to the sink as a log message.
  void OnError(const std::string& text) override;

 protected:
  void Run() override;
  // Writes the oldest queued packet; false when nothing could be written.
  bool SendStep();
  void HeartbeatStep();

 private:
  std::atomic<bool> connected_{false};
  std::atomic<uint64_t> idlePeriods_{0};
  TzpLock* lock_;
  TzpEvent sendEvent_{ZpEventReset::kManual, ZpEventInitially::kClear};
  TzpNetEventSink& sink_;
  std::deque<TzpRef<TzpNetPacket>> queue_;
  TzpRef<TzpNetPacket> heartbeat_;
  uint32_t heartbeatIdleMs_;
};
