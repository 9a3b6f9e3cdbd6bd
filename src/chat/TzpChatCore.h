#pragma once
// The chat window's work apart from drawing: whether a received message, shake or offline
// message belongs to a conversation that can be shown (a known user or team), team messages held
// back until their team arrives (asking the server for it), storing messages, writing pictures,
// and the recent-activity marks after sending. A view shows what it decides: the chat window in
// the GUI, JSON lines in the headless client. Owned by whoever shows the chat and registered as
// the session's chat handler; UI thread.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "chat/TzpChatInbox.h"
#include "chat/TzpChatOutbox.h"
#include "foundation/TzpRef.h"
#include "model/ZpModels.h"
#include "platform/ZpThreadChecker.h"
#include "ports/TzpPacketHandlers.h"

class TzpChatCore : public TzpChatHandler {
 public:
  // Team packets held back for teams not known yet: per team, and in all (count and bytes).
  // Beyond them a packet is dropped.
  static constexpr size_t kMaxHeldPerTeam = 100;
  static constexpr size_t kMaxHeldTotal = 1000;
  static constexpr size_t kMaxHeldBytes = size_t(64) << 20;

  // The session's database, configuration, globals, packet sender and models; all must outlive
  // this.
  TzpChatCore(TzpChatView& view, TzpClientData& data, const TzpClientConfig& config,
              const TzpGlobalVars& globals, TzpPacketSender& sender, ZpModels& models);
  TzpChatCore(const TzpChatCore&) = delete;
  TzpChatCore& operator=(const TzpChatCore&) = delete;

  void OnChatMessage(TzpNetPacket& packet) override;
  void OnOfflineMessages(TzpNetPacket& packet, TzpDataSet& scratch, TzpCompress& reader) override;
  void OnShake(TzpNetPacket& packet) override;
  void OnChatPicture(TzpNetPacket& packet, TzpEnhanceStream& work, ZpChatScope scope) override;
  // Keeps a reference to a packet of a team not known yet (a message, or a picture of a message
  // held back): the packet must be reference-counted.
  void OnTeamMessage(TzpNetPacket& packet) override;
  void OnTeamShake(TzpNetPacket& packet) override;
  void FlushTeamBuffer(TzpTeam* team) override;
  void DropTeamBuffer(const std::string& teamID) override;
  void TeamMembersChanged(const std::string& teamID, const std::string& userID) override;

  // Sends to a user or a team and marks the recent activity (recent contacts, team order).
  std::optional<TzpSentMessage> SendMessage(const std::string& key, ZpChatScope scope,
                                            TzpMsgContent& content);
  void SendShake(const std::string& key, ZpChatScope scope);

  // Team packets held back for a team not known yet.
  size_t BufferedCount(const std::string& teamID) const;
  TzpChatInbox& Inbox() { return inbox_; }

 private:
  bool KnownUser(const std::string& userID) const;
  bool KnownTeam(const std::string& teamID) const;
  void Receive(const TzpReceivedMessage& message);
  void ReceivePicture(TzpNetPacket& packet, ZpChatScope scope);
  // Keeps the packet (positioned at its body) for its team, within the caps; false when dropped.
  bool Hold(const std::string& teamID, TzpNetPacket& packet);

  TzpChatView& view_;
  ZpModels models_;
  TzpChatOutbox outbox_;
  TzpChatInbox inbox_;
  // Team id -> received 355 and 356 packets, positioned at their body, in arrival order.
  std::map<std::string, std::vector<TzpRef<TzpNetPacket>>> teamBuffers_;
  size_t heldCount_ = 0;
  size_t heldBytes_ = 0;
  zp::ZpThreadChecker thread_{"TzpChatCore"};  // the UI thread
};
