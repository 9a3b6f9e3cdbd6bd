#include "server/TzpServerDb.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "server/TzpServerLog.h"

namespace {

// Every statement is IF NOT EXISTS, so the whole text runs on every open. The triggers keep
// kept_usage in step: role 0 counts a recipient's kept_for rows and role 1 counts a sender's
// kept_bodies rows. Deleting the last kept_for row of a body deletes the body too, which then
// lowers the sender's role 1 row. For example, one 100-byte body kept for three recipients adds
// count 1 and 100 bytes to each recipient and to the sender. Deleting two references leaves the
// body; deleting the third removes it. Usage rows are only updated, never deleted, so they can
// stay at zero.
constexpr char kSchema[] = R"sql(
CREATE TABLE IF NOT EXISTS settings(
  name TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS departs(
  departID TEXT PRIMARY KEY, departName TEXT NOT NULL, parentID TEXT NOT NULL DEFAULT '',
  remark TEXT NOT NULL DEFAULT '', sortIndex INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS users(
  userID TEXT PRIMARY KEY, loginCode TEXT NOT NULL UNIQUE COLLATE NOCASE, userName TEXT NOT NULL,
  departID TEXT NOT NULL REFERENCES departs(departID), sign TEXT NOT NULL DEFAULT '',
  headIndex INTEGER NOT NULL DEFAULT 1, sortIndex INTEGER NOT NULL DEFAULT 0,
  admin INTEGER NOT NULL DEFAULT 0, passwordHash TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS teams(
  teamID TEXT PRIMARY KEY, teamName TEXT NOT NULL, remark TEXT NOT NULL DEFAULT '',
  reserved INTEGER NOT NULL DEFAULT 0, creatorID TEXT NOT NULL, lastTime REAL NOT NULL);
CREATE TABLE IF NOT EXISTS team_members(
  teamID TEXT NOT NULL REFERENCES teams(teamID) ON DELETE CASCADE, userID TEXT NOT NULL,
  sortIndex INTEGER NOT NULL, PRIMARY KEY(teamID, userID));
CREATE INDEX IF NOT EXISTS team_members_user ON team_members(userID);
CREATE TABLE IF NOT EXISTS contact_groups(
  ownerID TEXT NOT NULL, groupID TEXT NOT NULL, groupName TEXT NOT NULL, sortIndex INTEGER NOT NULL,
  PRIMARY KEY(ownerID, groupID));
CREATE TABLE IF NOT EXISTS contact_members(
  ownerID TEXT NOT NULL, memberID TEXT NOT NULL, groupID TEXT NOT NULL, userID TEXT NOT NULL,
  sortIndex INTEGER NOT NULL, PRIMARY KEY(ownerID, memberID));
CREATE TABLE IF NOT EXISTS recent_contacts(
  ownerID TEXT NOT NULL, userID TEXT NOT NULL, lastTime REAL NOT NULL, PRIMARY KEY(ownerID, userID));
CREATE TABLE IF NOT EXISTS kept_bodies(
  bodyID INTEGER PRIMARY KEY AUTOINCREMENT, senderID TEXT NOT NULL, command INTEGER NOT NULL,
  msgID TEXT NOT NULL, teamID TEXT NOT NULL, keptTime REAL NOT NULL, bytes INTEGER NOT NULL,
  body BLOB NOT NULL);
CREATE INDEX IF NOT EXISTS kept_bodies_time ON kept_bodies(keptTime);
CREATE TABLE IF NOT EXISTS kept_for(
  keyID INTEGER PRIMARY KEY AUTOINCREMENT, recipientID TEXT NOT NULL, command INTEGER NOT NULL,
  teamID TEXT NOT NULL, bodyID INTEGER NOT NULL REFERENCES kept_bodies(bodyID), bytes INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS kept_for_recipient ON kept_for(recipientID, command, keyID);
CREATE INDEX IF NOT EXISTS kept_for_team ON kept_for(recipientID, teamID);
CREATE INDEX IF NOT EXISTS kept_for_body ON kept_for(bodyID);
CREATE TABLE IF NOT EXISTS kept_usage(
  userID TEXT NOT NULL, role INTEGER NOT NULL, count INTEGER NOT NULL, bytes INTEGER NOT NULL,
  PRIMARY KEY(userID, role));
CREATE TRIGGER IF NOT EXISTS kept_for_added AFTER INSERT ON kept_for BEGIN
  INSERT INTO kept_usage(userID, role, count, bytes) VALUES(NEW.recipientID, 0, 1, NEW.bytes)
    ON CONFLICT(userID, role) DO UPDATE SET count = count + 1, bytes = bytes + excluded.bytes;
END;
CREATE TRIGGER IF NOT EXISTS kept_for_gone AFTER DELETE ON kept_for BEGIN
  UPDATE kept_usage SET count = count - 1, bytes = bytes - OLD.bytes
    WHERE userID = OLD.recipientID AND role = 0;
  DELETE FROM kept_bodies WHERE bodyID = OLD.bodyID
    AND NOT EXISTS (SELECT 1 FROM kept_for WHERE bodyID = OLD.bodyID);
END;
CREATE TRIGGER IF NOT EXISTS kept_body_added AFTER INSERT ON kept_bodies BEGIN
  INSERT INTO kept_usage(userID, role, count, bytes) VALUES(NEW.senderID, 1, 1, NEW.bytes)
    ON CONFLICT(userID, role) DO UPDATE SET count = count + 1, bytes = bytes + excluded.bytes;
END;
CREATE TRIGGER IF NOT EXISTS kept_body_gone AFTER DELETE ON kept_bodies BEGIN
  UPDATE kept_usage SET count = count - 1, bytes = bytes - OLD.bytes
    WHERE userID = OLD.senderID AND role = 1;
END;
CREATE TABLE IF NOT EXISTS stored_files(
  keyID INTEGER PRIMARY KEY AUTOINCREMENT, fileID TEXT NOT NULL UNIQUE, senderID TEXT NOT NULL,
  receiverID TEXT NOT NULL, teamID TEXT NOT NULL, fileName TEXT NOT NULL, fileSize INTEGER NOT NULL,
  chunks BLOB NOT NULL, chunksIn INTEGER NOT NULL DEFAULT 0, complete INTEGER NOT NULL DEFAULT 0,
  createdAt INTEGER NOT NULL, lastAt INTEGER NOT NULL, doneAt INTEGER NOT NULL DEFAULT 0);
CREATE INDEX IF NOT EXISTS stored_files_receiver ON stored_files(receiverID, keyID);
CREATE INDEX IF NOT EXISTS stored_files_sender ON stored_files(senderID);
CREATE TABLE IF NOT EXISTS team_file_recipients(
  keyID INTEGER NOT NULL REFERENCES stored_files(keyID) ON DELETE CASCADE, userID TEXT NOT NULL,
  state INTEGER NOT NULL DEFAULT 0, PRIMARY KEY(keyID, userID));
CREATE INDEX IF NOT EXISTS team_file_recipients_user ON team_file_recipients(userID, state);
CREATE TABLE IF NOT EXISTS direct_offers(
  fileID TEXT PRIMARY KEY, senderID TEXT NOT NULL, receiverID TEXT NOT NULL, fileSize INTEGER NOT NULL,
  accepted INTEGER NOT NULL DEFAULT 0, lastAt INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS direct_offers_sender ON direct_offers(senderID);
)sql";

// Kept messages of an older store, one row per recipient, become one body and one reference each.
constexpr char kMigrateKeptPackets[] = R"sql(
INSERT INTO kept_bodies(bodyID, senderID, command, msgID, teamID, keptTime, bytes, body)
  SELECT keyID, senderID, command, msgID, teamID, keptTime, length(body), body FROM kept_packets;
INSERT INTO kept_for(keyID, recipientID, command, teamID, bodyID, bytes)
  SELECT keyID, recipientID, command, teamID, keyID, length(body) FROM kept_packets;
DROP TABLE kept_packets;
)sql";

}  // namespace

// An empty dataDir throws before anything is touched. kCreate makes the folder when it is missing.
// kExisting needs the database file itself, not just the folder. The modes are applied before
// SQLite opens the file.
std::unique_ptr<TzpServerDb> TzpServerDb::Open(const std::string& dataDir, TzpStoreOpen how) {
  namespace fs = std::filesystem;
  if (dataDir.empty()) throw std::runtime_error("no data folder given (--data DIR)");
  const fs::path file = fs::path(dataDir) / kFileName;
  std::error_code ec;
  if (how == TzpStoreOpen::kCreate) {
    if (!fs::exists(dataDir, ec)) {
      fs::create_directories(dataDir, ec);
      if (ec) throw std::runtime_error("cannot create " + dataDir + ": " + ec.message());
    }
  } else if (!fs::exists(file, ec)) {
    // A folder that exists without the database file counts as not initialised.
    throw std::runtime_error("no server data in " + dataDir + "; run `zprov-server --data " + dataDir +
                             " init` first");
  }
  // The store holds password hashes and everyone's messages: the folder and the database's files
  // are the server's alone, also where they existed before. SQLite gives its journal files the
  // database file's mode.
  MakePrivate(dataDir, kPrivateFolderMode);
  // O_CREAT with kPrivateFileMode creates a missing database already at 0600, since the umask can
  // only narrow a mode. O_NOFOLLOW makes the open fail when the last path component is a symbolic
  // link. The descriptor is closed at once; only the creation and this check are needed.
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, kPrivateFileMode);
  if (fd < 0) throw std::runtime_error("cannot open " + file.string() + ": " + std::strerror(errno));
  ::close(fd);
  // The empty suffix is the database itself. An open of an existing file leaves its mode as it
  // was, so every file found is chmodded here. The -wal and -shm files only exist after an earlier
  // WAL run.
  for (const char* suffix : {"", "-wal", "-shm"})
    if (fs::exists(file.string() + suffix, ec)) MakePrivate(file.string() + suffix, kPrivateFileMode);
  return std::unique_ptr<TzpServerDb>(new TzpServerDb(file.string()));
}

// A failure is logged, not thrown, so opening goes on with the looser mode.
void TzpServerDb::MakePrivate(const std::string& path, mode_t mode) {
  if (::chmod(path.c_str(), mode) != 0)
    zpserver::Log("cannot make " + path + " private: " + std::strerror(errno));
}

TzpServerDb::TzpServerDb(const std::string& path) {
  const int rc = sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (rc != SQLITE_OK) {
    // sqlite3_open_v2 can hand back a connection even when it fails, so its message is used when
    // there is one. The handle is closed either way, and closing a null handle does nothing.
    const std::string msg = "open " + path + ": " + (db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc));
    sqlite3_close(db_);
    throw TzpSqliteError(rc, msg);
  }
  // With extended result codes on, a TzpSqliteError carries the detailed code, such as a busy or
  // constraint variant, instead of the primary one.
  sqlite3_extended_result_codes(db_, 1);
  sqlite3_busy_timeout(db_, kBusyTimeoutMs);
  try {
    Exec("PRAGMA journal_mode=WAL");
    Exec("PRAGMA synchronous=NORMAL");
    Exec("PRAGMA foreign_keys=ON");
    Exec(kSchema);
    // The migration runs after kSchema because it inserts into kept_bodies and kept_for, which
    // kSchema creates.
    MigrateKeptPackets();
  } catch (...) {
    // The destructor does not run when a constructor throws, so this repeats its order here. The
    // statements cached by MigrateKeptPackets are dropped before the connection is closed.
    cache_.clear();
    sqlite3_close(db_);
    throw;
  }
}

void TzpServerDb::MigrateKeptPackets() {
  {
    // The inner block ends the Sql handle, and so resets the read, before the savepoint starts
    // writing.
    Sql st = Prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'kept_packets'");
    if (!st->Step()) return;
  }
  // Both inserts and the DROP succeed together or are all undone, so a failed migration leaves
  // kept_packets in place to be retried on the next open.
  TzpServerSavepoint tx(*this);
  // Each old keyID becomes both the bodyID and the reference's keyID, so each old row yields one
  // body with one reference. The insert triggers add one role 0 and one role 1 count per row to
  // kept_usage.
  Exec(kMigrateKeptPackets);
  tx.Commit();
}

TzpServerDb::~TzpServerDb() {
  cache_.clear();  // statements go before their connection
  sqlite3_close(db_);
}

// The lookup compares addresses, not contents. Two equal texts at different addresses get separate
// statements. The first call for an address prepares and stores the statement, and later calls
// reuse it. Two live Sql handles from one text share the same statement.
TzpServerDb::Sql TzpServerDb::Prepare(const char* sql) {
  auto it = cache_.find(sql);
  if (it == cache_.end()) it = cache_.emplace(sql, std::make_unique<TzpSqlStatement>(db_, sql)).first;
  return Sql(*it->second);
}

// sqlite3_exec runs every semicolon-separated statement in turn, which is how kSchema and the
// migration run in one call. It stops at the first failure. The thrown message starts with the
// whole SQL text, and the error text is freed before the throw.
void TzpServerDb::Exec(const char* sql) {
  char* err = nullptr;
  const int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &err);
  if (rc != SQLITE_OK) {
    const std::string msg = std::string(sql) + ": " + (err ? err : sqlite3_errstr(rc));
    sqlite3_free(err);
    throw TzpSqliteError(rc, msg);
  }
}

