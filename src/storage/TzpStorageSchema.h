#pragma once
// Table layouts of the local databases and the step that brings an opened file up to them:
// missing tables, columns and indexes are created, nothing is dropped, rows stay.
#include <string>
#include <vector>

class TzpSqliteDb;

struct TzpColumnDef {
  std::string name;
  std::string type;  // SQLite declaration, e.g. "TEXT", "INTEGER PRIMARY KEY AUTOINCREMENT"
};

struct TzpIndexDef {
  std::string name;
  std::string columns;  // "ownerID, relatedID"
};

struct TzpTableDef {
  std::string name;
  std::vector<TzpColumnDef> columns;
  std::vector<TzpIndexDef> indexes;
  // When set: the table's rows are counted per (ownerID, countBy) in table name + "Count"
  // (ownerID, countBy, msgCount), kept by triggers, so a conversation's total needs no scan.
  std::string countBy;
};

// "tbMsg" -> "tbMsgCount".
std::string CountTableName(const std::string& table);

// Tables of ClientData.db.
const std::vector<TzpTableDef>& ClientDataTables();
// Tables of ClientLog.db.
const std::vector<TzpTableDef>& ClientLogTables();

// Creates what is missing of the given tables in one write transaction.
void EnsureSchema(TzpSqliteDb& db, const std::vector<TzpTableDef>& tables);

// Writes a fresh database file holding the given tables (rollback journal: one self-contained
// file), replacing `path`. Used to produce the templates beside the program.
void WriteDatabaseTemplate(const std::string& path, const std::vector<TzpTableDef>& tables);
