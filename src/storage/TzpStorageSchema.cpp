/*
 * Turns table definitions into SQLite statements and applies them so that running them again is
 * harmless. EnsureSchema runs EnsureTable for each definition inside one transaction: it creates
 * the table, appends columns an older file lacks, creates indexes and, for a table with countBy,
 * builds the per-conversation count table and its triggers. ClientDataTables and ClientLogTables
 * hold the two fixed layouts as function-local statics. WriteDatabaseTemplate applies a layout to
 * a fresh file beside the target and renames it into place.
 */
#include "storage/TzpStorageSchema.h"

#include <cstdio>
#include <stdexcept>

#include "foundation/TzpSqliteDb.h"

namespace {

// keyID is the row's own id: insertion order, the paging key. A key column cannot be added to
// an existing table, so it only appears in CREATE TABLE.
const char* const kAutoKey = "INTEGER PRIMARY KEY AUTOINCREMENT";

bool IsKeyColumn(const TzpColumnDef& c) { return c.type.find("PRIMARY KEY") != std::string::npos; }

// Names are matched case-insensitively, as SQLite treats table names; Step is true when a row came
// back.
bool TableExists(TzpSqliteDb& db, const std::string& name) {
  TzpSqlStatement st =
      db.Prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1 COLLATE NOCASE");
  st.Bind(1, name);
  return st.Step();
}

// The per-conversation row count of t: a table, triggers on insert, delete and re-keying, and,
// when the count table is new, the counts of the rows already there.
void EnsureCounter(TzpSqliteDb& db, const TzpTableDef& t) {
  const std::string c = CountTableName(t.name);
  const std::string k = t.countBy;
  // Read before CREATE TABLE IF NOT EXISTS, since afterwards the table always exists and the
  // backfill below could no longer tell a new count table from an old one.
  const bool existed = TableExists(db, c);
  db.Exec("CREATE TABLE IF NOT EXISTS " + c + " (ownerID TEXT NOT NULL, " + k +
          " TEXT NOT NULL, msgCount INTEGER NOT NULL, PRIMARY KEY (ownerID, " + k + "))");
  // An upsert: the first row of a conversation inserts msgCount 1, and each later row adds 1.
  const std::string add = "INSERT INTO " + c + " (ownerID, " + k + ", msgCount) VALUES (NEW.ownerID, NEW." +
                          k + ", 1) ON CONFLICT (ownerID, " + k + ") DO UPDATE SET msgCount = msgCount + 1;";
  const std::string remove = "UPDATE " + c + " SET msgCount = msgCount - 1 WHERE ownerID = OLD.ownerID AND " +
                             k + " = OLD." + k + ";";
  // Rows with a null ownerID or key are not counted, the same rule as the backfill's WHERE;
  // deletes need no such filter, because an UPDATE that matches no count row does nothing.
  const std::string newKeyed = " WHEN NEW.ownerID IS NOT NULL AND NEW." + k + " IS NOT NULL";
  db.Exec("CREATE TRIGGER IF NOT EXISTS " + c + "Ins AFTER INSERT ON " + t.name + newKeyed + " BEGIN " + add +
          " END");
  db.Exec("CREATE TRIGGER IF NOT EXISTS " + c + "Del AFTER DELETE ON " + t.name + " BEGIN " + remove +
          " END");
  // A re-keying update is handled by two triggers, UpdOld taking one off the old pair and UpdNew
  // adding one to the new pair: moving a row from (u1, a) to (u1, b) turns counts a=5, b=2 into
  // a=4, b=3.
  db.Exec("CREATE TRIGGER IF NOT EXISTS " + c + "UpdOld AFTER UPDATE OF ownerID, " + k + " ON " + t.name +
          " BEGIN " + remove + " END");
  db.Exec("CREATE TRIGGER IF NOT EXISTS " + c + "UpdNew AFTER UPDATE OF ownerID, " + k + " ON " + t.name +
          newKeyed + " BEGIN " + add + " END");
  // The backfill runs only when the count table was just created, so counts kept by the triggers
  // are never added twice.
  if (!existed)
    db.Exec("INSERT INTO " + c + " (ownerID, " + k + ", msgCount) SELECT ownerID, " + k + ", count(*) FROM " +
            t.name + " WHERE ownerID IS NOT NULL AND " + k + " IS NOT NULL GROUP BY ownerID, " + k);
}

void EnsureTable(TzpSqliteDb& db, const TzpTableDef& t) {
  // For tbParam this builds CREATE TABLE IF NOT EXISTS tbParam (userID TEXT, param TEXT, value
  // TEXT).
  std::string create = "CREATE TABLE IF NOT EXISTS " + t.name + " (";
  for (size_t i = 0; i < t.columns.size(); ++i) {
    if (i) create += ", ";
    create += t.columns[i].name + " " + t.columns[i].type;
  }
  db.Exec(create + ")");
  // Columns missing from an older file are appended; nothing is dropped or retyped, so existing
  // rows stay.
  for (const auto& c : t.columns) {
    if (!IsKeyColumn(c) && !db.HasColumn(t.name, c.name))
      db.Exec("ALTER TABLE " + t.name + " ADD COLUMN " + c.name + " " + c.type);
  }
  for (const auto& ix : t.indexes)
    db.Exec("CREATE INDEX IF NOT EXISTS " + ix.name + " ON " + t.name + " (" + ix.columns + ")");
  if (!t.countBy.empty()) EnsureCounter(db, t);
}

}  // namespace

