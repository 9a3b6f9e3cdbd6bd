/*
 * Handles one-to-one chat traffic. Each handler reads its body strictly, checks that the sender
 * named in it is the session's own user, adds target or size checks where needed, and hands the
 * exact bytes read to RelayToUser. RelayToUser sends to the target's session when that user is
 * online, and otherwise keeps the body with the offline keeper or drops it, as the policy says. A
 * chat message also refreshes both users' recent contacts.
 */
#include "server/TzpChatRelay.h"

#include "foundation/TzpNetPacket.h"
#include "platform/ZpDateTime.h"
#include "protocol/TzpPayloadReader.h"
#include "server/TzpContactRepository.h"
#include "server/TzpKeptPacketRepository.h"
#include "server/TzpOfflineKeeper.h"
#include "server/TzpOrganisationRepository.h"
#include "server/TzpReplySender.h"
#include "server/TzpRequestLimits.h"
#include "server/TzpServerLog.h"
#include "server/TzpSessionLog.h"
#include "server/TzpSessionRegistry.h"

using zpserver::Drop;
using zpserver::LogSafe;

// limits_ bounds ids, transfer names and streams while a body is read; the picture cap is checked
// afterwards, against the whole body.
TzpChatRelay::TzpChatRelay(size_t maxStreamBytes, size_t maxPictureBytes, TzpOrganisationRepository& org,
                           TzpContactRepository& contacts, TzpOfflineKeeper& keeper,
                           TzpSessionRegistry& sessions, TzpReplySender& sender)
    : limits_{zpserver::kMaxIdBytes, zpserver::kMaxTransferNameBytes, maxStreamBytes},
      maxPictureBytes_(maxPictureBytes),
      org_(org),
      contacts_(contacts),
      keeper_(keeper),
      sessions_(sessions),
      sender_(sender) {}

void TzpChatRelay::OnChatMessage(TzpSession& s, TzpNetPacket& p) {
  TzpPayloadReader r(p);
  TzpChatMessageBody body;
  if (!ReadChatMessage(r, body, limits_)) return Drop(s, p, "malformed message");
  // Checked before any lookup or write, so a client cannot relay messages or touch recent contacts
  // in another user's name.
  if (body.senderID != s.userID) return Drop(s, p, "forged sender " + LogSafe(body.senderID));
  if (!org_.UserExists(body.targetID)) return Drop(s, p, "unknown target " + LogSafe(body.targetID));
  const double now = zp::Now();
  contacts_.TouchRecentContact(body.senderID, body.targetID, now);
  // Both users get a recent-contact row; for a message to oneself the second call would only
  // update the same row, so it is skipped.
  if (body.targetID != body.senderID) contacts_.TouchRecentContact(body.targetID, body.senderID, now);
  // Consumed() covers only the fields that were read, so any bytes after the body are not
  // forwarded.
  RelayToUser(body.targetID, ZpCommand::cmdChatMessage, r.Consumed(), body.senderID, body.msgID,
              TzpOfflinePolicy::kKeep);
}

void TzpChatRelay::OnShake(TzpSession& s, TzpNetPacket& p) {
  TzpPayloadReader r(p);
  TzpShakeBody body;
  if (!ReadShake(r, body, limits_)) return Drop(s, p, "malformed shake");
  if (body.senderID != s.userID) return Drop(s, p, "forged sender " + LogSafe(body.senderID));
  // A shake is of the moment: one for an offline user is not kept.
  RelayToUser(body.targetID, ZpCommand::cmdShake, r.Consumed(), body.senderID, {},
              TzpOfflinePolicy::kDiscard);
}

void TzpChatRelay::OnChatPicture(TzpSession& s, TzpNetPacket& p) {
  TzpPayloadReader r(p);
  TzpChatPictureBody body;
  if (!ReadChatPicture(r, body, limits_)) return Drop(s, p, "malformed picture");
  if (body.senderID != s.userID) return Drop(s, p, "forged sender " + LogSafe(body.senderID));
  // Measured on every byte read, so all fields of the body count toward the cap, not only the
  // picture stream.
  if (r.Consumed().size() > maxPictureBytes_) return Drop(s, p, "picture above the size cap");
  if (!org_.UserExists(body.targetID)) return Drop(s, p, "unknown target " + LogSafe(body.targetID));
  RelayToUser(body.targetID, ZpCommand::cmdChatPicture, r.Consumed(), body.senderID, body.msgID,
              TzpOfflinePolicy::kKeep);
}

void TzpChatRelay::RelayToUser(const std::string& target, ZpCommand command, std::string_view body,
                               const std::string& senderID, const std::string& msgID,
                               TzpOfflinePolicy offline) {
  // A target that is online but whose send fails falls through like an offline one, so its body is
  // kept rather than lost.
  if (TzpSession* t = sessions_.FindUser(target); t && sender_.SendBody(*t, command, body)) return;
  if (offline == TzpOfflinePolicy::kDiscard) return;
  TzpKeptPacket k;
  k.command = command;
  k.senderID = senderID;
  k.msgID = msgID;
  k.keptTime = zp::Now();
  // k.body takes its own copy of the bytes, because body is only a view into the packet; the
  // keeper then stores it for the one target.
  k.body.assign(body);
  keeper_.Keep({target}, k);
}
