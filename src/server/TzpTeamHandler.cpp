/*
 * Serves the team commands of logged-in messaging sessions: the list, single-team answers, saves
 * and quits. It reads through TzpTeamRepository and replies through TzpReplySender. A save parses
 * both member blocks, merges them with the stored members, and writes the team and its new members
 * in one savepoint, then pushes the saved team to the other online members. A quit removes the
 * member and its kept team traffic, deletes the team when nobody is left, and otherwise tells each
 * remaining online member.
 */
#include "server/TzpTeamHandler.h"

#include <set>

#include "foundation/TzpNetPacket.h"
#include "platform/ZpDateTime.h"
#include "protocol/TzpPayloadReader.h"
#include "server/TzpKeptPacketRepository.h"
#include "server/TzpOrganisationRepository.h"
#include "server/TzpReplySender.h"
#include "server/TzpRequestLimits.h"
#include "server/TzpServerDataSets.h"
#include "server/TzpServerDb.h"
#include "server/TzpServerLog.h"
#include "server/TzpSessionLog.h"
#include "server/TzpSessionRegistry.h"
#include "server/TzpTeamRepository.h"

using namespace zpserver;

namespace {

// Smallest wire size of one (itemID, userID) pair: two empty texts.
constexpr size_t kMinPairBytes = 10;

}  // namespace

void TzpTeamHandler::SendTeamList(TzpSession& s) {
  TzpRef<TzpNetPacket> p = sender_.Begin(ZpCommand::cmdTeamList);
  sender_.WriteTable(*p, TeamsTable(teams_.TeamsOf(s.userID)));
  sender_.WriteTable(*p, TeamMembersTable(teams_.MembersOfTeamsOf(s.userID)));
  sender_.Send(s, std::move(p));
}

void TzpTeamHandler::SendTeam(TzpSession& s, const TzpTeamRow* team) {
  TzpRef<TzpNetPacket> p = sender_.Begin(ZpCommand::cmdTeam);
  std::vector<TzpTeamRow> rows;
  std::vector<TzpTeamMemberRow> members;
  if (team) {
    rows.push_back(*team);
    members = teams_.TeamMembers(team->teamID);
  }
  sender_.WriteTable(*p, TeamsTable(rows));
  sender_.WriteTable(*p, TeamMembersTable(members));
  sender_.Send(s, std::move(p));
}

void TzpTeamHandler::OnTeamRequest(TzpSession& s, TzpNetPacket& p) {
  TzpPayloadReader r(p);
  const std::string teamID = r.Text(kMaxIdBytes);
  if (!r.Ok()) return Drop(s, p, "malformed team request");
  std::optional<TzpTeamRow> team = teams_.FindTeam(teamID);
  // Only a member learns about a team; anyone else gets the empty answer.
  if (team && !teams_.IsTeamMember(teamID, s.userID)) team.reset();
  SendTeam(s, team ? &*team : nullptr);
}

