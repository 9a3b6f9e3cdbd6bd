/*
 * Reads and writes the stored_files and team_file_recipients tables through prepared statements on
 * the shared database. Every row read goes through ReadStoredFile, so each whole-row SELECT must
 * list its columns in kFileColumns order. Writes are single statements, except
 * AddTeamFileRecipients, which runs its inserts inside a savepoint. The team queries join
 * team_members, so a recipient who has left the team neither waits for the file nor keeps it
 * pending.
 */
#include "server/TzpStoredFileRepository.h"

#include "server/TzpServerDb.h"

namespace {

// The column order is fixed by the indexes ReadStoredFile uses; WaitingTeamFiles repeats it with
// the f. prefix.
constexpr char kFileColumns[] =
    "keyID, fileID, senderID, receiverID, teamID, fileName, fileSize, chunks, chunksIn, complete, createdAt, "
    "lastAt, doneAt";

TzpStoredFileRow ReadStoredFile(TzpSqlStatement& st) {
  TzpStoredFileRow r;
  r.keyID = st.ColumnInt64(0);
  r.fileID = st.ColumnText(1);
  r.senderID = st.ColumnText(2);
  r.receiverID = st.ColumnText(3);
  r.teamID = st.ColumnText(4);
  r.fileName = st.ColumnText(5);
  r.fileSize = st.ColumnInt64(6);
  // A null pointer from ColumnBlob gives an empty bitmap; the length is read only when there are
  // bytes.
  const auto* bits = static_cast<const uint8_t*>(st.ColumnBlob(7));
  r.chunks.assign(bits, bits + (bits ? st.ColumnBytes(7) : 0));
  r.chunksIn = st.ColumnInt64(8);
  r.complete = st.ColumnInt64(9) != 0;
  r.createdAt = st.ColumnInt64(10);
  r.lastAt = st.ColumnInt64(11);
  r.doneAt = st.ColumnInt64(12);
  return r;
}

}  // namespace

int64_t TzpStoredFileRepository::AddStoredFile(const TzpStoredFileRow& row) {
  TzpServerDb::Sql st = db_.Prepare(
      "INSERT INTO stored_files(fileID, senderID, receiverID, teamID, fileName, fileSize, chunks, chunksIn, "
      "complete, createdAt, lastAt, doneAt) VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)");
  // The placeholders are numbered, so bind order follows those numbers, not call order.
  st->Bind(1, row.fileID).Bind(2, row.senderID).Bind(3, row.receiverID).Bind(4, row.teamID);
  st->Bind(5, row.fileName).Bind(6, row.fileSize).BindBlob(7, row.chunks.data(), row.chunks.size());
  st->Bind(8, row.chunksIn).Bind(9, int64_t(row.complete)).Bind(10, row.createdAt).Bind(11, row.lastAt);
  st->Bind(12, row.doneAt);
  st->Run();
  // Returns the database's last inserted row id for the new row.
  return db_.LastInsertRowId();
}

std::optional<TzpStoredFileRow> TzpStoredFileRepository::FindStoredFile(const std::string& fileID) {
  // Built once, on the first call, and reused by every later call.
  static const std::string sql =
      std::string("SELECT ") + kFileColumns + " FROM stored_files WHERE fileID = ?1";
  TzpServerDb::Sql st = db_.Prepare(sql.c_str());
  st->Bind(1, fileID);
  // No matching row gives nullopt; if several match, only the first row stepped is read.
  if (!st->Step()) return std::nullopt;
  return ReadStoredFile(*st);
}

std::optional<TzpStoredFileRow> TzpStoredFileRepository::FindStoredFileByKey(int64_t keyID) {
  static const std::string sql =
      std::string("SELECT ") + kFileColumns + " FROM stored_files WHERE keyID = ?1";
  TzpServerDb::Sql st = db_.Prepare(sql.c_str());
  st->Bind(1, keyID);
  if (!st->Step()) return std::nullopt;
  return ReadStoredFile(*st);
}

void TzpStoredFileRepository::SetStoredFileChunks(int64_t keyID, const std::vector<uint8_t>& chunks,
                                                  int64_t chunksIn, bool complete, int64_t lastAt) {
  TzpServerDb::Sql st = db_.Prepare(
      "UPDATE stored_files SET chunks = ?2, chunksIn = ?3, complete = ?4, lastAt = ?5 WHERE keyID = ?1");
  // complete is stored as 0 or 1, which the queries filtering on complete = 0 and complete = 1
  // rely on.
  st->Bind(1, keyID).BindBlob(2, chunks.data(), chunks.size()).Bind(3, chunksIn).Bind(4, int64_t(complete));
  st->Bind(5, lastAt);
  st->Run();
}

void TzpStoredFileRepository::SetStoredFileDone(int64_t keyID, int64_t doneAt) {
  TzpServerDb::Sql st = db_.Prepare("UPDATE stored_files SET doneAt = ?2 WHERE keyID = ?1");
  st->Bind(1, keyID).Bind(2, doneAt);
  st->Run();
}

void TzpStoredFileRepository::TouchStoredFile(int64_t keyID, int64_t lastAt) {
  TzpServerDb::Sql st = db_.Prepare("UPDATE stored_files SET lastAt = ?2 WHERE keyID = ?1");
  st->Bind(1, keyID).Bind(2, lastAt);
  st->Run();
}

void TzpStoredFileRepository::DeleteStoredFile(int64_t keyID) {
  TzpServerDb::Sql st = db_.Prepare("DELETE FROM stored_files WHERE keyID = ?1");
  st->Bind(1, keyID);
  st->Run();
}

