/*
 * Wraps one sqlite3_stmt: binding values, stepping through rows and reading columns. Each failure
 * becomes a TzpServerDbError whose text joins the statement's SQL with the connection's error
 * message.
 */
#include "server/TzpServerStatement.h"

#include <sqlite3.h>

namespace {

// With no connection there is no message to read, so the generic text for the code is used.
[[noreturn]] void Throw(sqlite3* db, int rc, const std::string& what) {
  throw TzpServerDbError(rc, what + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)));
}

}  // namespace

TzpServerStatement::TzpServerStatement(sqlite3* db, const char* sql) : db_(db) {
  // With length -1 the text is read up to its terminator. Only the first statement of the text is
  // prepared.
  const int rc = sqlite3_prepare_v2(db_, sql, -1, &stmt_, nullptr);
  if (rc != SQLITE_OK) Throw(db_, rc, std::string("prepare \"") + sql + "\"");
}

TzpServerStatement::~TzpServerStatement() { sqlite3_finalize(stmt_); }

void TzpServerStatement::Check(int rc) const {
  if (rc != SQLITE_OK) Throw(db_, rc, sqlite3_sql(stmt_));
}

TzpServerStatement& TzpServerStatement::Bind(int index, const std::string& text) {
  // SQLITE_TRANSIENT makes SQLite take its own copy, so the string may go away right after Bind.
  Check(sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT));
  return *this;
}

TzpServerStatement& TzpServerStatement::Bind(int index, int64_t value) {
  Check(sqlite3_bind_int64(stmt_, index, value));
  return *this;
}

TzpServerStatement& TzpServerStatement::Bind(int index, double value) {
  Check(sqlite3_bind_double(stmt_, index, value));
  return *this;
}

TzpServerStatement& TzpServerStatement::BindBlob(int index, const void* data, size_t size) {
  // sqlite3_bind_blob64 with a null pointer binds NULL, and an empty buffer's data may be null. A
  // zeroblob of length 0 keeps the value a blob, which NOT NULL blob columns such as body need.
  Check(size == 0 ? sqlite3_bind_zeroblob(stmt_, index, 0)
                  : sqlite3_bind_blob64(stmt_, index, data, size, SQLITE_TRANSIENT));
  return *this;
}

bool TzpServerStatement::Step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  // Any other result, such as a constraint failure or a busy database, throws with the statement's
  // SQL. The statement then needs Reset before it can run again.
  Throw(db_, rc, sqlite3_sql(stmt_));
}

void TzpServerStatement::Run() {
  // Any rows the statement returns are stepped past and discarded.
  while (Step()) {
  }
}

// The result of sqlite3_reset is ignored; any error was already reported by Step.
void TzpServerStatement::Reset() { sqlite3_reset(stmt_); }

int64_t TzpServerStatement::ColumnInt64(int column) const { return sqlite3_column_int64(stmt_, column); }

int32_t TzpServerStatement::ColumnInt(int column) const { return sqlite3_column_int(stmt_, column); }

double TzpServerStatement::ColumnDouble(int column) const { return sqlite3_column_double(stmt_, column); }

std::string TzpServerStatement::ColumnText(int column) const {
  const unsigned char* p = sqlite3_column_text(stmt_, column);
  // A NULL column reads as an empty string, so NULL and '' cannot be told apart here.
  if (!p) return {};
  // The length comes from sqlite3_column_bytes after the text was fetched, so embedded zero bytes
  // are kept.
  return std::string(reinterpret_cast<const char*>(p), sqlite3_column_bytes(stmt_, column));
}

// The pointer is valid only until the next Step or Reset of this statement.
const void* TzpServerStatement::ColumnBlob(int column) const { return sqlite3_column_blob(stmt_, column); }

size_t TzpServerStatement::ColumnBytes(int column) const {
  return static_cast<size_t>(sqlite3_column_bytes(stmt_, column));
}
