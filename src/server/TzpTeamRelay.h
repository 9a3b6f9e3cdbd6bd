#pragma once
// Team traffic on the messaging port: messages (355), pictures (356) and shakes (357), read
// strictly and relayed byte for byte, only from and to members; messages and pictures are kept
// for members who are offline. Logic thread.
#include <cstddef>

#include "protocol/TzpChatBodies.h"

class TzpKeptPacketRepository;
class TzpNetPacket;
class TzpReplySender;
class TzpSessionRegistry;
class TzpTeamRepository;
struct TzpSession;

class TzpTeamRelay {
 public:
  TzpTeamRelay(size_t maxStreamBytes, TzpTeamRepository& teams, TzpKeptPacketRepository& kept,
               TzpSessionRegistry& sessions, TzpReplySender& sender);

  void OnTeamTraffic(TzpSession& s, TzpNetPacket& p);
  // What was kept for the user while offline, in the order it came.
  void DeliverKeptTeamTraffic(TzpSession& s);

 private:
  const TzpChatLimits limits_;
  TzpTeamRepository& teams_;
  TzpKeptPacketRepository& kept_;
  TzpSessionRegistry& sessions_;
  TzpReplySender& sender_;
};