std::string CountTableName(const std::string& table) { return table + "Count"; }

const std::vector<TzpTableDef>& ClientDataTables() {
  static const std::vector<TzpTableDef> tables = {
      {"tbLoginHistory",
       {{"loginCode", "TEXT"},
        {"loginPwd", "TEXT"},
        {"status", "INTEGER"},
        {"savePwd", "INTEGER"},
        {"autoLogin", "INTEGER"},
        {"lastDate", "REAL"}},
       {{"ixLoginHistoryCode", "loginCode"}},
       ""},
      // The page queries walk (ownerID, relatedID) in keyID order: the index holds the row id.
      {"tbMsg",
       {{"keyID", kAutoKey},
        {"msgID", "TEXT"},
        {"ownerID", "TEXT"},
        {"msgType", "INTEGER"},
        {"relatedID", "TEXT"},
        {"time", "REAL"},
        {"content", "BLOB"}},
       {{"ixMsgPage", "ownerID, relatedID"}},
       "relatedID"},
      {"tbTeamMsg",
       {{"keyID", kAutoKey},
        {"msgID", "TEXT"},
        {"teamID", "TEXT"},
        {"ownerID", "TEXT"},
        {"msgType", "INTEGER"},
        {"relatedID", "TEXT"},
        {"time", "REAL"},
        {"content", "BLOB"}},
       {{"ixTeamMsgPage", "ownerID, teamID"}},
       "teamID"},
      {"tbParam",
       {{"userID", "TEXT"}, {"param", "TEXT"}, {"value", "TEXT"}},
       {{"ixParam", "userID, param"}},
       ""},
      {"tbOnlineRemind",
       {{"ownerID", "TEXT"}, {"userID", "TEXT"}, {"remind", "INTEGER"}},
       {{"ixOnlineRemind", "ownerID, userID"}},
       ""},
      {"tbUserFace",
       {{"ownerID", "TEXT"}, {"faceName", "TEXT"}, {"useTimes", "INTEGER"}},
       {{"ixUserFace", "ownerID, faceName"}},
       ""},
  };
  return tables;
}

const std::vector<TzpTableDef>& ClientLogTables() {
  static const std::vector<TzpTableDef> tables = {
      {"tbError", {{"logTime", "REAL"}}, {{"ixErrorTime", "logTime"}}, ""},
      {"tbSocketError",
       {{"logTime", "REAL"}, {"type", "INTEGER"}, {"error", "TEXT"}},
       {{"ixSocketErrorTime", "logTime"}},
       ""},
  };
  return tables;
}

void EnsureSchema(TzpSqliteDb& db, const std::vector<TzpTableDef>& tables) {
  // All tables share one transaction, and Commit is reached only after every EnsureTable has
  // returned.
  TzpSqlTransaction tx(db);
  for (const auto& t : tables) EnsureTable(db, t);
  tx.Commit();
}

void WriteDatabaseTemplate(const std::string& path, const std::vector<TzpTableDef>& tables) {
  const std::string tmp = path + ".new";
  // A leftover .new file from an earlier run is removed first, so the schema goes into an empty
  // file.
  std::remove(tmp.c_str());
  {
    // Scoped so the database object is destroyed before the rename moves its file.
    TzpSqliteDb db(tmp, TzpSqliteDb::Journal::Rollback);
    EnsureSchema(db, tables);
  }
  // On a failed rename the temporary file is removed and whatever was at path stays as it was.
  if (std::rename(tmp.c_str(), path.c_str()) != 0) {
    std::remove(tmp.c_str());
    throw std::runtime_error("cannot write " + path);
  }
}
