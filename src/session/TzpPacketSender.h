#pragma once
// Something that queues packets on a connection: the client socket's send queue in the program,
// a recorder in tests.
class TzpNetPacket;

class TzpPacketSender {
 public:
  virtual ~TzpPacketSender() = default;
  // Queues the packet; with addRef false the queue takes over the caller's reference. Any thread.
  virtual void Send(TzpNetPacket* packet, bool addRef) = 0;
};
