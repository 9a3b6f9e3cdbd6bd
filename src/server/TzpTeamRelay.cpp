/*
 * Relays a member's team message, picture or shake to the team's other members. OnTeamTraffic
 * reads the body's head with ReadTeamTraffic and drops the packet unless the body is well formed,
 * the sender field matches the session's user, that user belongs to the team and, for a picture,
 * the body is within the cap. It then sends the consumed bytes unchanged to each other member it
 * can reach. Messages and pictures are handed once to the offline keeper for everyone it could not
 * reach, and a message also refreshes the team's last time.
 */
#include "server/TzpTeamRelay.h"

#include "foundation/TzpNetPacket.h"
#include "platform/ZpDateTime.h"
#include "protocol/TzpPayloadReader.h"
#include "protocol/ZpCommand.h"
#include "server/TzpKeptPacketRepository.h"
#include "server/TzpOfflineKeeper.h"
#include "server/TzpReplySender.h"
#include "server/TzpRequestLimits.h"
#include "server/TzpServerLog.h"
#include "server/TzpSessionLog.h"
#include "server/TzpSessionRegistry.h"
#include "server/TzpTeamRepository.h"

using zpserver::Drop;
using zpserver::LogSafe;

namespace {

// The team, sender and message id of a team body; false when the body is malformed.
struct TeamTrafficHead {
  std::string teamID, senderID, msgID;
};

// Any command other than message or picture is read as a shake, so only the three team commands
// should be routed here. A shake has no message id, so msgID stays empty.
bool ReadTeamTraffic(ZpCommand cmd, TzpPayloadReader& r, const TzpChatLimits& limits, TeamTrafficHead& head) {
  switch (cmd) {
    case ZpCommand::cmdTeamMessage: {
      TzpChatMessageBody b;
      if (!ReadChatMessage(r, b, limits)) return false;
      head = {b.targetID, b.senderID, b.msgID};
      return true;
    }
    case ZpCommand::cmdTeamPicture: {
      TzpChatPictureBody b;
      if (!ReadChatPicture(r, b, limits)) return false;
      head = {b.targetID, b.senderID, b.msgID};
      return true;
    }
    default: {
      TzpShakeBody b;
      if (!ReadShake(r, b, limits)) return false;
      head = {b.targetID, b.senderID, {}};
      return true;
    }
  }
}

}  // namespace

// The chat limits combine the shared id and transfer-name caps with the stream cap given here. The
// picture cap is checked separately, after reading, against the whole consumed body.
TzpTeamRelay::TzpTeamRelay(size_t maxStreamBytes, size_t maxPictureBytes, TzpTeamRepository& teams,
                           TzpOfflineKeeper& keeper, TzpSessionRegistry& sessions, TzpReplySender& sender)
    : limits_{zpserver::kMaxIdBytes, zpserver::kMaxTransferNameBytes, maxStreamBytes},
      maxPictureBytes_(maxPictureBytes),
      teams_(teams),
      keeper_(keeper),
      sessions_(sessions),
      sender_(sender) {}

void TzpTeamRelay::OnTeamTraffic(TzpSession& s, TzpNetPacket& p) {
  const ZpCommand cmd = CommandOf(p);
  TzpPayloadReader r(p);
  TeamTrafficHead head;
  // The checks run in this order and each one leaves through Drop with its reason before any
  // member is contacted.
  if (!ReadTeamTraffic(cmd, r, limits_, head)) return Drop(s, p, "malformed team traffic");
  if (head.senderID != s.userID) return Drop(s, p, "forged sender " + LogSafe(head.senderID));
  if (!teams_.IsTeamMember(head.teamID, s.userID))
    return Drop(s, p, "not a member of team " + LogSafe(head.teamID));
  // Consumed() is the body bytes read so far, which is also what gets relayed and kept. With a cap
  // of 1000, a 1001-byte picture body is dropped.
  if (cmd == ZpCommand::cmdTeamPicture && r.Consumed().size() > maxPictureBytes_)
    return Drop(s, p, "picture above the size cap");

  const double now = zp::Now();
  std::vector<std::string> offline;
  // The sender is skipped. A member counts as offline both when no session is found and when
  // SendBody returns false, so a failed send still gets a kept copy.
  for (const TzpTeamMemberRow& m : teams_.TeamMembers(head.teamID)) {
    if (m.userID == s.userID) continue;
    if (TzpSession* member = sessions_.FindUser(m.userID);
        member && sender_.SendBody(*member, cmd, r.Consumed()))
      continue;
    offline.push_back(m.userID);
  }
  // A shake is of the moment: not kept for members who are offline.
  if (cmd != ZpCommand::cmdTeamShake && !offline.empty()) {
    // One kept packet carries the whole offline list and is stamped with the same time that is
    // used to touch the team.
    TzpKeptPacket k;
    k.command = cmd;
    k.senderID = head.senderID;
    k.msgID = head.msgID;
    k.teamID = head.teamID;
    k.keptTime = now;
    k.body.assign(r.Consumed());
    keeper_.Keep(offline, k);
  }
  // Only messages refresh lastTime; pictures and shakes leave it unchanged.
  if (cmd == ZpCommand::cmdTeamMessage) teams_.TouchTeam(head.teamID, now);
}
