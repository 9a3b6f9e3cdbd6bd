#pragma once
// The server's one SQLite connection, shared by its repositories: the file under the data
// folder, its schema, and prepared statements cached per SQL text. WAL, so that the
// administration commands can write while `serve` runs. One thread per connection.
#include <sys/types.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "foundation/TzpSqliteDb.h"

struct sqlite3;

// Whether opening a data folder may create it.
enum class TzpStoreOpen { kExisting, kCreate };

class TzpServerDb {
 public:
  static constexpr char kFileName[] = "zprov-server.db";
  // Modes of the data folder and of every file the server writes in it.
  static constexpr mode_t kPrivateFolderMode = 0700;
  static constexpr mode_t kPrivateFileMode = 0600;
  // How long a writer waits for another connection's lock before giving up.
  static constexpr int kBusyTimeoutMs = 10000;

  // Opens the database of the data folder. kCreate makes the folder and the file when missing;
  // kExisting raises std::runtime_error telling to run init when they are. The folder is made
  // 0700 and the database's files 0600, also when they existed with a looser mode.
  static std::unique_ptr<TzpServerDb> Open(const std::string& dataDir, TzpStoreOpen how);
  // Sets the mode; a failure is logged (the owner may be someone else).
  static void MakePrivate(const std::string& path, mode_t mode);
  ~TzpServerDb();
  TzpServerDb(const TzpServerDb&) = delete;
  TzpServerDb& operator=(const TzpServerDb&) = delete;

  // A cached statement, reset when the handle goes so that no read stays open.
  class Sql {
   public:
    explicit Sql(TzpSqlStatement& s) : s_(s) {}
    ~Sql() { s_.Reset(); }
    Sql(const Sql&) = delete;
    Sql& operator=(const Sql&) = delete;
    TzpSqlStatement* operator->() { return &s_; }
    TzpSqlStatement& operator*() { return s_; }

   private:
    TzpSqlStatement& s_;
  };
  // The statement of a fixed SQL text (cached by the text's address: pass literals or texts
  // that live as long as the connection).
  Sql Prepare(const char* sql);
  // Runs fixed SQL text without values (schema, pragmas, savepoints).
  void Exec(const char* sql);
  int64_t LastInsertRowId() const;
  int Changes() const;

 private:
  explicit TzpServerDb(const std::string& path);
  // Moves the kept messages of an older schema into the current tables.
  void MigrateKeptPackets();

  sqlite3* db_ = nullptr;
  std::map<const char*, std::unique_ptr<TzpSqlStatement>> cache_;
};

// Several changes made as one: committed by Commit, undone otherwise. Nests.
class TzpServerSavepoint {
 public:
  explicit TzpServerSavepoint(TzpServerDb& db);
  ~TzpServerSavepoint();
  TzpServerSavepoint(const TzpServerSavepoint&) = delete;
  TzpServerSavepoint& operator=(const TzpServerSavepoint&) = delete;
  void Commit();

 private:
  TzpServerDb& db_;
  bool done_ = false;
};
