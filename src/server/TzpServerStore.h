#pragma once
// The server's persistent state in one SQLite file under the data folder: settings, the
// organisation with password hashes, teams, contact groups, recent contacts, the packets kept
// for users who were offline, the files kept by the file port (their bytes live beside, see
// TzpFileDisk) and the one-to-one offers. Prepared statements only, cached per SQL text; WAL so
// that the administration commands can write while `serve` runs. One thread per store object.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "storage/TzpSqliteDb.h"

struct TzpDepartRow {
  std::string departID, departName, parentID, remark;
  int32_t sortIndex = 0;
};

struct TzpUserRow {
  std::string userID, loginCode, userName, departID, sign;
  int32_t headIndex = 1;
  int32_t sortIndex = 0;
  bool admin = false;
};

struct TzpTeamRow {
  std::string teamID, teamName, remark, creatorID;
  int32_t reserved = 0;
  double lastTime = 0;
};

struct TzpTeamMemberRow {
  std::string teamID, userID;
  int32_t sortIndex = 0;
};

struct TzpContactGroupRow {
  std::string groupID, groupName;
  int32_t sortIndex = 0;
};

struct TzpContactMemberRow {
  std::string memberID, groupID, userID;
  int32_t sortIndex = 0;
};

struct TzpRecentContactRow {
  std::string userID;
  double lastTime = 0;
};

// A command body kept for a recipient who was offline, delivered and forgotten later.
struct TzpKeptPacket {
  int64_t keyID = 0;
  uint32_t command = 0;
  std::string senderID, msgID;
  std::string teamID;  // empty for one-to-one traffic
  double keptTime = 0;
  std::string body;  // the payload bytes exactly as the sender sent them
};

// A file kept by the file server: an offline file for one receiver, or a team file for the
// members of a team. Its bytes live in the data folder under the key, never under a name from the
// network. Times are seconds since 1970.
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

// A one-to-one offer made through the messaging port: it lets the sender's chunks through to
// the receiver once the receiver has accepted it.
struct TzpDirectOfferRow {
  std::string fileID, senderID, receiverID;
  int64_t fileSize = 0;
  bool accepted = false;
  int64_t lastAt = 0;
};

class TzpServerStore {
 public:
  static constexpr char kFileName[] = "zprov-server.db";

  // Opens the store of the data folder. With `create` the folder (mode 0700) and the file are
  // made when missing; without, a missing store raises std::runtime_error telling to run init.
  static std::unique_ptr<TzpServerStore> Open(const std::string& dataDir, bool create);

  // Settings.
  std::string Company();
  void SetCompany(const std::string& name);

  // Organisation. Departments come parents first, then by sort index.
  std::vector<TzpDepartRow> Departs();
  std::optional<TzpDepartRow> FindDepart(const std::string& departID);
  std::string AddDepart(const std::string& name, const std::string& parentID, int32_t sortIndex);
  std::vector<TzpUserRow> Users();
  std::optional<TzpUserRow> FindUser(const std::string& userID);
  std::optional<TzpUserRow> FindUserByLogin(const std::string& loginCode);
  bool UserExists(const std::string& userID);
  size_t UserCount();
  std::string AddUser(const TzpUserRow& user, const std::string& passwordHash);
  std::string PasswordHash(const std::string& userID);
  void SetPasswordHash(const std::string& userID, const std::string& hash);
  void UpdateUserInfo(const std::string& userID, const std::string& userName, int32_t headIndex,
                      const std::string& sign);

  // Teams.
  std::optional<TzpTeamRow> FindTeam(const std::string& teamID);
  std::vector<TzpTeamRow> TeamsOf(const std::string& userID);
  std::vector<TzpTeamMemberRow> TeamMembers(const std::string& teamID);
  std::vector<TzpTeamMemberRow> MembersOfTeamsOf(const std::string& userID);
  bool IsTeamMember(const std::string& teamID, const std::string& userID);
  void CreateTeam(const TzpTeamRow& team);
  void UpdateTeam(const std::string& teamID, const std::string& teamName, const std::string& remark);
  // Appends the user with the next sort index; false when already a member.
  bool AddTeamMember(const std::string& teamID, const std::string& userID);
  void RemoveTeamMember(const std::string& teamID, const std::string& userID);
  void DeleteTeam(const std::string& teamID);
  void TouchTeam(const std::string& teamID, double when);

  // Contact groups and recent contacts, each user's own.
  std::vector<TzpContactGroupRow> ContactGroups(const std::string& ownerID);
  std::vector<TzpContactMemberRow> ContactMembers(const std::string& ownerID);
  std::vector<TzpRecentContactRow> RecentContacts(const std::string& ownerID);
  // Replaces the group and all its members.
  void SaveContactGroup(const std::string& ownerID, const TzpContactGroupRow& group,
                        const std::vector<TzpContactMemberRow>& members);
  bool HasContactGroup(const std::string& ownerID, const std::string& groupID);
  void DeleteContactGroup(const std::string& ownerID, const std::string& groupID);
  void AddContactMember(const std::string& ownerID, const TzpContactMemberRow& member);
  void RemoveContactMember(const std::string& ownerID, const std::string& memberID);
  void TouchRecentContact(const std::string& ownerID, const std::string& userID, double when);
  void RemoveRecentContact(const std::string& ownerID, const std::string& userID);
  void ClearRecentContacts(const std::string& ownerID);

  // Kept packets, oldest first.
  void Keep(const std::string& recipientID, const TzpKeptPacket& packet);
  // The packets of either command, in the order they were kept.
  std::vector<TzpKeptPacket> Kept(const std::string& recipientID, uint32_t command, uint32_t orCommand = 0);
  void Forget(int64_t keyID);
  void ForgetTeamTraffic(const std::string& recipientID, const std::string& teamID);
  size_t KeptCount(const std::string& recipientID);

  // Files kept by the file server (TzpServerStoreFiles.cpp).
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

  void SaveDirectOffer(const TzpDirectOfferRow& row);
  std::optional<TzpDirectOfferRow> FindDirectOffer(const std::string& fileID);
  void SetDirectOfferAccepted(const std::string& fileID, int64_t lastAt);
  void TouchDirectOffer(const std::string& fileID, int64_t lastAt);
  void DeleteDirectOffer(const std::string& fileID);
  size_t DirectOfferCount(const std::string& senderID);
  void DeleteOldestDirectOffer(const std::string& senderID);
  void DeleteDirectOffersBefore(int64_t lastBefore);

  // A new GUID text; raises std::runtime_error when none can be made.
  static std::string NewId();
  // Seconds since 1970: the clock of stored files and offers.
  static int64_t NowSeconds();

  // Several changes made as one: committed by Commit, undone otherwise. Nests.
  class Savepoint {
   public:
    explicit Savepoint(TzpServerStore& store);
    ~Savepoint();
    Savepoint(const Savepoint&) = delete;
    Savepoint& operator=(const Savepoint&) = delete;
    void Commit();

   private:
    TzpSqliteDb& db_;
    bool done_ = false;
  };

  TzpSqliteDb& Db() { return db_; }

 private:
  explicit TzpServerStore(const std::string& path);
  void CreateSchema();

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
  Sql Prepare(const char* sql);

  TzpSqliteDb db_;
  std::map<const char*, std::unique_ptr<TzpSqlStatement>> cache_;
};
