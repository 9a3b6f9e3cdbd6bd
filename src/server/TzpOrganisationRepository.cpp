/*
 * Reads and writes the organisation tables of the server database (departs, users and the settings
 * row named company) through statements prepared on db_, one statement per call with parameters
 * bound by position. Lookups return std::nullopt, false, 0 or an empty string when no row matches.
 * The adders check the department and login first, throw std::runtime_error on a failed check, and
 * insert only after that. Every change to departments or users made here, other than a password
 * hash, bumps ownChanges_, which Version folds together with SQLite's data_version so that callers
 * can tell when to rebuild anything derived from these tables.
 */
#include "server/TzpOrganisationRepository.h"

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>

#include "server/TzpServerDb.h"
#include "server/TzpServerIds.h"

namespace {

// Columns 0 to 7 must match the SELECT list shared by Users, FindUser and FindUserByLogin; admin
// is stored as an integer and any nonzero value reads as true.
TzpUserRow ReadUser(TzpSqlStatement& st) {
  TzpUserRow u;
  u.userID = st.ColumnText(0);
  u.loginCode = st.ColumnText(1);
  u.userName = st.ColumnText(2);
  u.departID = st.ColumnText(3);
  u.sign = st.ColumnText(4);
  u.headIndex = st.ColumnInt(5);
  u.sortIndex = st.ColumnInt(6);
  u.admin = st.ColumnInt(7) != 0;
  return u;
}

}  // namespace

std::vector<TzpDepartRow> TzpOrganisationRepository::Departs() {
  std::vector<TzpDepartRow> all;
  {
    // The braces release the statement as soon as the rows are copied into all, before the
    // reordering starts.
    TzpServerDb::Sql st = db_.Prepare(
        "SELECT departID, departName, parentID, remark, sortIndex FROM departs "
        "ORDER BY sortIndex, rowid");
    while (st->Step())
      all.push_back(
          {st->ColumnText(0), st->ColumnText(1), st->ColumnText(2), st->ColumnText(3), st->ColumnInt(4)});
  }
  // Parents before children (the receiver attaches a child only to a parent it already has);
  // departments under an unknown parent go last.
  std::multimap<std::string, size_t> byParent;
  // ids holds every known department, so a missing parent can be told from a present one; byParent
  // maps each parentID to the positions of its children in query order.
  std::set<std::string> ids;
  for (size_t i = 0; i < all.size(); ++i) ids.insert(all[i].departID);
  for (size_t i = 0; i < all.size(); ++i) byParent.emplace(all[i].parentID, i);
  std::vector<TzpDepartRow> out;
  std::vector<bool> placed(all.size(), false);
  // Depth-first: each child is emitted and then its whole subtree, so a parent always precedes its
  // descendants, and recursion goes as deep as the tree. Example with rows in query order 0 A
  // (parent empty), 1 B (parent A), 2 C (parent empty): the root call takes kids 0 and 2, emits A,
  // recurses into A to emit B, then emits C, giving A, B, C.
  std::function<void(const std::string&)> addChildren = [&](const std::string& parent) {
    auto [b, e] = byParent.equal_range(parent);
    std::vector<size_t> kids;
    for (auto it = b; it != e; ++it) kids.push_back(it->second);
    std::sort(kids.begin(), kids.end());  // keeps the sort-index order of the query
    for (size_t k : kids) {
      // Keeps a row from being emitted twice across the root pass, the orphan pass and the
      // recursion.
      if (placed[k]) continue;
      placed[k] = true;
      out.push_back(all[k]);
      addChildren(all[k].departID);
    }
  };
  // Top-level departments are the ones with an empty parentID, which is what AddDepart stores when
  // no parent is given.
  addChildren("");
  // An orphan whose parent does not exist comes after every rooted department, followed by its own
  // subtree; e.g. D with parent X, where no X exists, follows A, B, C above.
  for (size_t i = 0; i < all.size(); ++i)
    if (!placed[i] && !ids.count(all[i].parentID)) {
      placed[i] = true;
      out.push_back(all[i]);
      addChildren(all[i].departID);
    }
  // Rows left here have a known parent yet were never reached, such as two departments naming each
  // other as parent or one naming itself; they are appended in query order.
  for (size_t i = 0; i < all.size(); ++i)
    if (!placed[i]) out.push_back(all[i]);  // a cycle: never shown by a client, still sent
  return out;
}

std::optional<TzpDepartRow> TzpOrganisationRepository::FindDepart(const std::string& departID) {
  TzpServerDb::Sql st = db_.Prepare(
      "SELECT departID, departName, parentID, remark, sortIndex FROM departs WHERE departID = ?1");
  st->Bind(1, departID);
  if (!st->Step()) return std::nullopt;
  return TzpDepartRow{st->ColumnText(0), st->ColumnText(1), st->ColumnText(2), st->ColumnText(3),
                      st->ColumnInt(4)};
}

std::string TzpOrganisationRepository::AddDepart(const std::string& name, const std::string& parentID,
                                                 int32_t sortIndex) {
  // An empty parentID makes a top-level department and skips the check; any other must name an
  // existing department, so Departs can place the new row under it.
  if (!parentID.empty() && !FindDepart(parentID)) throw std::runtime_error("no department " + parentID);
  const std::string id = zpserver::NewId();
  TzpServerDb::Sql st =
      db_.Prepare("INSERT INTO departs(departID, departName, parentID, sortIndex) VALUES(?1, ?2, ?3, ?4)");
  st->Bind(1, id).Bind(2, name).Bind(3, parentID).Bind(4, sortIndex);
  st->Run();
  // Counted so that Version changes, since data_version ignores commits made through this
  // connection.
  ++ownChanges_;
  return id;
}

