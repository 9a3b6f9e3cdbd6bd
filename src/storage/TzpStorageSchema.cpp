#include "storage/TzpStorageSchema.h"

#include <cstdio>
#include <stdexcept>

#include "storage/TzpSqliteDb.h"

namespace {

// keyID is the row's own id: insertion order, the paging key. A key column cannot be added to
// an existing table, so it only appears in CREATE TABLE.
const char* const kAutoKey = "INTEGER PRIMARY KEY AUTOINCREMENT";

bool IsKeyColumn(const TzpColumnDef& c) { return c.type.find("PRIMARY KEY") != std::string::npos; }

void EnsureTable(TzpSqliteDb& db, const TzpTableDef& t) {
  std::string create = "CREATE TABLE IF NOT EXISTS " + t.name + " (";
  for (size_t i = 0; i < t.columns.size(); ++i) {
    if (i) create += ", ";
    create += t.columns[i].name + " " + t.columns[i].type;
  }
  db.Exec(create + ")");
  for (const auto& c : t.columns) {
    if (!IsKeyColumn(c) && !db.HasColumn(t.name, c.name))
      db.Exec("ALTER TABLE " + t.name + " ADD COLUMN " + c.name + " " + c.type);
  }
  for (const auto& ix : t.indexes)
    db.Exec("CREATE INDEX IF NOT EXISTS " + ix.name + " ON " + t.name + " (" + ix.columns + ")");
}

}  // namespace

const std::vector<TzpTableDef>& ClientDataTables() {
  static const std::vector<TzpTableDef> tables = {
      {"tbLoginHistory",
       {{"loginCode", "TEXT"},
        {"loginPwd", "TEXT"},
        {"status", "INTEGER"},
        {"savePwd", "INTEGER"},
        {"autoLogin", "INTEGER"},
        {"lastDate", "REAL"}},
       {{"ixLoginHistoryCode", "loginCode"}}},
      // The page queries walk (ownerID, relatedID) in keyID order: the index holds the row id.
      {"tbMsg",
       {{"keyID", kAutoKey},
        {"msgID", "TEXT"},
        {"ownerID", "TEXT"},
        {"msgType", "INTEGER"},
        {"relatedID", "TEXT"},
        {"time", "REAL"},
        {"content", "BLOB"}},
       {{"ixMsgPage", "ownerID, relatedID"}}},
      {"tbTeamMsg",
       {{"keyID", kAutoKey},
        {"msgID", "TEXT"},
        {"teamID", "TEXT"},
        {"ownerID", "TEXT"},
        {"msgType", "INTEGER"},
        {"relatedID", "TEXT"},
        {"time", "REAL"},
        {"content", "BLOB"}},
       {{"ixTeamMsgPage", "ownerID, teamID"}}},
      {"tbParam", {{"userID", "TEXT"}, {"param", "TEXT"}, {"value", "TEXT"}}, {{"ixParam", "userID, param"}}},
      {"tbOnlineRemind",
       {{"ownerID", "TEXT"}, {"userID", "TEXT"}, {"remind", "INTEGER"}},
       {{"ixOnlineRemind", "ownerID, userID"}}},
      {"tbUserFace",
       {{"ownerID", "TEXT"}, {"faceName", "TEXT"}, {"useTimes", "INTEGER"}},
       {{"ixUserFace", "ownerID, faceName"}}},
  };
  return tables;
}

const std::vector<TzpTableDef>& ClientLogTables() {
  static const std::vector<TzpTableDef> tables = {
      {"tbError", {{"logTime", "REAL"}}, {{"ixErrorTime", "logTime"}}},
      {"tbSocketError",
       {{"logTime", "REAL"}, {"type", "INTEGER"}, {"error", "TEXT"}},
       {{"ixSocketErrorTime", "logTime"}}},
  };
  return tables;
}

void EnsureSchema(TzpSqliteDb& db, const std::vector<TzpTableDef>& tables) {
  TzpSqlTransaction tx(db);
  for (const auto& t : tables) EnsureTable(db, t);
  tx.Commit();
}

void WriteDatabaseTemplate(const std::string& path, const std::vector<TzpTableDef>& tables) {
  const std::string tmp = path + ".new";
  std::remove(tmp.c_str());
  {
    TzpSqliteDb db(tmp, TzpSqliteDb::Journal::Rollback);
    EnsureSchema(db, tables);
  }
  if (std::rename(tmp.c_str(), path.c_str()) != 0) {
    std::remove(tmp.c_str());
    throw std::runtime_error("cannot write " + path);
  }
}
