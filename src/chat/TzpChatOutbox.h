#pragma once
// Sending a chat message, its pictures and shakes: what the chat window and the headless
// client do once the content is written. Messages go to the server through the packet sender
// and are stored in the local history. Owned by the chat core; the references must outlive it.
// UI thread.
#include <cstdint>
#include <optional>
#include <string>

#include "chat/TzpMsgContent.h"
#include "foundation/TzpEnhanceStream.h"
#include "platform/ZpThreadChecker.h"
#include "ports/TzpPacketHandlers.h"

class TzpClientConfig;
class TzpClientData;
class TzpGlobalVars;
class TzpPacketSender;

// What a sent message became, for the window that shows it.
struct TzpSentMessage {
  std::string msgID;
  double day = 0;            // the local clock at sending
  int32_t picturesSent = 0;  // picture commands queued after the message
};

class TzpChatOutbox {
 public:
  // `globals` names the sender (GetUserID); requests go to `sender`.
  TzpChatOutbox(TzpClientData& data, const TzpClientConfig& config, const TzpGlobalVars& globals,
                TzpPacketSender& sender);

  // Sends `content` to the user or team `key`: the message command (162 / 355), the row in
  // tbMsg / tbTeamMsg, then one picture command (166 / 356) per picture element whose source
  // file exists, in element order. Each sent picture is also copied under its transfer name into
  // the own image folder, so the own history shows it as a receiver's does. The picture elements
  // get their transfer names. Nothing is sent (nullopt) without a key or without elements.
  std::optional<TzpSentMessage> SendMessage(const std::string& key, ZpChatScope scope,
                                            TzpMsgContent& content);

  // Sends a shake (165 / 357) to the user or team `key`.
  void SendShake(const std::string& key, ZpChatScope scope);

  // The content stream and picture list of the last message sent (the shared work objects).
  const TzpEnhanceStream& LastContent() const { return work_; }
  const TzpPictureList& LastPictures() const { return pictures_; }

 private:
  bool SendPicture(const std::string& key, ZpChatScope scope, const std::string& msgID, int32_t position,
                   const std::string& transferName, const std::string& sourcePath);
  void KeepOwnCopy(const std::string& transferName, const std::string& sourcePath);

  TzpClientData& data_;
  const TzpClientConfig& config_;
  const TzpGlobalVars& globals_;
  TzpPacketSender& sender_;
  TzpEnhanceStream work_;
  TzpPictureList pictures_;
  zp::ZpThreadChecker thread_{"TzpChatOutbox"};  // the UI thread
};
