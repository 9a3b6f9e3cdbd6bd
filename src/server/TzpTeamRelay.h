#pragma once
// Team traffic on the messaging port: messages (355), pictures (356) and shakes (357), read
// strictly and relayed byte for byte, only from and to members; a picture above the cap is
// dropped. Messages and pictures are kept once for the members who are offline. Logic thread.
#include <cstddef>

#include "protocol/TzpChatBodies.h"

class TzpNetPacket;
class TzpOfflineKeeper;
class TzpReplySender;
class TzpSessionRegistry;
class TzpTeamRepository;
struct TzpSession;

class TzpTeamRelay {
 public:
  TzpTeamRelay(size_t maxStreamBytes, size_t maxPictureBytes, TzpTeamRepository& teams,
               TzpOfflineKeeper& keeper, TzpSessionRegistry& sessions, TzpReplySender& sender);

  void OnTeamTraffic(TzpSession& s, TzpNetPacket& p);

 private:
  const TzpChatLimits limits_;
  const size_t maxPictureBytes_;
  TzpTeamRepository& teams_;
  TzpOfflineKeeper& keeper_;
  TzpSessionRegistry& sessions_;
  TzpReplySender& sender_;
};
