/*
 * Wraps SQLite connections, prepared statements and transactions, and turns every failing result
 * code into a TzpSqliteError carrying the code and a message. A database opens its file, creating
 * it when absent, and sets the journal mode. Statements come from Prepare: callers bind
 * parameters, then Step through rows or Run to completion, then read columns. A transaction begins
 * with an immediate write lock and rolls back on scope exit unless Commit succeeded.
 */
#include "foundation/TzpSqliteDb.h"

#include <sqlite3.h>

#include <utility>

namespace {

[[noreturn]] void Throw(sqlite3* db, int rc, const std::string& what) {
  // With a connection, the message is the connection's latest error text; without one, it is the
  // generic text for the code.
  std::string msg = what + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
  throw TzpSqliteError(rc, msg);
}

}  // namespace

TzpSqlStatement::TzpSqlStatement(sqlite3* db, const std::string& sql) : db_(db) {
  int rc = sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &stmt_, nullptr);
  // On failure the message quotes the SQL that failed to prepare.
  if (rc != SQLITE_OK) Throw(db_, rc, "prepare \"" + sql + "\"");
}

// A moved-from statement holds null, and finalizing null does nothing.
TzpSqlStatement::~TzpSqlStatement() { sqlite3_finalize(stmt_); }

TzpSqlStatement::TzpSqlStatement(TzpSqlStatement&& other) noexcept
    : db_(other.db_), stmt_(std::exchange(other.stmt_, nullptr)) {}

void TzpSqlStatement::Check(int rc) const {
  // The statement's own SQL text serves as the context of the error message.
  if (rc != SQLITE_OK) Throw(db_, rc, sqlite3_sql(stmt_));
}

TzpSqlStatement& TzpSqlStatement::Bind(int index, const std::string& text) {
  // SQLITE_TRANSIENT makes SQLite copy the text, so the string need not outlive the bind.
  Check(sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT));
  return *this;
}

TzpSqlStatement& TzpSqlStatement::Bind(int index, int64_t value) {
  Check(sqlite3_bind_int64(stmt_, index, value));
  return *this;
}

TzpSqlStatement& TzpSqlStatement::Bind(int index, double value) {
  Check(sqlite3_bind_double(stmt_, index, value));
  return *this;
}

TzpSqlStatement& TzpSqlStatement::BindBlob(int index, const void* data, size_t size) {
  // A zero-length blob is still a blob, not NULL.
  int rc = size == 0 ? sqlite3_bind_zeroblob(stmt_, index, 0)
                     : sqlite3_bind_blob64(stmt_, index, data, size, SQLITE_TRANSIENT);
  Check(rc);
  return *this;
}

bool TzpSqlStatement::Step() {
  int rc = sqlite3_step(stmt_);
  // SQLITE_ROW means a row is ready to read and SQLITE_DONE means the statement finished; any
  // other code throws.
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  Throw(db_, rc, sqlite3_sql(stmt_));
}

void TzpSqlStatement::Run() {
  while (Step()) {
  }
}

// Rewinds the statement so it can run again; bindings are kept.
void TzpSqlStatement::Reset() { sqlite3_reset(stmt_); }

bool TzpSqlStatement::IsNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }

int64_t TzpSqlStatement::ColumnInt64(int column) const { return sqlite3_column_int64(stmt_, column); }

int32_t TzpSqlStatement::ColumnInt(int column) const { return sqlite3_column_int(stmt_, column); }

double TzpSqlStatement::ColumnDouble(int column) const { return sqlite3_column_double(stmt_, column); }

std::string TzpSqlStatement::ColumnText(int column) const {
  const unsigned char* p = sqlite3_column_text(stmt_, column);
  if (!p) return {};
  // The length comes from column_bytes rather than a terminator, so text holding zero bytes is
  // kept whole; a NULL column gives "".
  return std::string(reinterpret_cast<const char*>(p), sqlite3_column_bytes(stmt_, column));
}

const void* TzpSqlStatement::ColumnBlob(int column) const { return sqlite3_column_blob(stmt_, column); }

size_t TzpSqlStatement::ColumnBytes(int column) const {
  return static_cast<size_t>(sqlite3_column_bytes(stmt_, column));
}

TzpSqliteDb::TzpSqliteDb(const std::string& path, Journal journal) : path_(path) {
  // The open can leave a handle even when it fails, so the error path below closes it.
  int rc = sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (rc != SQLITE_OK) {
    std::string msg = "open " + path + ": " + (db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc));
    sqlite3_close(db_);
    db_ = nullptr;
    throw TzpSqliteError(rc, msg);
  }
  sqlite3_extended_result_codes(db_, 1);
  // A locked database is retried for up to kBusyTimeoutMs before a busy error is raised.
  sqlite3_busy_timeout(db_, kBusyTimeoutMs);
  try {
    if (journal == Journal::Wal) {
      Exec("PRAGMA journal_mode=WAL");
      // In WAL mode NORMAL syncing skips a sync on each commit but keeps the file consistent.
      Exec("PRAGMA synchronous=NORMAL");
    } else {
      Exec("PRAGMA journal_mode=DELETE");
    }
  } catch (...) {
    // The handle is closed here because the destructor does not run when a constructor throws.
    sqlite3_close(db_);
    db_ = nullptr;
    throw;
  }
}

TzpSqliteDb::~TzpSqliteDb() { sqlite3_close(db_); }

void TzpSqliteDb::Exec(const std::string& sql) {
  char* err = nullptr;
  int rc = sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, &err);
  if (rc != SQLITE_OK) {
    std::string msg = sql + ": " + (err ? err : sqlite3_errstr(rc));
    sqlite3_free(err);
    throw TzpSqliteError(rc, msg);
  }
}

int64_t TzpSqliteDb::LastInsertRowId() const { return sqlite3_last_insert_rowid(db_); }

int TzpSqliteDb::Changes() const { return sqlite3_changes(db_); }

bool TzpSqliteDb::HasColumn(const std::string& table, const std::string& column) {
  TzpSqlStatement st = Prepare("SELECT 1 FROM pragma_table_info(?1) WHERE name = ?2 COLLATE NOCASE");
  st.Bind(1, table).Bind(2, column);
  return st.Step();
}

// IMMEDIATE takes the write lock at BEGIN, so a conflicting writer fails here rather than midway
// through the transaction.
TzpSqlTransaction::TzpSqlTransaction(TzpSqliteDb& db) : db_(db) { db_.Exec("BEGIN IMMEDIATE"); }

TzpSqlTransaction::~TzpSqlTransaction() {
  if (done_) return;
  try {
    // Errors are swallowed because a destructor must not throw, and it may already be running
    // during an exception.
    db_.Exec("ROLLBACK");
  } catch (...) {
  }
}

void TzpSqlTransaction::Commit() {
  db_.Exec("COMMIT");
  // done_ is set only after COMMIT succeeds, so a failed commit is still rolled back by the
  // destructor.
  done_ = true;
}
