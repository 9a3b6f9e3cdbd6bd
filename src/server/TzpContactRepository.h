/*
 * Declares per-owner storage of contact groups, their members and recent contacts, all read and
 * written through a borrowed database handle. Every call takes the owner's ID, so one user's rows
 * are addressed apart from another's.
 */
#pragma once
// Contact groups and recent contacts in the server's database, each user's own. Logic thread.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class TzpServerDb;

struct TzpContactGroupRow {
  std::string groupID, groupName;
  int32_t sortIndex = 0;
};

struct TzpContactMemberRow {
  // A member row names its group by groupID and the listed user by userID. memberID identifies the
  // row itself and is the key RemoveContactMember takes.
  std::string memberID, groupID, userID;
  int32_t sortIndex = 0;
};

struct TzpRecentContactRow {
  std::string userID;
  double lastTime = 0;
};

class TzpContactRepository {
 public:
  explicit TzpContactRepository(TzpServerDb& db) : db_(db) {}

  std::vector<TzpContactGroupRow> ContactGroups(const std::string& ownerID);
  std::vector<TzpContactMemberRow> ContactMembers(const std::string& ownerID);
  std::vector<TzpRecentContactRow> RecentContacts(const std::string& ownerID);
  // Replaces the group and all its members.
  void SaveContactGroup(const std::string& ownerID, const TzpContactGroupRow& group,
                        const std::vector<TzpContactMemberRow>& members);
  bool HasContactGroup(const std::string& ownerID, const std::string& groupID);
  // Members of the group other than `exceptMemberID`.
  size_t ContactGroupSize(const std::string& ownerID, const std::string& groupID,
                          const std::string& exceptMemberID);
  void DeleteContactGroup(const std::string& ownerID, const std::string& groupID);
  void AddContactMember(const std::string& ownerID, const TzpContactMemberRow& member);
  void RemoveContactMember(const std::string& ownerID, const std::string& memberID);
  void TouchRecentContact(const std::string& ownerID, const std::string& userID, double when);
  void RemoveRecentContact(const std::string& ownerID, const std::string& userID);
  void ClearRecentContacts(const std::string& ownerID);

 private:
  // A reference, not owned: the database object must outlive this repository.
  TzpServerDb& db_;
};
