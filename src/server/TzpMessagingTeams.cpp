// Teams: the list after login (351), one team (352), create or save (353), quit (354) and team
// traffic (355 message, 356 picture, 357 shake), which goes only to and from members.
//
//   353  teamID, teamName, uint32 n, n x (itemID, userID),
//        teamID, teamName, uint32 reserved, remark, uint32 m, m x (itemID, userID)
#include <set>

#include "foundation/TzpNetPacket.h"
#include "platform/ZpDateTime.h"
#include "server/TzpMessagingService.h"
#include "protocol/TzpPayloadReader.h"
#include "server/TzpServerCommand.h"
#include "server/TzpServerDataSets.h"
#include "server/TzpServerLog.h"
#include "server/TzpServerStore.h"
#include "server/TzpSessionRegistry.h"

namespace {

// Smallest wire size of one (itemID, userID) pair: two empty texts.
constexpr size_t kMinPairBytes = 10;

}  // namespace

// Pushed after a first login: one table of the teams the user belongs to and one of the members of
// all those teams.
void TzpMessagingService::SendTeamList(TzpSession& s) {
  TzpNetPacket* p = Begin(kCmdTeamList);
  WriteTable(*p, zpserver::TeamsTable(store_.TeamsOf(s.userID)));
  WriteTable(*p, zpserver::TeamMembersTable(store_.MembersOfTeamsOf(s.userID)));
  Send(s, p);
}

// A null team sends both tables empty, the answer a non-member or an unknown team ID gets.
void TzpMessagingService::SendTeam(TzpSession& s, const TzpTeamRow* team) {
  TzpNetPacket* p = Begin(kCmdTeam);
  std::vector<TzpTeamRow> rows;
  std::vector<TzpTeamMemberRow> members;
  if (team) {
    rows.push_back(*team);
    members = store_.TeamMembers(team->teamID);
  }
  WriteTable(*p, zpserver::TeamsTable(rows));
  WriteTable(*p, zpserver::TeamMembersTable(members));
  Send(s, p);
}

void TzpMessagingService::OnTeamRequest(TzpSession& s, TzpNetPacket& p) {
  TzpPayloadReader r(p);
  const std::string teamID = r.Text(kMaxIdBytes);
  if (!r.Ok()) return Drop(s, p, "malformed team request");
  std::optional<TzpTeamRow> team = store_.FindTeam(teamID);
  // Only a member learns about a team; anyone else gets the empty answer.
  if (team && !store_.IsTeamMember(teamID, s.userID)) team.reset();
  SendTeam(s, team ? &*team : nullptr);
}

void TzpMessagingService::OnSaveTeam(TzpSession& s, TzpNetPacket& p) {
  TzpPayloadReader r(p);
  const std::string teamID = r.Text(kMaxIdBytes);
  const std::string teamName = zpserver::ClampChars(r.Text(kMaxNameBytes), kMaxNameChars);
  std::vector<std::string> wanted;
  // Each pair block is a count and that many (itemID, userID) pairs; both blocks add their user
  // IDs to wanted.
  auto readPairs = [&] {
    const uint32_t n = r.UInt32();
    // A count larger than the remaining bytes could hold fails the reader before any pair is read;
    // with 100 bytes left, at most 10 pairs are accepted.
    if (!r.Ok() || n > r.Remaining() / kMinPairBytes) {
      r.Fail();
      return;
    }
    for (uint32_t i = 0; i < n && r.Ok(); ++i) {
      r.Text(kMaxIdBytes);  // item ID: the server numbers members itself
      wanted.push_back(r.Text(kMaxIdBytes));
    }
  };
  readPairs();
  // The whole-team block repeats the team ID and name, which are read and ignored; its reserved
  // and remark are kept.
  r.Text(kMaxIdBytes);
  r.Text(kMaxNameBytes);
  const int32_t reserved = r.Int32();
  const std::string remark = zpserver::ClampChars(r.Text(kMaxNameBytes), kMaxNameChars);
  readPairs();
  // Ok is checked only after both blocks, so any short or oversized field drops the whole request
  // before the store is touched.
  if (!r.Ok() || teamID.empty()) return Drop(s, p, "malformed team");

  const double now = zp::Now();
  // Team rows and members are written inside one savepoint and committed only after all adds.
  TzpServerStore::Savepoint tx(store_);
  if (store_.FindTeam(teamID)) {
    // Saving an existing team needs membership; a new team makes the saver its creator and first
    // member.
    if (!store_.IsTeamMember(teamID, s.userID))
      return Drop(s, p, "not a member of team " + zpserver::LogSafe(teamID));
    store_.UpdateTeam(teamID, teamName, remark);
  } else {
    TzpTeamRow team;
    team.teamID = teamID;
    team.teamName = teamName;
    team.remark = remark;
    team.reserved = reserved;
    team.creatorID = s.userID;
    team.lastTime = now;
    store_.CreateTeam(team);
    store_.AddTeamMember(teamID, s.userID);
  }
  // Members are only ever added: the whole-team block repeats the ones already there.
  for (const std::string& userID : wanted)
    if (store_.UserExists(userID)) store_.AddTeamMember(teamID, userID);
  tx.Commit();

  // The team is read back after the commit and sent to each online member except the saver, who
  // gets no reply.
  const std::optional<TzpTeamRow> team = store_.FindTeam(teamID);
  if (!team) return;
  for (const TzpTeamMemberRow& m : store_.TeamMembers(teamID)) {
    if (m.userID == s.userID) continue;
    if (TzpSession* member = sessions_.FindUser(m.userID)) SendTeam(*member, &*team);
  }
}

