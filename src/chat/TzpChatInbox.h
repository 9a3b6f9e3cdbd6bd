#pragma once
// Receiving chat messages and pictures, without showing them: reading the bodies of 162, 163,
// 355, 166 and 356, storing received messages in the local history and writing received
// pictures into the current user's image folder. The caller decides whether a message is for
// a conversation it can show (a known user, a known team) before storing it, and shows what
// these calls return. Owned by the chat core; the references must outlive it. UI thread.
#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/ZpThreadChecker.h"
#include "ports/TzpChatView.h"
#include "ports/TzpPacketHandlers.h"
#include "protocol/TzpChatBodies.h"

class TzpClientConfig;
class TzpClientData;
class TzpCompress;
class TzpDataSet;
class TzpNetPacket;

class TzpChatInbox {
 public:
  // Received messages whose pictures are still awaited; the oldest is forgotten beyond this.
  static constexpr size_t kMaxAwaitedMessages = 1000;
  // Pictures awaited of one message, in element order.
  static constexpr size_t kMaxPicturesPerMessage = 64;
  // Largest picture written; the server relays no larger packet.
  static constexpr size_t kMaxPictureBytes = size_t(32) << 20;

  TzpChatInbox(TzpClientData& data, const TzpClientConfig& config);

  // The body of a 162 (one-to-one) or 355 (team) at the packet's position.
  static TzpReceivedMessage ReadMessage(TzpNetPacket& packet, ZpChatScope scope);
  // The messages of a 163 reply, each a one-to-one message (see ReadOfflineMessages).
  static std::vector<TzpReceivedMessage> ReadOfflineMessages(TzpNetPacket& packet, TzpDataSet& scratch,
                                                             TzpCompress& reader);

  // Stores a received message: tbMsg with the sender as partner, or tbTeamMsg with the sender;
  // its picture elements are then awaited from that sender.
  void Store(const TzpReceivedMessage& message);

  // Reads a 166 (one-to-one) or 356 (team) and writes its bytes into the image folder under its
  // transfer name reduced to a plain file name. Only a picture that a stored message of the same
  // sender (and team) names at that position is written, once, and never over an existing file.
  // nullopt when the command is ignored: no target, no transfer name, no data or too much, not
  // awaited, the file exists, or no user logged in (no image folder). Throws std::runtime_error
  // when the file cannot be written.
  std::optional<TzpReceivedPicture> ReceivePicture(TzpNetPacket& packet, ZpChatScope scope);

  // The folder received pictures go to and message contents load them from ("" before login).
  std::string ImageDir() const;

 private:
  // A received message by conversation, sender and message id.
  struct MessageKey {
    bool team;
    std::string conversation;
    std::string senderID;
    std::string msgID;
    auto operator<=>(const MessageKey&) const = default;
  };
  void AwaitPictures(const TzpReceivedMessage& message);

  TzpClientData& data_;
  const TzpClientConfig& config_;
  // Message -> position -> plain transfer name of each picture not yet received.
  std::map<MessageKey, std::map<int32_t, std::string>> awaited_;
  std::deque<MessageKey> awaitedOrder_;         // oldest first; may hold keys already done
  zp::ZpThreadChecker thread_{"TzpChatInbox"};  // the UI thread
};