// This reads the last insert on this connection, whichever statement made it.
int64_t TzpServerDb::LastInsertRowId() const { return sqlite3_last_insert_rowid(db_); }

// This counts the rows of the most recent INSERT, UPDATE or DELETE on this connection. Rows
// changed by triggers are not counted.
int TzpServerDb::Changes() const { return sqlite3_changes(db_); }

// Nested savepoints all share the name "change". ROLLBACK TO and RELEASE act on the most recent
// savepoint of that name, so objects destroyed in reverse order pair up. Outside any transaction,
// the outermost savepoint opens one, and its RELEASE commits it.
TzpServerSavepoint::TzpServerSavepoint(TzpServerDb& db) : db_(db) { db_.Exec("SAVEPOINT change"); }

TzpServerSavepoint::~TzpServerSavepoint() {
  if (done_) return;
  try {
    // ROLLBACK TO undoes the changes but leaves the savepoint open, so RELEASE must follow to
    // remove it. Errors are swallowed because this may run while an exception unwinds.
    db_.Exec("ROLLBACK TO change");
    db_.Exec("RELEASE change");
  } catch (...) {
  }
}

void TzpServerSavepoint::Commit() {
  // If RELEASE throws, done_ stays false and the destructor rolls the changes back.
  db_.Exec("RELEASE change");
  done_ = true;
}