std::vector<TzpUserRow> TzpOrganisationRepository::Users() {
  std::vector<TzpUserRow> out;
  TzpServerDb::Sql st = db_.Prepare(
      "SELECT userID, loginCode, userName, departID, sign, headIndex, sortIndex, admin FROM users "
      "ORDER BY sortIndex, rowid");
  while (st->Step()) out.push_back(ReadUser(*st));
  return out;
}

std::optional<TzpUserRow> TzpOrganisationRepository::FindUser(const std::string& userID) {
  TzpServerDb::Sql st = db_.Prepare(
      "SELECT userID, loginCode, userName, departID, sign, headIndex, sortIndex, admin FROM users "
      "WHERE userID = ?1");
  st->Bind(1, userID);
  if (!st->Step()) return std::nullopt;
  return ReadUser(*st);
}

std::optional<TzpUserRow> TzpOrganisationRepository::FindUserByLogin(const std::string& loginCode) {
  TzpServerDb::Sql st = db_.Prepare(
      "SELECT userID, loginCode, userName, departID, sign, headIndex, sortIndex, admin FROM users "
      "WHERE loginCode = ?1");
  st->Bind(1, loginCode);
  if (!st->Step()) return std::nullopt;
  return ReadUser(*st);
}

bool TzpOrganisationRepository::UserExists(const std::string& userID) {
  TzpServerDb::Sql st = db_.Prepare("SELECT 1 FROM users WHERE userID = ?1");
  st->Bind(1, userID);
  return st->Step();
}

size_t TzpOrganisationRepository::UserCount() {
  TzpServerDb::Sql st = db_.Prepare("SELECT COUNT(*) FROM users");
  // COUNT(*) yields one row even for an empty table; the 0 is only used when no row comes back.
  return st->Step() ? static_cast<size_t>(st->ColumnInt64(0)) : 0;
}

std::string TzpOrganisationRepository::AddUser(const TzpUserRow& user, const std::string& passwordHash) {
  // Both checks run before the insert, so a throw leaves the users table unchanged.
  if (!FindDepart(user.departID)) throw std::runtime_error("no department " + user.departID);
  if (FindUserByLogin(user.loginCode))
    throw std::runtime_error("the login " + user.loginCode + " exists already");
  // A caller-supplied userID is kept as it is; only an empty one gets a fresh id from NewId.
  const std::string id = user.userID.empty() ? zpserver::NewId() : user.userID;
  TzpServerDb::Sql st = db_.Prepare(
      "INSERT INTO users(userID, loginCode, userName, departID, sign, headIndex, sortIndex, admin, "
      "passwordHash) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
  st->Bind(1, id).Bind(2, user.loginCode).Bind(3, user.userName).Bind(4, user.departID).Bind(5, user.sign);
  st->Bind(6, user.headIndex)
      .Bind(7, user.sortIndex)
      .Bind(8, int32_t(user.admin ? 1 : 0))
      .Bind(9, passwordHash);
  st->Run();
  ++ownChanges_;
  return id;
}

std::string TzpOrganisationRepository::PasswordHash(const std::string& userID) {
  TzpServerDb::Sql st = db_.Prepare("SELECT passwordHash FROM users WHERE userID = ?1");
  st->Bind(1, userID);
  // An unknown user gives an empty string, the same as a user stored with an empty hash.
  return st->Step() ? st->ColumnText(0) : std::string();
}

void TzpOrganisationRepository::SetPasswordHash(const std::string& userID, const std::string& hash) {
  TzpServerDb::Sql st = db_.Prepare("UPDATE users SET passwordHash = ?2 WHERE userID = ?1");
  st->Bind(1, userID).Bind(2, hash);
  // ownChanges_ stays as it is, so Version does not move for a password change.
  st->Run();
}

void TzpOrganisationRepository::UpdateUserInfo(const std::string& userID, const std::string& userName,
                                               int32_t headIndex, const std::string& sign) {
  TzpServerDb::Sql st =
      db_.Prepare("UPDATE users SET userName = ?2, headIndex = ?3, sign = ?4 WHERE userID = ?1");
  st->Bind(1, userID).Bind(2, userName).Bind(3, headIndex).Bind(4, sign);
  st->Run();
  ++ownChanges_;
}

uint64_t TzpOrganisationRepository::Version() {
  // data_version moves with every commit of another connection, never with this one's.
  TzpServerDb::Sql st = db_.Prepare("PRAGMA data_version");
  const uint64_t others = st->Step() ? uint64_t(st->ColumnInt64(0)) : 0;
  // Own changes fill the upper 32 bits and data_version the lower ones, so a rise in either
  // changes the result while data_version stays below 2^32; e.g. 2 own changes and data_version 5
  // give 2 * 2^32 + 5 = 8589934597.
  return (ownChanges_ << 32) + others;
}

std::string TzpOrganisationRepository::Company() {
  TzpServerDb::Sql st = db_.Prepare("SELECT value FROM settings WHERE name = 'company'");
  return st->Step() ? st->ColumnText(0) : std::string();
}

void TzpOrganisationRepository::SetCompany(const std::string& name) {
  // An upsert keyed on name: the first call inserts the company row, later calls overwrite its
  // value; ownChanges_ is not touched.
  TzpServerDb::Sql st = db_.Prepare(
      "INSERT INTO settings(name, value) VALUES('company', ?1) "
      "ON CONFLICT(name) DO UPDATE SET value = excluded.value");
  st->Bind(1, name);
  st->Run();
}
