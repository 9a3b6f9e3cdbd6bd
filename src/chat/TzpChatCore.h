#pragma once
// The chat window's work apart from drawing: whether a received message, shake or offline
// message belongs to a conversation that can be shown (a known user or team), team messages held
// back until their team arrives (asking the server for it), storing messages, writing pictures,
// and the recent-activity marks after sending. A view shows what it decides: the chat window in
// the GUI, JSON lines in the headless client. UI thread.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "chat/TzpChatInbox.h"
#include "chat/TzpChatOutbox.h"
#include "session/TzpClientUi.h"

class TzpChatCore : public TzpChatUi {
 public:
  // The session's database, configuration and globals must exist and outlive this.
  explicit TzpChatCore(TzpChatView& view);
  ~TzpChatCore() override;
  TzpChatCore(const TzpChatCore&) = delete;
  TzpChatCore& operator=(const TzpChatCore&) = delete;

  void OnChatMessage(TzpNetPacket& packet) override;
  void OnOfflineMessages(TzpNetPacket& packet, TzpDataSet& scratch, TzpCompress& reader) override;
  void OnShake(TzpNetPacket& packet) override;
  void OnChatPicture(TzpNetPacket& packet, TzpEnhanceStream& work, bool team) override;
  void OnTeamMessage(TzpNetPacket& packet) override;
  void OnTeamShake(TzpNetPacket& packet) override;
  void FlushTeamBuffer(TzpTeam* team) override;
  void TeamMembersChanged(const std::string& teamID, const std::string& userID) override;

  // Sends to a user or a team and marks the recent activity (recent contacts, team order).
  std::optional<TzpSentMessage> SendMessage(const std::string& key, bool team, TzpMsgContent& content);
  void SendShake(const std::string& key, bool team);

  // Team packets held back for a team not known yet.
  size_t BufferedCount(const std::string& teamID) const;
  TzpChatInbox& Inbox() { return inbox_; }

 private:
  void Receive(const TzpReceivedMessage& message);

  TzpChatView& view_;
  TzpChatOutbox outbox_;
  TzpChatInbox inbox_;
  // Team id -> received 355 packets (one reference each), positioned at their body.
  std::map<std::string, std::vector<TzpNetPacket*>> teamBuffers_;
};
