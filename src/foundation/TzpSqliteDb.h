#pragma once
// A thin owner of one SQLite connection and its prepared statements. Every value goes through a
// bound parameter; SQL texts are fixed. Errors throw TzpSqliteError. One thread per connection.
#include <cstdint>
#include <stdexcept>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

class TzpSqliteError : public std::runtime_error {
 public:
  TzpSqliteError(int code, const std::string& message) : std::runtime_error(message), code_(code) {}
  int Code() const { return code_; }

 private:
  int code_;
};

// One prepared statement; parameters are numbered from 1, columns from 0.
class TzpSqlStatement {
 public:
  TzpSqlStatement(sqlite3* db, const std::string& sql);
  ~TzpSqlStatement();
  TzpSqlStatement(const TzpSqlStatement&) = delete;
  TzpSqlStatement& operator=(const TzpSqlStatement&) = delete;
  TzpSqlStatement(TzpSqlStatement&& other) noexcept;
  TzpSqlStatement& operator=(TzpSqlStatement&&) = delete;

  TzpSqlStatement& Bind(int index, const std::string& text);
  TzpSqlStatement& Bind(int index, const char* text) { return Bind(index, std::string(text)); }
  TzpSqlStatement& Bind(int index, int64_t value);
  TzpSqlStatement& Bind(int index, int32_t value) { return Bind(index, static_cast<int64_t>(value)); }
  TzpSqlStatement& Bind(int index, double value);
  TzpSqlStatement& BindBlob(int index, const void* data, size_t size);

  // Advances to the next row: true when one is ready, false when the statement is done.
  bool Step();
  // Runs a statement that returns no rows.
  void Run();
  // Rewinds for another run; the bound values stay.
  void Reset();

  bool IsNull(int column) const;
  int64_t ColumnInt64(int column) const;
  int32_t ColumnInt(int column) const;
  double ColumnDouble(int column) const;
  std::string ColumnText(int column) const;
  const void* ColumnBlob(int column) const;
  size_t ColumnBytes(int column) const;

 private:
  void Check(int rc) const;

  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

class TzpSqliteDb {
 public:
  // How long a writer waits for another connection's lock before giving up.
  static constexpr int kBusyTimeoutMs = 10000;

  enum class Journal { Wal, Rollback };

  // Opens the file, creating it when missing; Wal suits files shared by running programs,
  // Rollback keeps a self-contained single file (templates).
  explicit TzpSqliteDb(const std::string& path, Journal journal = Journal::Wal);
  ~TzpSqliteDb();
  TzpSqliteDb(const TzpSqliteDb&) = delete;
  TzpSqliteDb& operator=(const TzpSqliteDb&) = delete;

  // Runs fixed SQL text without values (schema, pragmas, transactions).
  void Exec(const std::string& sql);
  TzpSqlStatement Prepare(const std::string& sql) { return TzpSqlStatement(db_, sql); }
  int64_t LastInsertRowId() const;
  int Changes() const;
  bool HasColumn(const std::string& table, const std::string& column);
  const std::string& Path() const { return path_; }

 private:
  sqlite3* db_ = nullptr;
  std::string path_;
};

// A write transaction taken at once (BEGIN IMMEDIATE), so that a read-then-write sequence cannot
// interleave with another connection's; rolled back unless committed.
class TzpSqlTransaction {
 public:
  explicit TzpSqlTransaction(TzpSqliteDb& db);
  ~TzpSqlTransaction();
  TzpSqlTransaction(const TzpSqlTransaction&) = delete;
  TzpSqlTransaction& operator=(const TzpSqlTransaction&) = delete;
  void Commit();

 private:
  TzpSqliteDb& db_;
  bool done_ = false;
};