int64_t TzpStoredFileRepository::StoredBytesOf(const std::string& senderID) {
  TzpServerDb::Sql st =
      db_.Prepare("SELECT COALESCE(SUM(fileSize), 0) FROM stored_files WHERE senderID = ?1");
  st->Bind(1, senderID);
  // COALESCE turns the NULL sum of a sender with no files into 0.
  return st->Step() ? st->ColumnInt64(0) : 0;
}

int64_t TzpStoredFileRepository::UnfinishedBytes(int64_t chunkBytes) {
  TzpServerDb::Sql st = db_.Prepare(
      "SELECT COALESCE(SUM(MAX(fileSize - chunksIn * ?1, 0)), 0) FROM stored_files WHERE complete = 0");
  st->Bind(1, chunkBytes);
  return st->Step() ? st->ColumnInt64(0) : 0;
}

std::vector<TzpStoredFileRow> TzpStoredFileRepository::WaitingOfflineFiles(const std::string& receiverID) {
  static const std::string sql = std::string("SELECT ") + kFileColumns +
                                 " FROM stored_files WHERE receiverID = ?1 AND teamID = '' AND complete = 1 "
                                 "AND doneAt = 0 ORDER BY keyID";
  std::vector<TzpStoredFileRow> out;
  TzpServerDb::Sql st = db_.Prepare(sql.c_str());
  st->Bind(1, receiverID);
  while (st->Step()) out.push_back(ReadStoredFile(*st));
  return out;
}

std::vector<TzpStoredFileRow> TzpStoredFileRepository::WaitingTeamFiles(const std::string& userID) {
  static const std::string sql =
      "SELECT f.keyID, f.fileID, f.senderID, f.receiverID, f.teamID, f.fileName, f.fileSize, f.chunks, "
      "f.chunksIn, f.complete, f.createdAt, f.lastAt, f.doneAt FROM stored_files f "
      "JOIN team_file_recipients r ON r.keyID = f.keyID "
      "JOIN team_members m ON m.teamID = f.teamID AND m.userID = r.userID "
      "WHERE r.userID = ?1 AND r.state = 0 AND f.complete = 1 AND f.doneAt = 0 ORDER BY f.keyID";
  std::vector<TzpStoredFileRow> out;
  TzpServerDb::Sql st = db_.Prepare(sql.c_str());
  st->Bind(1, userID);
  while (st->Step()) out.push_back(ReadStoredFile(*st));
  return out;
}

void TzpStoredFileRepository::AddTeamFileRecipients(int64_t keyID, const std::vector<std::string>& userIDs) {
  // All the inserts run inside one savepoint, committed after the last one.
  TzpServerSavepoint sp(db_);
  for (const std::string& user : userIDs) {
    TzpServerDb::Sql st =
        db_.Prepare("INSERT OR IGNORE INTO team_file_recipients(keyID, userID, state) VALUES(?1, ?2, 0)");
    st->Bind(1, keyID).Bind(2, user);
    st->Run();
  }
  sp.Commit();
}

std::optional<TzpTeamFileState> TzpStoredFileRepository::TeamFileState(int64_t keyID,
                                                                       const std::string& userID) {
  TzpServerDb::Sql st =
      db_.Prepare("SELECT state FROM team_file_recipients WHERE keyID = ?1 AND userID = ?2");
  st->Bind(1, keyID).Bind(2, userID);
  // nullopt when the user has no recipient row for the file.
  if (!st->Step()) return std::nullopt;
  return static_cast<TzpTeamFileState>(st->ColumnInt(0));
}

void TzpStoredFileRepository::SetTeamFileState(int64_t keyID, const std::string& userID,
                                               TzpTeamFileState state) {
  TzpServerDb::Sql st =
      db_.Prepare("UPDATE team_file_recipients SET state = ?3 WHERE keyID = ?1 AND userID = ?2");
  st->Bind(1, keyID).Bind(2, userID).Bind(3, int32_t(state));
  st->Run();
}

size_t TzpStoredFileRepository::PendingTeamFileRecipients(int64_t keyID) {
  TzpServerDb::Sql st = db_.Prepare(
      "SELECT COUNT(*) FROM team_file_recipients r JOIN stored_files f ON f.keyID = r.keyID "
      "JOIN team_members m ON m.teamID = f.teamID AND m.userID = r.userID WHERE r.keyID = ?1 AND r.state = "
      "0");
  st->Bind(1, keyID);
  return st->Step() ? static_cast<size_t>(st->ColumnInt64(0)) : 0;
}

std::vector<int64_t> TzpStoredFileRepository::ExpiredStoredFiles(int64_t createdBefore, int64_t doneBefore) {
  std::vector<int64_t> out;
  TzpServerDb::Sql st = db_.Prepare(
      "SELECT keyID FROM stored_files WHERE createdAt < ?1 OR (doneAt != 0 AND doneAt < ?2) ORDER BY keyID");
  st->Bind(1, createdBefore).Bind(2, doneBefore);
  while (st->Step()) out.push_back(st->ColumnInt64(0));
  return out;
}

std::vector<int64_t> TzpStoredFileRepository::StoredFileKeys() {
  std::vector<int64_t> out;
  // Every key in ascending order, whatever the file's state.
  TzpServerDb::Sql st = db_.Prepare("SELECT keyID FROM stored_files ORDER BY keyID");
  while (st->Step()) out.push_back(st->ColumnInt64(0));
  return out;
}
