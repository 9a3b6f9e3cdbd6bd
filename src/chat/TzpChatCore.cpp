/*
 * Accepts incoming chat traffic only for known users and teams, showing it through the view and
 * storing it through the inbox, and forwards sends to the outbox. Team messages and pictures for
 * an unknown team are kept as shared packet references in teamBuffers_, with heldCount_ and
 * heldBytes_ tracking totals against the caps. FlushTeamBuffer replays them once the team arrives,
 * and DropTeamBuffer discards them.
 */
#include "chat/TzpChatCore.h"

#include "foundation/TzpNetPacket.h"
#include "model/TzpContactMgr.h"
#include "model/TzpTeam.h"
#include "model/TzpTeamMgr.h"
#include "model/TzpUserMgr.h"
#include "protocol/TzpChatBodies.h"
#include "protocol/ZpCommand.h"

TzpChatCore::TzpChatCore(TzpChatView& view, TzpClientData& data, const TzpClientConfig& config,
                         const TzpGlobalVars& globals, TzpPacketSender& sender, ZpModels& models)
    : view_(view), models_(models), outbox_(data, config, globals, sender), inbox_(data, config) {}

bool TzpChatCore::KnownUser(const std::string& userID) const { return models_.users.FindUser(userID); }

bool TzpChatCore::KnownTeam(const std::string& teamID) const { return models_.teams.FindTeam(teamID); }

void TzpChatCore::Receive(const TzpReceivedMessage& message) {
  // Store also starts awaiting the message's pictures, and ReceivePicture accepts only pictures
  // that are awaited, so a message must pass through here before its pictures.
  view_.ShowMessage(message);
  inbox_.Store(message);
}

void TzpChatCore::OnChatMessage(TzpNetPacket& packet) {
  ZP_ASSERT_ON_THREAD(thread_);
  TzpReceivedMessage m = TzpChatInbox::ReadMessage(packet, ZpChatScope::kOneToOne);
  if (KnownUser(m.key)) Receive(m);
}

void TzpChatCore::OnOfflineMessages(TzpNetPacket& packet, TzpDataSet& scratch, TzpCompress& reader) {
  ZP_ASSERT_ON_THREAD(thread_);
  for (const TzpReceivedMessage& m : TzpChatInbox::ReadOfflineMessages(packet, scratch, reader))
    if (KnownUser(m.key)) Receive(m);
}

void TzpChatCore::OnTeamMessage(TzpNetPacket& packet) {
  ZP_ASSERT_ON_THREAD(thread_);
  // The body position is saved before reading so that a held packet can be read again from its
  // body when it is flushed.
  const size_t body = packet.Position();
  TzpReceivedMessage m = TzpChatInbox::ReadMessage(packet, ZpChatScope::kTeam);
  if (KnownTeam(m.key)) {
    Receive(m);
    return;
  }
  if (m.key.empty()) return;
  // Not known yet: keep it until the team arrives, and ask for the team.
  packet.SetPosition(body);
  if (Hold(m.key, packet)) models_.teams.RequestTeam(m.key);
}

bool TzpChatCore::Hold(const std::string& teamID, TzpNetPacket& packet) {
  std::vector<TzpRef<TzpNetPacket>>& held = teamBuffers_[teamID];
  // The byte test uses a subtraction so it cannot overflow, since heldBytes_ never exceeds
  // kMaxHeldBytes. With 60 MiB held, a 5 MiB packet is refused.
  if (held.size() >= kMaxHeldPerTeam || heldCount_ >= kMaxHeldTotal ||
      packet.Size() > kMaxHeldBytes - heldBytes_) {
    // The operator[] call above created an entry; an empty one is removed so the map keeps no
    // teams without packets.
    if (held.empty()) teamBuffers_.erase(teamID);
    return false;
  }
  held.push_back(TzpRef<TzpNetPacket>::Share(&packet));
  ++heldCount_;
  heldBytes_ += packet.Size();
  return true;
}

