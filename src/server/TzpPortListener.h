#pragma once
// One listening port of the server: the engine in listening mode with small receive buffers,
// and a logic pool of exactly one worker that hands every connection event, in order, to the
// port's service on the logic thread (write completions too, when the service asks for them).
// The worker admits connections within the caps and sets the limits they start with.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/TzpNetPacketAllocator.h"
#include "net/ZpNetFlags.h"

class TzpConnectionAdmission;
class TzpConnectionSink;
class TzpServerLoop;
class TzpSocketServer;
class TzpLogicThreadPool;

class TzpPortListener {
 public:
  // Receive buffer of each read: 1,000 idle connections with three reads each stay small.
  static constexpr uint32_t kReceiveChunkBytes = 64 * 1024;
  static constexpr uint32_t kPooledPackets = 4096;
  static constexpr uint32_t kPooledUnits = 256;

  struct Options {
    std::string name = "messaging";  // in log lines
    size_t maxFrameBytes = 0;
    uint32_t receiveChunkBytes = kReceiveChunkBytes;
    ZpWriteNotify notifyWrites = ZpWriteNotify::kSilent;  // kNotify: the sink's OnWritten is called
    // Limits a new connection starts with, until its service lifts them at login (0 = none): the
    // largest frame and the output queued for a peer that does not read.
    size_t preLoginFrameBytes = 0;
    size_t preLoginOutputBytes = 0;
    // Received frames that may wait for the sink before the connection is no longer read (0 = any).
    size_t backlogBytes = 0;
    // Connections open at once, in all and from one address (0 = any); more are closed at once.
    uint32_t maxConnections = 0;
    uint32_t maxPerAddress = 0;
  };

  TzpPortListener(TzpLockMgr* locks, TzpServerLoop* loop, TzpConnectionSink* sink, const Options& options);
  ~TzpPortListener();
  TzpPortListener(const TzpPortListener&) = delete;
  TzpPortListener& operator=(const TzpPortListener&) = delete;

  // Binds and listens; returns the port (the chosen one when `port` is 0). Raises TzpException.
  uint16_t Listen(const std::string& address, uint16_t port);
  // Closes the listening socket and every connection and stops the worker; the closed events
  // that could not be delivered are the service's to clean up at shutdown.
  void Stop();
  // Connections open now (admitted and not yet reported closed).
  size_t ConnectionCount() const;

 private:
  class Pool;
  class Server;

  Options options_;
  std::unique_ptr<TzpConnectionAdmission> admission_;
  TzpNetPacketAllocator packets_;
  std::unique_ptr<Pool> pool_;
  std::unique_ptr<Server> server_;
};
