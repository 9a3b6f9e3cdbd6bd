#pragma once
// Files kept by the file port, in the server's database (their bytes live beside, see
// TzpFileDisk): offline files for one receiver and team files with what each member did with
// them. Times are seconds since 1970. Logic thread.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class TzpServerDb;

// A kept file. Its bytes live in the data folder under the key, never under a name from the
// network.
struct TzpStoredFileRow {
  int64_t keyID = 0;
  std::string fileID;  // the sender's id of the file
  std::string senderID;
  std::string receiverID;  // offline files
  std::string teamID;      // team files
  std::string fileName;
  int64_t fileSize = 0;
  std::vector<uint8_t> chunks;  // one bit per chunk, set once the chunk is written
  int64_t chunksIn = 0;
  bool complete = false;
  int64_t createdAt = 0;
  int64_t lastAt = 0;  // the last chunk written or the last delivery
  int64_t doneAt = 0;  // nothing was left to deliver at this time; 0 while something is
  bool IsTeam() const { return !teamID.empty(); }
};

// What a team member did with a team file.
enum class TzpTeamFileState : int32_t { Pending = 0, Fetched = 1, Declined = 2 };

class TzpStoredFileRepository {
 public:
  explicit TzpStoredFileRepository(TzpServerDb& db) : db_(db) {}

  int64_t AddStoredFile(const TzpStoredFileRow& row);
  std::optional<TzpStoredFileRow> FindStoredFile(const std::string& fileID);
  std::optional<TzpStoredFileRow> FindStoredFileByKey(int64_t keyID);
  void SetStoredFileChunks(int64_t keyID, const std::vector<uint8_t>& chunks, int64_t chunksIn, bool complete,
                           int64_t lastAt);
  void SetStoredFileDone(int64_t keyID, int64_t doneAt);
  void TouchStoredFile(int64_t keyID, int64_t lastAt);
  void DeleteStoredFile(int64_t keyID);
  // Bytes of every file the user has put in the store.
  int64_t StoredBytesOf(const std::string& senderID);
  // Bytes still to come of the uploads not complete yet (chunks of chunkBytes each): what their
  // sparse files will take from the disk.
  int64_t UnfinishedBytes(int64_t chunkBytes);
  // Complete offline files waiting for the user, oldest first.
  std::vector<TzpStoredFileRow> WaitingOfflineFiles(const std::string& receiverID);
  // Complete team files the user, still a member, has neither fetched nor declined.
  std::vector<TzpStoredFileRow> WaitingTeamFiles(const std::string& userID);
  void AddTeamFileRecipients(int64_t keyID, const std::vector<std::string>& userIDs);
  std::optional<TzpTeamFileState> TeamFileState(int64_t keyID, const std::string& userID);
  void SetTeamFileState(int64_t keyID, const std::string& userID, TzpTeamFileState state);
  // Recipients still to serve: pending and still members of the team.
  size_t PendingTeamFileRecipients(int64_t keyID);
  // Keys of files created before `createdBefore`, or done before `doneBefore`.
  std::vector<int64_t> ExpiredStoredFiles(int64_t createdBefore, int64_t doneBefore);
  std::vector<int64_t> StoredFileKeys();

 private:
  TzpServerDb& db_;
};