void TzpChatCore::FlushTeamBuffer(TzpTeam* team) {
  ZP_ASSERT_ON_THREAD(thread_);
  auto it = teamBuffers_.find(team->teamID);
  if (it == teamBuffers_.end()) return;
  // The list is moved out, erased and its counts subtracted before replay, so the buffer state is
  // already consistent while the view and inbox run.
  const std::vector<TzpRef<TzpNetPacket>> packets = std::move(it->second);
  teamBuffers_.erase(it);
  for (const TzpRef<TzpNetPacket>& p : packets) {
    --heldCount_;
    heldBytes_ -= p->Size();
  }
  for (const TzpRef<TzpNetPacket>& p : packets) {
    // The command tells a held picture from a held message; both are read from their saved body
    // position.
    if (CommandOf(*p) == ZpCommand::cmdTeamPicture) {
      ReceivePicture(*p, ZpChatScope::kTeam);
    } else {
      Receive(TzpChatInbox::ReadMessage(*p, ZpChatScope::kTeam));
    }
  }
}

void TzpChatCore::DropTeamBuffer(const std::string& teamID) {
  ZP_ASSERT_ON_THREAD(thread_);
  auto it = teamBuffers_.find(teamID);
  if (it == teamBuffers_.end()) return;
  for (const TzpRef<TzpNetPacket>& p : it->second) {
    --heldCount_;
    heldBytes_ -= p->Size();
  }
  teamBuffers_.erase(it);
}

void TzpChatCore::OnShake(TzpNetPacket& packet) {
  ZP_ASSERT_ON_THREAD(thread_);
  TzpShakeBody b = ReadShake(packet.Stream());
  // A one-to-one shake is shown under its sender, who is also the conversation.
  if (KnownUser(b.senderID)) view_.ShowShake(false, b.senderID, b.senderID);
}

void TzpChatCore::OnTeamShake(TzpNetPacket& packet) {
  ZP_ASSERT_ON_THREAD(thread_);
  TzpShakeBody b = ReadShake(packet.Stream());
  if (KnownTeam(b.targetID)) view_.ShowShake(true, b.targetID, b.senderID);
}

void TzpChatCore::OnChatPicture(TzpNetPacket& packet, TzpEnhanceStream&, ZpChatScope scope) {
  ZP_ASSERT_ON_THREAD(thread_);
  if (scope == ZpChatScope::kTeam) {
    // A picture of a message held back for its team waits behind that message.
    const size_t body = packet.Position();
    const std::string teamID = packet.ReadText();
    packet.SetPosition(body);
    // A picture is held only when its team is unknown and messages are already held for it.
    // Otherwise it goes straight to ReceivePicture, which ignores pictures whose message was not
    // stored.
    if (!KnownTeam(teamID) && teamBuffers_.count(teamID)) {
      Hold(teamID, packet);
      return;
    }
  }
  ReceivePicture(packet, scope);
}

void TzpChatCore::ReceivePicture(TzpNetPacket& packet, ZpChatScope scope) {
  if (std::optional<TzpReceivedPicture> pic = inbox_.ReceivePicture(packet, scope)) view_.ShowPicture(*pic);
}

void TzpChatCore::TeamMembersChanged(const std::string& teamID, const std::string& userID) {
  ZP_ASSERT_ON_THREAD(thread_);
  view_.TeamMembersChanged(teamID, userID);
}

std::optional<TzpSentMessage> TzpChatCore::SendMessage(const std::string& key, ZpChatScope scope,
                                                       TzpMsgContent& content) {
  ZP_ASSERT_ON_THREAD(thread_);
  std::optional<TzpSentMessage> sent = outbox_.SendMessage(key, scope, content);
  // Recent activity is marked only when the outbox actually sent the message.
  if (sent) {
    if (scope == ZpChatScope::kTeam) {
      models_.teams.TouchTeam(key);
    } else {
      models_.contacts.TouchLastContact(key);
    }
  }
  return sent;
}

void TzpChatCore::SendShake(const std::string& key, ZpChatScope scope) { outbox_.SendShake(key, scope); }

size_t TzpChatCore::BufferedCount(const std::string& teamID) const {
  ZP_ASSERT_ON_THREAD(thread_);
  auto it = teamBuffers_.find(teamID);
  return it == teamBuffers_.end() ? 0 : it->second.size();
}