void TzpMessagingService::OnQuitTeam(TzpSession& s, TzpNetPacket& p) {
  TzpPayloadReader r(p);
  const std::string teamID = r.Text(kMaxIdBytes);
  if (!r.Ok()) return Drop(s, p, "malformed team quit");
  if (!store_.IsTeamMember(teamID, s.userID))
    return Drop(s, p, "not a member of team " + zpserver::LogSafe(teamID));
  // The quitter's kept team traffic is forgotten too, so it is not delivered after they leave.
  store_.RemoveTeamMember(teamID, s.userID);
  store_.ForgetTeamTraffic(s.userID, teamID);
  const std::vector<TzpTeamMemberRow> rest = store_.TeamMembers(teamID);
  // The last member leaving deletes the team; otherwise each remaining online member is told who
  // left.
  if (rest.empty()) {
    store_.DeleteTeam(teamID);
    return;
  }
  for (const TzpTeamMemberRow& m : rest) {
    TzpSession* member = sessions_.FindUser(m.userID);
    if (!member) continue;
    TzpNetPacket* out = Begin(kCmdQuitTeam);
    out->WriteText(teamID).WriteText(s.userID);
    Send(*member, out);
  }
}

void TzpMessagingService::OnTeamTraffic(TzpSession& s, TzpNetPacket& p) {
  const uint32_t cmd = p.Command();
  TzpPayloadReader r(p);
  const std::string teamID = r.Text(kMaxIdBytes);
  const std::string sender = r.Text(kMaxIdBytes);
  std::string msgID;
  // A message and a picture carry a message ID and a body; a shake carries only the team and
  // sender, so its relayed bytes are just those two texts.
  if (cmd == kCmdTeamMessage) {
    r.Int32();  // day
    msgID = r.Text(kMaxIdBytes);
    r.Stream(config_.maxFrameBytes);
  } else if (cmd == kCmdTeamPicture) {
    r.Text(kMaxTransferNameBytes);
    msgID = r.Text(kMaxIdBytes);
    r.Int32();  // position
    r.Stream(config_.maxFrameBytes);
  }
  if (!r.Ok()) return Drop(s, p, "malformed team traffic");
  // The sender field must match the session's own user, and only members may send to the team.
  if (sender != s.userID) return Drop(s, p, "forged sender " + zpserver::LogSafe(sender));
  if (!store_.IsTeamMember(teamID, s.userID))
    return Drop(s, p, "not a member of team " + zpserver::LogSafe(teamID));

  const bool keep = cmd != kCmdTeamShake;
  const double now = zp::Now();
  for (const TzpTeamMemberRow& m : store_.TeamMembers(teamID)) {
    if (m.userID == s.userID) continue;
    // r.Consumed() is the payload read so far, relayed unchanged; a member reached online needs
    // nothing kept.
    if (TzpSession* member = sessions_.FindUser(m.userID); member && SendBody(*member, cmd, r.Consumed()))
      continue;
    // For a member who is offline or whose send fails, messages and pictures are kept and shakes
    // are lost.
    if (!keep) continue;
    TzpKeptPacket k;
    k.command = cmd;
    k.senderID = sender;
    k.msgID = msgID;
    k.teamID = teamID;
    k.keptTime = now;
    k.body.assign(r.Consumed());
    store_.Keep(m.userID, k);
  }
  // Only messages refresh the team's last time; pictures and shakes do not.
  if (cmd == kCmdTeamMessage) store_.TouchTeam(teamID, now);
}

void TzpMessagingService::DeliverKeptTeamTraffic(TzpSession& s) {
  for (const TzpKeptPacket& k : store_.Kept(s.userID, kCmdTeamMessage, kCmdTeamPicture)) {
    // Each kept packet is forgotten only after its send succeeds; the first failure stops the
    // loop, leaving it and the rest kept for a later login.
    if (!SendBody(s, k.command, k.body)) return;
    store_.Forget(k.keyID);
  }
}
