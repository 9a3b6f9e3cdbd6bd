/*
 * Maps the teams and team_members tables to TzpTeamRow and TzpTeamMemberRow through prepared
 * statements on a shared database handle. Each method prepares one statement, binds ?1 and ?2 by
 * position, and then either steps through result rows or runs the statement once. Member lists are
 * ordered by sortIndex and then rowid. AddTeamMember keeps that order by giving each new member
 * one more than the team's current highest index.
 */
#include "server/TzpTeamRepository.h"

#include "server/TzpServerDb.h"

namespace {

// The column order must match the SELECT lists in FindTeam and TeamsOf: id, name, remark,
// reserved, creator, lastTime.
TzpTeamRow ReadTeam(TzpSqlStatement& st) {
  TzpTeamRow t;
  t.teamID = st.ColumnText(0);
  t.teamName = st.ColumnText(1);
  t.remark = st.ColumnText(2);
  t.reserved = st.ColumnInt(3);
  t.creatorID = st.ColumnText(4);
  t.lastTime = st.ColumnDouble(5);
  return t;
}

}  // namespace

std::optional<TzpTeamRow> TzpTeamRepository::FindTeam(const std::string& teamID) {
  TzpServerDb::Sql st = db_.Prepare(
      "SELECT teamID, teamName, remark, reserved, creatorID, lastTime FROM teams WHERE teamID = ?1");
  st->Bind(1, teamID);
  // No row means the team id is unknown; only the first row is read.
  if (!st->Step()) return std::nullopt;
  return ReadTeam(*st);
}

// Teams are reached through the user's membership rows, so a team the user is not a member of is
// never returned. Results are ordered by team id.
std::vector<TzpTeamRow> TzpTeamRepository::TeamsOf(const std::string& userID) {
  std::vector<TzpTeamRow> out;
  TzpServerDb::Sql st = db_.Prepare(
      "SELECT t.teamID, t.teamName, t.remark, t.reserved, t.creatorID, t.lastTime FROM teams t "
      "JOIN team_members m ON m.teamID = t.teamID WHERE m.userID = ?1 ORDER BY t.teamID");
  st->Bind(1, userID);
  while (st->Step()) out.push_back(ReadTeam(*st));
  return out;
}

std::vector<TzpTeamMemberRow> TzpTeamRepository::TeamMembers(const std::string& teamID) {
  std::vector<TzpTeamMemberRow> out;
  // rowid breaks ties between equal sort indexes, so members with the same index keep their
  // insertion order.
  TzpServerDb::Sql st = db_.Prepare(
      "SELECT teamID, userID, sortIndex FROM team_members WHERE teamID = ?1 ORDER BY sortIndex, rowid");
  st->Bind(1, teamID);
  while (st->Step()) out.push_back({st->ColumnText(0), st->ColumnText(1), st->ColumnInt(2)});
  return out;
}

// Returns every member row of every team the user belongs to, the user's own rows included,
// grouped by team id and then in member order.
std::vector<TzpTeamMemberRow> TzpTeamRepository::MembersOfTeamsOf(const std::string& userID) {
  std::vector<TzpTeamMemberRow> out;
  TzpServerDb::Sql st = db_.Prepare(
      "SELECT m.teamID, m.userID, m.sortIndex FROM team_members m "
      "WHERE m.teamID IN (SELECT teamID FROM team_members WHERE userID = ?1) "
      "ORDER BY m.teamID, m.sortIndex, m.rowid");
  st->Bind(1, userID);
  while (st->Step()) out.push_back({st->ColumnText(0), st->ColumnText(1), st->ColumnInt(2)});
  return out;
}

bool TzpTeamRepository::IsTeamMember(const std::string& teamID, const std::string& userID) {
  TzpServerDb::Sql st = db_.Prepare("SELECT 1 FROM team_members WHERE teamID = ?1 AND userID = ?2");
  st->Bind(1, teamID).Bind(2, userID);
  // True as soon as one matching membership row exists.
  return st->Step();
}

void TzpTeamRepository::CreateTeam(const TzpTeamRow& team) {
  TzpServerDb::Sql st = db_.Prepare(
      "INSERT INTO teams(teamID, teamName, remark, reserved, creatorID, lastTime) "
      "VALUES(?1, ?2, ?3, ?4, ?5, ?6)");
  st->Bind(1, team.teamID).Bind(2, team.teamName).Bind(3, team.remark).Bind(4, team.reserved);
  st->Bind(5, team.creatorID).Bind(6, team.lastTime);
  st->Run();
}

void TzpTeamRepository::UpdateTeam(const std::string& teamID, const std::string& teamName,
                                   const std::string& remark) {
  TzpServerDb::Sql st = db_.Prepare("UPDATE teams SET teamName = ?2, remark = ?3 WHERE teamID = ?1");
  st->Bind(1, teamID).Bind(2, teamName).Bind(3, remark);
  st->Run();
}

bool TzpTeamRepository::AddTeamMember(const std::string& teamID, const std::string& userID) {
  // COALESCE gives the first member of an empty team index 1; with members at 1 and 3, the next
  // one gets 4. When the insert is ignored, Changes reports zero and the method returns false.
  TzpServerDb::Sql st = db_.Prepare(
      "INSERT OR IGNORE INTO team_members(teamID, userID, sortIndex) "
      "VALUES(?1, ?2, (SELECT COALESCE(MAX(sortIndex), 0) + 1 FROM team_members WHERE teamID = ?1))");
  st->Bind(1, teamID).Bind(2, userID);
  st->Run();
  return db_.Changes() > 0;
}

void TzpTeamRepository::RemoveTeamMember(const std::string& teamID, const std::string& userID) {
  TzpServerDb::Sql st = db_.Prepare("DELETE FROM team_members WHERE teamID = ?1 AND userID = ?2");
  st->Bind(1, teamID).Bind(2, userID);
  st->Run();
}

void TzpTeamRepository::DeleteTeam(const std::string& teamID) {
  // Deletes the team row by id; an unknown id changes nothing.
  TzpServerDb::Sql st = db_.Prepare("DELETE FROM teams WHERE teamID = ?1");
  st->Bind(1, teamID);
  st->Run();
}

// The relay calls this with its current time after each team message it handles.
void TzpTeamRepository::TouchTeam(const std::string& teamID, double when) {
  TzpServerDb::Sql st = db_.Prepare("UPDATE teams SET lastTime = ?2 WHERE teamID = ?1");
  st->Bind(1, teamID).Bind(2, when);
  st->Run();
}
