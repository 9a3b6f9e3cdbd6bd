#pragma once
// One prepared SQLite statement of the server's database: parameters numbered from 1, columns
// from 0. Errors throw TzpServerDbError. One thread, as its database.
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

class TzpServerDbError : public std::runtime_error {
 public:
  TzpServerDbError(int code, const std::string& message) : std::runtime_error(message), code_(code) {}
  int Code() const { return code_; }

 private:
  int code_;
};

class TzpServerStatement {
 public:
  TzpServerStatement(sqlite3* db, const char* sql);
  ~TzpServerStatement();
  TzpServerStatement(const TzpServerStatement&) = delete;
  TzpServerStatement& operator=(const TzpServerStatement&) = delete;

  TzpServerStatement& Bind(int index, const std::string& text);
  TzpServerStatement& Bind(int index, int64_t value);
  TzpServerStatement& Bind(int index, int32_t value) { return Bind(index, static_cast<int64_t>(value)); }
  TzpServerStatement& Bind(int index, double value);
  // A zero-length blob is still a blob, not NULL.
  TzpServerStatement& BindBlob(int index, const void* data, size_t size);

  // Advances to the next row: true when one is ready, false when the statement is done.
  bool Step();
  // Runs a statement that returns no rows.
  void Run();
  // Rewinds for another run; the bound values stay.
  void Reset();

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
