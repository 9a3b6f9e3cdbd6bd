#include "chat/TzpChatCore.h"

#include "protocol/TzpChatBodies.h"
#include "foundation/TzpNetPacket.h"
#include "model/TzpContactMgr.h"
#include "model/TzpTeam.h"
#include "model/TzpTeamMgr.h"
#include "model/TzpUserMgr.h"
#include "session/ZpClientGlobals.h"

namespace {
bool KnownUser(const std::string& userID) { return gUserMgr && gUserMgr->FindUser(userID); }
bool KnownTeam(const std::string& teamID) { return gTeamMgr && gTeamMgr->FindTeam(teamID); }
}  // namespace

TzpChatCore::TzpChatCore(TzpChatView& view)
    : view_(view), outbox_(*gClientData, *gClientConfig, *gGlobalVars), inbox_(*gClientData, *gClientConfig) {}

TzpChatCore::~TzpChatCore() {
  for (auto& [team, packets] : teamBuffers_)
    for (TzpNetPacket* p : packets) p->Release();
}

void TzpChatCore::Receive(const TzpReceivedMessage& message) {
  view_.ShowMessage(message);
  inbox_.Store(message);
}

void TzpChatCore::OnChatMessage(TzpNetPacket& packet) {
  TzpReceivedMessage m = TzpChatInbox::ReadMessage(packet, false);
  if (KnownUser(m.key)) Receive(m);
}

void TzpChatCore::OnOfflineMessages(TzpNetPacket& packet, TzpDataSet& scratch, TzpCompress& reader) {
  for (const TzpReceivedMessage& m : TzpChatInbox::ReadOfflineMessages(packet, scratch, reader))
    if (KnownUser(m.key)) Receive(m);
}

void TzpChatCore::OnTeamMessage(TzpNetPacket& packet) {
  const size_t body = packet.Position();
  TzpReceivedMessage m = TzpChatInbox::ReadMessage(packet, true);
  if (KnownTeam(m.key)) {
    Receive(m);
    return;
  }
  if (m.key.empty()) return;
  // Not known yet: keep it until the team arrives, and ask for the team.
  packet.SetPosition(body);
  packet.AddRef();
  teamBuffers_[m.key].push_back(&packet);
  if (gTeamMgr) gTeamMgr->RequestTeam(m.key);
}

void TzpChatCore::FlushTeamBuffer(TzpTeam* team) {
  auto it = teamBuffers_.find(team->teamID);
  if (it == teamBuffers_.end()) return;
  std::vector<TzpNetPacket*> packets = std::move(it->second);
  teamBuffers_.erase(it);
  for (TzpNetPacket* p : packets) {
    Receive(TzpChatInbox::ReadMessage(*p, true));
    p->Release();
  }
}

void TzpChatCore::OnShake(TzpNetPacket& packet) {
  TzpShakeBody b = ReadShake(packet.Stream());
  if (KnownUser(b.senderID)) view_.ShowShake(false, b.senderID, b.senderID);
}

void TzpChatCore::OnTeamShake(TzpNetPacket& packet) {
  TzpShakeBody b = ReadShake(packet.Stream());
  if (KnownTeam(b.targetID)) view_.ShowShake(true, b.targetID, b.senderID);
}

void TzpChatCore::OnChatPicture(TzpNetPacket& packet, TzpEnhanceStream&, bool team) {
  if (std::optional<TzpReceivedPicture> pic = inbox_.ReceivePicture(packet, team)) view_.ShowPicture(*pic);
}

void TzpChatCore::TeamMembersChanged(const std::string& teamID, const std::string& userID) {
  view_.TeamMembersChanged(teamID, userID);
}

std::optional<TzpSentMessage> TzpChatCore::SendMessage(const std::string& key, bool team, TzpMsgContent& content) {
  std::optional<TzpSentMessage> sent = outbox_.SendMessage(key, team, content);
  if (sent) {
    if (team && gTeamMgr) {
      gTeamMgr->TouchTeam(key);
    } else if (!team && gContactMgr) {
      gContactMgr->TouchLastContact(key);
    }
  }
  return sent;
}

void TzpChatCore::SendShake(const std::string& key, bool team) { outbox_.SendShake(key, team); }

size_t TzpChatCore::BufferedCount(const std::string& teamID) const {
  auto it = teamBuffers_.find(teamID);
  return it == teamBuffers_.end() ? 0 : it->second.size();
}
