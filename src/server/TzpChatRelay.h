#pragma once
// One-to-one traffic on the messaging port: messages (162), shakes (165) and pictures (166).
// Every body is read strictly and relayed byte for byte as its sender wrote it; the sender must
// be the session's user; a picture above the cap is dropped. Messages and pictures for a user
// who is offline are kept (TzpOfflineKeeper) and delivered at login (TzpKeptDelivery). Logic
// thread.
#include <cstddef>
#include <string>
#include <string_view>

#include "protocol/TzpChatBodies.h"
#include "protocol/ZpCommand.h"

class TzpContactRepository;
class TzpNetPacket;
class TzpOfflineKeeper;
class TzpOrganisationRepository;
class TzpReplySender;
class TzpSessionRegistry;
struct TzpSession;

// What becomes of a body whose target is not online.
enum class TzpOfflinePolicy { kKeep, kDiscard };

class TzpChatRelay {
 public:
  TzpChatRelay(size_t maxStreamBytes, size_t maxPictureBytes, TzpOrganisationRepository& org,
               TzpContactRepository& contacts, TzpOfflineKeeper& keeper, TzpSessionRegistry& sessions,
               TzpReplySender& sender);

  void OnChatMessage(TzpSession& s, TzpNetPacket& p);
  void OnShake(TzpSession& s, TzpNetPacket& p);
  void OnChatPicture(TzpSession& s, TzpNetPacket& p);

 private:
  // Relays to the target's session, or keeps the body for later as the policy says.
  void RelayToUser(const std::string& target, ZpCommand command, std::string_view body,
                   const std::string& senderID, const std::string& msgID, TzpOfflinePolicy offline);

  const TzpChatLimits limits_;
  const size_t maxPictureBytes_;
  TzpOrganisationRepository& org_;
  TzpContactRepository& contacts_;
  TzpOfflineKeeper& keeper_;
  TzpSessionRegistry& sessions_;
  TzpReplySender& sender_;
};
