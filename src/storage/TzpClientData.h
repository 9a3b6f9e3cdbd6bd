#pragma once
// The client's local store (ClientData.db): login history of this computer, one-to-one and team
// message history, per-user parameters, online reminders and face use counts. Rows of a user are
// keyed by the logged-in user's ID, read from the session globals at each call. Database errors
// throw TzpSqliteError. Created by the client manager; UI thread only.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/TzpStringMap.h"
#include "storage/TzpClientParams.h"
#include "storage/TzpLoginHistory.h"
#include "storage/TzpMsgPageSink.h"

class TzpClientConfig;
class TzpGlobalVars;
class TzpSecretStore;
class TzpSqliteDb;
class TzpEnhanceStream;

class TzpClientData {
 public:
  // A user's display name by user ID ("" when unknown): the user manager's GetUserName.
  using UserNameLookup = std::function<std::string(const std::string& userID)>;

  // Opens config.GetDataFile(), adding missing tables and columns. Both references must outlive
  // this object.
  TzpClientData(const TzpClientConfig& config, TzpSecretStore& secrets);
  ~TzpClientData();
  TzpClientData(const TzpClientData&) = delete;
  TzpClientData& operator=(const TzpClientData&) = delete;

  // The session globals that name the logged-in user; required before any per-user call.
  void AttachGlobals(const TzpGlobalVars* globals) { globals_ = globals; }
  void SetUserNameLookup(UserNameLookup lookup) { userName_ = std::move(lookup); }

  // Login history, newest first; remembered passwords come from the secret store. True when
  // at least one login was read.
  bool LoadLoginHistory(TzpLoginHistoryVector& out);
  // Adds or updates the login of record.loginCode (lastDate = now) and keeps record.loginPwd in
  // the secret store when savePwd is set, else forgets it.
  TzpPasswordMemo SaveLoginHistory(const TzpLoginHistory& record);
  // After a password change: replaces the remembered password of a login code whose row has
  // "remember password" set; NotAsked for any other.
  TzpPasswordMemo UpdateSavedPassword(const std::string& loginCode, const std::string& password);

  void SaveSentMsg(const std::string& msgID, const std::string& relatedID, const TzpEnhanceStream& content);
  void SaveReceivedMsg(const std::string& msgID, const std::string& relatedID,
                       const TzpEnhanceStream& content);
  void SaveSentTeamMsg(const std::string& msgID, const std::string& teamID, const TzpEnhanceStream& content);
  void SaveReceivedTeamMsg(const std::string& msgID, const std::string& teamID,
                           const TzpEnhanceStream& content, const std::string& senderID);

  // Page `page` (from 0, newest first) of `pageSize` messages with a peer or of a team: page P
  // holds the pageSize messages before the pageSize x P newest. Each row goes to `list` through
  // the reused `work` stream. Returns the conversation's total message count.
  int64_t LoadMsgPage(const std::string& relatedID, int32_t page, TzpEnhanceStream& work,
                      TzpMsgPageSink& list, int32_t pageSize);
  int64_t LoadTeamMsgPage(const std::string& teamID, int32_t page, TzpEnhanceStream& work,
                          TzpMsgPageSink& list, int32_t pageSize);

  // Text parameters of the logged-in user. SetParam writes through and caches; GetParam answers
  // from the cache when it holds the name (exact spelling), else reads the table without caching.
  void SetParam(const std::string& name, const std::string& value);
  std::string GetParam(const std::string& name);

  bool Get(const TzpBoolParam& p);
  void Set(const TzpBoolParam& p, bool value);
  int32_t Get(const TzpIntParam& p);
  void Set(const TzpIntParam& p, int32_t value);
  char Get(const TzpLetterParam& p);
  void Set(const TzpLetterParam& p, char value);
  std::string Get(TzpSoundParam which);
  void Set(TzpSoundParam which, const std::string& path);

  void SetOnlineRemind(const std::string& userID, bool remind);
  bool GetOnlineRemind(const std::string& userID);

  void IncFaceUse(const std::string& faceName);
  // Up to `count` face names, most used first.
  std::vector<std::string> LoadMostUsedFaces(int32_t count);

 private:
  std::string Me() const;
  void SaveMsg(const std::string& msgID, const std::string& relatedID, int32_t msgType,
               const TzpEnhanceStream& content);
  void SaveTeamMsg(const std::string& msgID, const std::string& teamID, int32_t msgType,
                   const std::string& relatedID, const TzpEnhanceStream& content);
  int64_t LoadPage(const char* table, const char* keyColumn, const std::string& key, bool team, int32_t page,
                   TzpEnhanceStream& work, TzpMsgPageSink& list, int32_t pageSize);

  const TzpClientConfig& config_;
  TzpSecretStore& secrets_;
  std::unique_ptr<TzpSqliteDb> db_;
  const TzpGlobalVars* globals_ = nullptr;
  UserNameLookup userName_;
  TzpStringMap paramCache_;
};