void TzpTeamHandler::OnSaveTeam(TzpSession& s, TzpNetPacket& p) {
  TzpPayloadReader r(p);
  const std::string teamID = r.Text(kMaxIdBytes);
  const std::string teamName = ClampChars(r.Text(kMaxNameBytes), kMaxNameChars);
  std::vector<std::string> wanted;
  bool tooMany = false;
  auto readPairs = [&] {
    const uint32_t n = r.UInt32();
    // Bounds n by the bytes left before anything is reserved: with 95 bytes remaining, at most 9
    // pairs can fit.
    if (!r.Ok() || n > r.Remaining() / kMinPairBytes) {
      r.Fail();
      return;
    }
    if (n > maxMembers_) {
      tooMany = true;
      r.Fail();
      return;
    }
    for (uint32_t i = 0; i < n && r.Ok(); ++i) {
      r.Text(kMaxIdBytes);  // item ID: the server numbers members itself
      wanted.push_back(r.Text(kMaxIdBytes));
    }
  };
  // The first pair block; the second follows the whole-team fields below and feeds the same wanted
  // list.
  readPairs();
  // The second teamID and teamName are read only to move past them; the first ones are the ones
  // used.
  r.Text(kMaxIdBytes);
  r.Text(kMaxNameBytes);
  // reserved is stored only when the team is created.
  const int32_t reserved = r.Int32();
  const std::string remark = ClampChars(r.Text(kMaxNameBytes), kMaxNameChars);
  readPairs();
  // Checked before Ok, because the cap path also fails the reader and would otherwise be logged as
  // malformed.
  if (tooMany) return Drop(s, p, "more than " + std::to_string(maxMembers_) + " team members");
  if (!r.Ok() || teamID.empty()) return Drop(s, p, "malformed team");

  const bool exists = teams_.FindTeam(teamID).has_value();
  if (exists && !teams_.IsTeamMember(teamID, s.userID))
    return Drop(s, p, "not a member of team " + LogSafe(teamID));
  // Members are only ever added: the whole-team block repeats the ones already there.
  std::set<std::string> members{s.userID};
  for (const TzpTeamMemberRow& m : teams_.TeamMembers(teamID)) members.insert(m.userID);
  std::vector<std::string> added;
  for (const std::string& userID : wanted)
    if (!members.count(userID) && org_.UserExists(userID)) {
      members.insert(userID);
      added.push_back(userID);
    }
  // The saver counts toward the cap, so with a cap of 10 a team holds the saver and at most 9
  // others.
  if (members.size() > maxMembers_)
    return Drop(
        s, p,
        "team " + LogSafe(teamID) + " would have more than " + std::to_string(maxMembers_) + " members");

  const double now = zp::Now();
  TzpServerSavepoint tx(db_);
  if (exists) {
    teams_.UpdateTeam(teamID, teamName, remark);
  } else {
    TzpTeamRow team;
    team.teamID = teamID;
    team.teamName = teamName;
    team.remark = remark;
    team.reserved = reserved;
    team.creatorID = s.userID;
    team.lastTime = now;
    teams_.CreateTeam(team);
    teams_.AddTeamMember(teamID, s.userID);
  }
  for (const std::string& userID : added) teams_.AddTeamMember(teamID, userID);
  tx.Commit();

  // Read again after the commit so the others receive the stored row; the saver gets no 352 here.
  const std::optional<TzpTeamRow> team = teams_.FindTeam(teamID);
  if (!team) return;
  for (const TzpTeamMemberRow& m : teams_.TeamMembers(teamID)) {
    if (m.userID == s.userID) continue;
    if (TzpSession* member = sessions_.FindUser(m.userID)) SendTeam(*member, &*team);
  }
}

void TzpTeamHandler::OnQuitTeam(TzpSession& s, TzpNetPacket& p) {
  TzpPayloadReader r(p);
  const std::string teamID = r.Text(kMaxIdBytes);
  if (!r.Ok()) return Drop(s, p, "malformed team quit");
  if (!teams_.IsTeamMember(teamID, s.userID)) return Drop(s, p, "not a member of team " + LogSafe(teamID));
  teams_.RemoveTeamMember(teamID, s.userID);
  kept_.ForgetTeamTraffic(s.userID, teamID);
  const std::vector<TzpTeamMemberRow> rest = teams_.TeamMembers(teamID);
  // When the last member leaves, the team is deleted and no one is notified.
  if (rest.empty()) {
    teams_.DeleteTeam(teamID);
    return;
  }
  for (const TzpTeamMemberRow& m : rest) {
    TzpSession* member = sessions_.FindUser(m.userID);
    if (!member) continue;
    TzpRef<TzpNetPacket> out = sender_.Begin(ZpCommand::cmdQuitTeam);
    out->WriteText(teamID).WriteText(s.userID);
    sender_.Send(*member, std::move(out));
  }
}
