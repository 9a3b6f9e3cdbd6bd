#pragma once
// The file connection as the session sees it (the file socket implements it). OnConnected and
// OnPacketSent come on network worker threads, the rest on the UI thread.
#include "foundation/TzpRef.h"

class TzpCommUnit;
class TzpNetPacket;

class TzpFileConnection {
 public:
  virtual ~TzpFileConnection() = default;
  // The file connection is up: set its connected flag and send 251 with the user ID.
  virtual void OnConnected(TzpCommUnit* unit) = 0;
  // A send on the file connection `unit` completed.
  virtual void OnPacketSent(TzpCommUnit* unit, TzpNetPacket* packet) = 0;
  // The file connection `unit` closed (UI thread): clear the flags and connect again.
  virtual void OnClosed(TzpCommUnit* unit) = 0;
  virtual bool IsConnected() const = 0;
  // Queues a packet on the file connection, which takes it over.
  virtual void SendPacket(TzpRef<TzpNetPacket> packet) = 0;
  // Connects to the file port of the messaging server (after a successful login).
  virtual void ConnectToServer() = 0;
  // Nothing queued, no chunk handed out and every write on the connection completed.
  virtual bool IsFlushed() = 0;
  // Ends the connection for good: no reconnect after its close; the sending side is shut so the
  // server reads everything written before it closes its end.
  virtual void Finish() = 0;
};
