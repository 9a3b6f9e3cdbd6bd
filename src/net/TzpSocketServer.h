#pragma once
// The TCP connection engine. In client mode its thread connects to a host and port, retrying
// every 100 ms while a connection is wanted, and keeps one current unit; in listening mode it
// accepts connections, one unit each. All socket I/O runs on the fixed I/O pool; packets and
// connection events go to the logic pool. A subclass that overrides what the server thread calls
// (OnError, OnClientExecute, OnAccept) stops the server in its own destructor.
#include <atomic>
#include <cstdint>
#include <string>

#include "net/TzpCommUnit.h"
#include "net/TzpEvent.h"
#include "net/TzpSocketThreadPool.h"
#include "net/TzpThread.h"
#include "platform/ZpMutex.h"

class TzpLogicThreadPool;

class TzpSocketServer : public TzpThread {
 public:
  static constexpr uint32_t kConnectRetryMs = 100;
  static constexpr uint32_t kAcceptPollMs = 200;
  static constexpr int kListenBacklog = 512;

  TzpSocketServer(TzpLockMgr* lockMgr, TzpLogicThreadPool* pool, uint32_t maxPooledUnits,
                  TzpNetPacketAllocator* packets, uint32_t ioThreads = 0);
  // A subclass that overrides the virtual operations must call WaitForShutdownToComplete in its
  // own destructor: the server thread calls them.
  ~TzpSocketServer() override;

  // Client mode: connect on the server thread; returns at once.
  void Connect(const std::string& host, uint16_t port, ZpWriteNotify notify, uint32_t userTag);
  // Listening mode: binds and listens now (raises TzpException on failure), then accepts on the
  // server thread. Port 0 picks a free port (see ListenPort).
  void Listen(const std::string& address, uint16_t port, ZpWriteNotify notify, uint32_t userTag);
  uint16_t ListenPort() const { return listenPort_; }

  void StopSocket();
  void Stop();
  // Stops everything: the server thread, then the I/O threads once they have handled what the
  // closing left them, then every unit. The server is only fit for destruction afterwards. Not
  // from the server's own threads (it waits for them).
  void WaitForShutdownToComplete();

  // Error texts of the engine; the base writes them to the debug output.
  virtual void OnError(const std::string& text);
  // The current unit (no reference added) or null.
  TzpCommUnit* GetCurrentUnit();

  // Handles one completion of the I/O port; takes over the references the operation carried.
  void HandleOperation(TzpRef<TzpCommUnit> unit, TzpRef<TzpNetPacket> packet, uint32_t error, uint32_t bytes);
  TzpIOCP* Port() { return ioPool_.GetPort(); }
  TzpLockMgr* LockMgr() const { return lockMgr_; }
  TzpCommUnitAllocator* Units() { return &units_; }
  TzpNetPacketAllocator* Packets() const { return packets_; }

 protected:
  void Run() override;
  TzpEvent& ShutdownEvent() { return shutdown_; }
  TzpEvent& ConnectEvent() { return connect_; }
  // One connection attempt.
  virtual void OnClientExecute();
  // Accepts the connections waiting on the listening socket.
  virtual void OnAccept();

 private:
  static ZpWriteNotify Notify(bool on) { return on ? ZpWriteNotify::kNotify : ZpWriteNotify::kSilent; }

  TzpLogicThreadPool* pool_;
  TzpNetPacketAllocator* packets_;
  TzpCommUnitAllocator units_;
  TzpEvent shutdown_{ZpEventReset::kManual};
  TzpEvent connect_{ZpEventReset::kManual};
  TzpSocketThreadPool ioPool_;
  TzpLockMgr* lockMgr_;
  zp::ZpMutex targetMutex_;  // guards the target, the mode and the current unit
  bool clientMode_ ZP_GUARDED_BY(targetMutex_) = true;
  ZpWriteNotify notifyWrite_ ZP_GUARDED_BY(targetMutex_) = ZpWriteNotify::kSilent;
  std::string host_ ZP_GUARDED_BY(targetMutex_);
  uint16_t port_ ZP_GUARDED_BY(targetMutex_) = 0;
  uint32_t userTag_ ZP_GUARDED_BY(targetMutex_) = 0;
  TzpRef<TzpCommUnit> currentUnit_ ZP_GUARDED_BY(targetMutex_);
  zp::ZpSocket listenSocket_ ZP_GUARDED_BY(targetMutex_) = zp::kInvalidSocket;
  std::atomic<uint16_t> listenPort_{0};
};
