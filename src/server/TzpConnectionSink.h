#pragma once
// What a port's service does with the events of its connections. Called on the logic thread,
// in the order the connections produced them.
#include "foundation/TzpRef.h"

class TzpCommUnit;
class TzpNetPacket;

class TzpConnectionSink {
 public:
  virtual ~TzpConnectionSink() = default;
  // A new connection; the sink keeps the reference it is handed until OnClosed or shutdown.
  virtual void OnOpened(TzpRef<TzpCommUnit> unit) = 0;
  // One received packet, positioned at its payload; references are held for the call.
  virtual void OnPacket(TzpCommUnit* unit, TzpNetPacket& packet) = 0;
  // The connection is closed; no packet of it follows.
  virtual void OnClosed(TzpCommUnit* unit) = 0;
  // A write of the packet completed (ports that ask for it only); references held for the call.
  virtual void OnWritten(TzpCommUnit*, TzpNetPacket&) {}
};
