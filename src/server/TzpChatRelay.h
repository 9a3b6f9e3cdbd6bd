#pragma once
// One-to-one traffic on the messaging port: messages (162), kept messages (163), shakes (165)
// and pictures (166). Every body is read strictly and relayed byte for byte as its sender wrote
// it; the sender must be the session's user. Logic thread.
#include <cstddef>
#include <string>
#include <string_view>

#include "protocol/TzpChatBodies.h"
#include "protocol/ZpCommand.h"

class TzpContactRepository;
class TzpKeptPacketRepository;
class TzpNetPacket;
class TzpOrganisationRepository;
class TzpReplySender;
class TzpSessionRegistry;
struct TzpSession;

// Whether a 163 goes out when no message waits.
enum class TzpKeptReply { kOnlyWhenSome, kAlways };
// What becomes of a body whose target is not online.
enum class TzpOfflinePolicy { kKeep, kDiscard };

class TzpChatRelay {
 public:
  TzpChatRelay(size_t maxStreamBytes, TzpOrganisationRepository& org, TzpContactRepository& contacts,
               TzpKeptPacketRepository& kept, TzpSessionRegistry& sessions, TzpReplySender& sender);

  void OnChatMessage(TzpSession& s, TzpNetPacket& p);
  void OnShake(TzpSession& s, TzpNetPacket& p);
  void OnChatPicture(TzpSession& s, TzpNetPacket& p);
  // 163 with the kept messages, then their pictures.
  void DeliverKeptMessages(TzpSession& s, TzpKeptReply reply);

 private:
  // Relays to the target's session, or keeps the body for later as the policy says.
  void RelayToUser(const std::string& target, ZpCommand command, std::string_view body,
                   const std::string& senderID, const std::string& msgID, TzpOfflinePolicy offline);

  const TzpChatLimits limits_;
  TzpOrganisationRepository& org_;
  TzpContactRepository& contacts_;
  TzpKeptPacketRepository& kept_;
  TzpSessionRegistry& sessions_;
  TzpReplySender& sender_;
};
