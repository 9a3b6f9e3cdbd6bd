/*
 * Stores each owner's contact groups, group members and recent contacts in three tables, and every
 * query is filtered by ownerID. The read methods return rows in the order the client shows them.
 * SaveContactGroup replaces a group and its whole membership inside one savepoint, and
 * DeleteContactGroup removes members and group the same way. The single-row writes run on their
 * own.
 */
#include "server/TzpContactRepository.h"

#include "server/TzpServerDb.h"

std::vector<TzpContactGroupRow> TzpContactRepository::ContactGroups(const std::string& ownerID) {
  std::vector<TzpContactGroupRow> out;
  // Rows with the same sortIndex fall back to rowid, that is, insertion order.
  TzpServerDb::Sql st = db_.Prepare(
      "SELECT groupID, groupName, sortIndex FROM contact_groups WHERE ownerID = ?1 "
      "ORDER BY sortIndex, rowid");
  st->Bind(1, ownerID);
  while (st->Step()) out.push_back({st->ColumnText(0), st->ColumnText(1), st->ColumnInt(2)});
  return out;
}

std::vector<TzpContactMemberRow> TzpContactRepository::ContactMembers(const std::string& ownerID) {
  std::vector<TzpContactMemberRow> out;
  // Members come out grouped by groupID, then in the same sortIndex and rowid order as the groups.
  TzpServerDb::Sql st = db_.Prepare(
      "SELECT memberID, groupID, userID, sortIndex FROM contact_members WHERE ownerID = ?1 "
      "ORDER BY groupID, sortIndex, rowid");
  st->Bind(1, ownerID);
  while (st->Step())
    out.push_back({st->ColumnText(0), st->ColumnText(1), st->ColumnText(2), st->ColumnInt(3)});
  return out;
}

std::vector<TzpRecentContactRow> TzpContactRepository::RecentContacts(const std::string& ownerID) {
  std::vector<TzpRecentContactRow> out;
  // Newest first, by the lastTime that TouchRecentContact last wrote.
  TzpServerDb::Sql st =
      db_.Prepare("SELECT userID, lastTime FROM recent_contacts WHERE ownerID = ?1 ORDER BY lastTime DESC");
  st->Bind(1, ownerID);
  while (st->Step()) out.push_back({st->ColumnText(0), st->ColumnDouble(1)});
  return out;
}

void TzpContactRepository::SaveContactGroup(const std::string& ownerID, const TzpContactGroupRow& group,
                                            const std::vector<TzpContactMemberRow>& members) {
  TzpServerSavepoint tx(db_);
  {
    // A repeat save of the same groupID updates the row in place, so its rowid, and thus its place
    // among equal sort indexes, stays the same.
    TzpServerDb::Sql st = db_.Prepare(
        "INSERT INTO contact_groups(ownerID, groupID, groupName, sortIndex) VALUES(?1, ?2, ?3, ?4) "
        "ON CONFLICT(ownerID, groupID) DO UPDATE SET groupName = excluded.groupName, "
        "sortIndex = excluded.sortIndex");
    st->Bind(1, ownerID).Bind(2, group.groupID).Bind(3, group.groupName).Bind(4, group.sortIndex);
    st->Run();
  }
  {
    // Members not named in this save are dropped by clearing the group before the list is added
    // again; a save with n = 0 leaves the group empty.
    TzpServerDb::Sql st = db_.Prepare("DELETE FROM contact_members WHERE ownerID = ?1 AND groupID = ?2");
    st->Bind(1, ownerID).Bind(2, group.groupID);
    st->Run();
  }
  // Each member takes the saved group's ID, whatever groupID its row carries.
  for (const TzpContactMemberRow& m : members)
    AddContactMember(ownerID, {m.memberID, group.groupID, m.userID, m.sortIndex});
  // Reached only after every statement has run, so the group row and its members are committed
  // together.
  tx.Commit();
}

bool TzpContactRepository::HasContactGroup(const std::string& ownerID, const std::string& groupID) {
  TzpServerDb::Sql st = db_.Prepare("SELECT 1 FROM contact_groups WHERE ownerID = ?1 AND groupID = ?2");
  st->Bind(1, ownerID).Bind(2, groupID);
  return st->Step();
}

size_t TzpContactRepository::ContactGroupSize(const std::string& ownerID, const std::string& groupID,
                                              const std::string& exceptMemberID) {
  // COUNT(*) always yields one row, and a group whose only member is exceptMemberID gives 0.
  TzpServerDb::Sql st = db_.Prepare(
      "SELECT COUNT(*) FROM contact_members WHERE ownerID = ?1 AND groupID = ?2 AND memberID != ?3");
  st->Bind(1, ownerID).Bind(2, groupID).Bind(3, exceptMemberID);
  return st->Step() ? size_t(st->ColumnInt64(0)) : 0;
}

void TzpContactRepository::DeleteContactGroup(const std::string& ownerID, const std::string& groupID) {
  TzpServerSavepoint tx(db_);
  // Both deletes run inside one savepoint, so members are not left behind without their group.
  for (const char* sql : {"DELETE FROM contact_members WHERE ownerID = ?1 AND groupID = ?2",
                          "DELETE FROM contact_groups WHERE ownerID = ?1 AND groupID = ?2"}) {
    TzpServerDb::Sql st = db_.Prepare(sql);
    st->Bind(1, ownerID).Bind(2, groupID);
    st->Run();
  }
  tx.Commit();
}

void TzpContactRepository::AddContactMember(const std::string& ownerID, const TzpContactMemberRow& member) {
  // A member ID made again replaces the earlier membership.
  TzpServerDb::Sql st = db_.Prepare(
      "INSERT OR REPLACE INTO contact_members(ownerID, memberID, groupID, userID, sortIndex) "
      "VALUES(?1, ?2, ?3, ?4, ?5)");
  st->Bind(1, ownerID).Bind(2, member.memberID).Bind(3, member.groupID).Bind(4, member.userID);
  st->Bind(5, member.sortIndex);
  st->Run();
}

void TzpContactRepository::RemoveContactMember(const std::string& ownerID, const std::string& memberID) {
  TzpServerDb::Sql st = db_.Prepare("DELETE FROM contact_members WHERE ownerID = ?1 AND memberID = ?2");
  st->Bind(1, ownerID).Bind(2, memberID);
  st->Run();
}

void TzpContactRepository::TouchRecentContact(const std::string& ownerID, const std::string& userID,
                                              double when) {
  // A pair seen again only moves its lastTime forward, keeping one row per owner and user.
  TzpServerDb::Sql st = db_.Prepare(
      "INSERT INTO recent_contacts(ownerID, userID, lastTime) VALUES(?1, ?2, ?3) "
      "ON CONFLICT(ownerID, userID) DO UPDATE SET lastTime = excluded.lastTime");
  st->Bind(1, ownerID).Bind(2, userID).Bind(3, when);
  st->Run();
}

void TzpContactRepository::RemoveRecentContact(const std::string& ownerID, const std::string& userID) {
  TzpServerDb::Sql st = db_.Prepare("DELETE FROM recent_contacts WHERE ownerID = ?1 AND userID = ?2");
  st->Bind(1, ownerID).Bind(2, userID);
  st->Run();
}

void TzpContactRepository::ClearRecentContacts(const std::string& ownerID) {
  // Removes every recent contact of the owner and leaves groups and members untouched.
  TzpServerDb::Sql st = db_.Prepare("DELETE FROM recent_contacts WHERE ownerID = ?1");
  st->Bind(1, ownerID);
  st->Run();
}
