// One-to-one traffic: messages (162), kept messages (163), shakes (165) and pictures (166).
//
// Every body is relayed byte for byte as its sender wrote it:
//   162  target, sender, day, message id, content stream
//   165  target, sender
//   166  target, sender, transfer name, message id, position, picture stream
#include "foundation/TzpNetPacket.h"
#include "platform/ZpDateTime.h"
#include "server/TzpMessagingService.h"
#include "protocol/TzpPayloadReader.h"
#include "server/TzpServerCommand.h"
#include "server/TzpServerDataSets.h"
#include "server/TzpServerLog.h"
#include "server/TzpServerStore.h"
#include "server/TzpSessionRegistry.h"

// Every field is read, even those it ignores, so that Consumed spans the whole body and the
// receiver gets it unchanged.
void TzpMessagingService::OnChatMessage(TzpSession& s, TzpNetPacket& p) {
  TzpPayloadReader r(p);
  const std::string target = r.Text(kMaxIdBytes);
  const std::string sender = r.Text(kMaxIdBytes);
  r.Int32();  // the sender's day
  const std::string msgID = r.Text(kMaxIdBytes);
  r.Stream(config_.maxFrameBytes);
  if (!r.Ok()) return Drop(s, p, "malformed message");
  // The sender named in the body must be the session's own user; otherwise the packet is dropped
  // and nothing is relayed.
  if (sender != s.userID) return Drop(s, p, "forged sender " + zpserver::LogSafe(sender));
  if (!store_.UserExists(target)) return Drop(s, p, "unknown target " + zpserver::LogSafe(target));
  const double now = zp::Now();
  store_.TouchRecentContact(sender, target, now);
  // Both users' recent contacts are updated, but only once when a user writes to themself.
  if (target != sender) store_.TouchRecentContact(target, sender, now);
  RelayToUser(target, kCmdChatMessage, r.Consumed(), sender, msgID, true);
}

void TzpMessagingService::OnShake(TzpSession& s, TzpNetPacket& p) {
  TzpPayloadReader r(p);
  const std::string target = r.Text(kMaxIdBytes);
  const std::string sender = r.Text(kMaxIdBytes);
  // The target's existence is not checked here, since a shake to anyone not online is simply
  // discarded.
  if (!r.Ok()) return Drop(s, p, "malformed shake");
  if (sender != s.userID) return Drop(s, p, "forged sender " + zpserver::LogSafe(sender));
  // A shake is of the moment: one for an offline user is not kept.
  RelayToUser(target, kCmdShake, r.Consumed(), sender, {}, false);
}

void TzpMessagingService::OnChatPicture(TzpSession& s, TzpNetPacket& p) {
  TzpPayloadReader r(p);
  const std::string target = r.Text(kMaxIdBytes);
  const std::string sender = r.Text(kMaxIdBytes);
  r.Text(kMaxTransferNameBytes);
  const std::string msgID = r.Text(kMaxIdBytes);
  r.Int32();  // element position
  r.Stream(config_.maxFrameBytes);
  if (!r.Ok()) return Drop(s, p, "malformed picture");
  if (sender != s.userID) return Drop(s, p, "forged sender " + zpserver::LogSafe(sender));
  if (!store_.UserExists(target)) return Drop(s, p, "unknown target " + zpserver::LogSafe(target));
  RelayToUser(target, kCmdChatPicture, r.Consumed(), sender, msgID, true);
}

// Delivers to the target's online session. If there is none, or the send fails, the body is stored
// for later only when keep is set.
void TzpMessagingService::RelayToUser(const std::string& target, uint32_t command, std::string_view body,
                                      const std::string& senderID, const std::string& msgID, bool keep) {
  if (TzpSession* t = sessions_.FindUser(target); t && SendBody(*t, command, body)) return;
  if (!keep) return;
  TzpKeptPacket k;
  k.command = command;
  k.senderID = senderID;
  k.msgID = msgID;
  k.keptTime = zp::Now();
  k.body.assign(body);
  store_.Keep(target, k);
}

// Chat messages go out together as one table, and pictures follow one by one. evenIfEmpty sends
// the table even when nothing is kept.
void TzpMessagingService::DeliverKeptMessages(TzpSession& s, bool evenIfEmpty) {
  const std::vector<TzpKeptPacket> messages = store_.Kept(s.userID, kCmdChatMessage);
  if (!messages.empty() || evenIfEmpty) {
    TzpNetPacket* p = Begin(kCmdOfflineMessages);
    WriteTable(*p, zpserver::OfflineMessagesTable(messages));
    // Kept messages are forgotten only after the table was sent, so a failed send leaves them for
    // the next delivery.
    if (!Send(s, p)) return;
    for (const TzpKeptPacket& k : messages) store_.Forget(k.keyID);
  }
  // Pictures follow the messages they belong to.
  for (const TzpKeptPacket& k : store_.Kept(s.userID, kCmdChatPicture)) {
    // Stops at the first picture that cannot be sent; it and the rest stay kept.
    if (!SendBody(s, kCmdChatPicture, k.body)) return;
    store_.Forget(k.keyID);
  }
}
