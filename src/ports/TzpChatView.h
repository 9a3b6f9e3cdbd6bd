#pragma once
// What the chat core shows: received messages, pictures and shakes of known conversations. The
// chat window implements it in the GUI, JSON lines in the headless client. UI thread.
#include <cstdint>
#include <string>

#include "protocol/TzpChatBodies.h"

// A received message and the conversation it belongs to.
struct TzpReceivedMessage {
  bool team = false;
  std::string key;  // conversation key: the sender (one-to-one) or the team
  TzpChatMessageBody body;
};

// A received picture, written to `filePath`; its message's conversation may now show it.
struct TzpReceivedPicture {
  bool team = false;
  std::string key;  // the sender (166) or the team (356)
  std::string msgID;
  int32_t position = 0;
  std::string filePath;
};

class TzpChatView {
 public:
  virtual ~TzpChatView() = default;
  // A message of a known user or team; it is stored right after this returns.
  virtual void ShowMessage(const TzpReceivedMessage& message) = 0;
  // A picture of a message was written to its file.
  virtual void ShowPicture(const TzpReceivedPicture& picture) = 0;
  // A shake from a known user (key = the sender) or in a known team (key = the team).
  virtual void ShowShake(bool team, const std::string& key, const std::string& senderID) = 0;
  virtual void TeamMembersChanged(const std::string& teamID, const std::string& userID) = 0;
};
