#pragma once
// Where the core's requests to the messaging server go: the client manager in the program (its
// client socket's send queue), a recorder in tests. Any thread.
#include "foundation/TzpRef.h"
#include "protocol/ZpCommand.h"

class TzpNetPacket;

class TzpPacketSender {
 public:
  virtual ~TzpPacketSender() = default;
  // A new request: command set, header written with success byte 1.
  virtual TzpRef<TzpNetPacket> NewRequest(ZpCommand command) = 0;
  // Queues the packet on the connection, which takes it over; without a connection it is dropped.
  virtual void Send(TzpRef<TzpNetPacket> packet) = 0;
};
