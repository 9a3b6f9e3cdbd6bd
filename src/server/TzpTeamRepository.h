/*
 * Declares the row types for teams and team memberships, and the repository that reads and writes
 * them through a borrowed database reference. A member row's per-team sort index fixes the order
 * in which that team's members are listed.
 */
#pragma once
// Teams and their members in the server's database. Logic thread.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class TzpServerDb;

struct TzpTeamRow {
  std::string teamID, teamName, remark, creatorID;
  int32_t reserved = 0;
  double lastTime = 0;
};

struct TzpTeamMemberRow {
  std::string teamID, userID;
  // Set by AddTeamMember to one more than the team's highest index, so the first member gets 1.
  int32_t sortIndex = 0;
};

class TzpTeamRepository {
 public:
  explicit TzpTeamRepository(TzpServerDb& db) : db_(db) {}

  std::optional<TzpTeamRow> FindTeam(const std::string& teamID);
  std::vector<TzpTeamRow> TeamsOf(const std::string& userID);
  std::vector<TzpTeamMemberRow> TeamMembers(const std::string& teamID);
  std::vector<TzpTeamMemberRow> MembersOfTeamsOf(const std::string& userID);
  bool IsTeamMember(const std::string& teamID, const std::string& userID);
  void CreateTeam(const TzpTeamRow& team);
  void UpdateTeam(const std::string& teamID, const std::string& teamName, const std::string& remark);
  // Appends the user with the next sort index; false when already a member.
  bool AddTeamMember(const std::string& teamID, const std::string& userID);
  void RemoveTeamMember(const std::string& teamID, const std::string& userID);
  void DeleteTeam(const std::string& teamID);
  void TouchTeam(const std::string& teamID, double when);

 private:
  // Borrowed, so the database must outlive the repository.
  TzpServerDb& db_;
};
