/*
 * Keeps the client's history in one SQLite database opened from the configuration's data file,
 * while remembered passwords live only in the secret store. Per-user methods filter by Me(), which
 * throws until AttachGlobals has been called. Rows are upserted with the same steps each time:
 * inside a transaction, update the first row that matches, and insert when Changes() reports that
 * nothing was updated. Saves of each message kind go through SaveMsg or SaveTeamMsg. Reads go
 * through LoadPage, which builds SQL for either table and passes each row through the reused
 * stream to the sink.
 */
#include "storage/TzpClientData.h"

#include <cstring>
#include <stdexcept>

#include "foundation/TzpEnhanceStream.h"
#include "foundation/TzpSqliteDb.h"
#include "platform/ZpDateTime.h"
#include "ports/TzpGlobalVars.h"
#include "storage/TzpClientConfig.h"
#include "storage/TzpSecretStore.h"
#include "storage/TzpStorageSchema.h"

namespace {

// Stored in the msgType column. LoadPage treats any other value as a notice whose text is read
// from the content.
constexpr int32_t kMsgSent = 0;
constexpr int32_t kMsgReceived = 1;

// Only an Ok result counts as Remembered. Any failure of the store reports NotRemembered instead
// of throwing.
TzpPasswordMemo Remember(TzpSecretStore& secrets, const std::string& loginCode, const std::string& password) {
  return secrets.Store(loginCode, password) == TzpSecretResult::Ok ? TzpPasswordMemo::Remembered
                                                                   : TzpPasswordMemo::NotRemembered;
}

// Ends the list's update however the page load leaves.
class TzpPageGuard {
 public:
  // BeginPage runs in the constructor and EndPage in the destructor, so a throw from Prepare, Step
  // or AddMessage still closes the sink's update. Copying is deleted so that EndPage runs exactly
  // once.
  explicit TzpPageGuard(TzpMsgPageSink& list) : list_(list) { list_.BeginPage(); }
  ~TzpPageGuard() { list_.EndPage(); }
  TzpPageGuard(const TzpPageGuard&) = delete;
  TzpPageGuard& operator=(const TzpPageGuard&) = delete;

 private:
  TzpMsgPageSink& list_;
};

}  // namespace

// The schema is brought up to date before any other call. config_ is kept only for the sound
// fallbacks in Get(TzpSoundParam).
TzpClientData::TzpClientData(const TzpClientConfig& config, TzpSecretStore& secrets)
    : config_(config), secrets_(secrets), db_(std::make_unique<TzpSqliteDb>(config.GetDataFile())) {
  EnsureSchema(*db_, ClientDataTables());
}

TzpClientData::~TzpClientData() = default;

// Calling a per-user method without attached globals is a programming error, so it raises
// logic_error rather than returning an empty ID.
std::string TzpClientData::Me() const {
  if (!globals_) throw std::logic_error("TzpClientData: session globals not attached");
  return globals_->GetUserID();
}

// Appends to `out` without clearing it. `first` marks where this call's rows begin, so the
// password pass and the return value cover only those rows. If the secret store has no entry for a
// login code, loginPwd is left unset; for example, with 2 entries already in `out` and an empty
// table, the result is false.
bool TzpClientData::LoadLoginHistory(TzpLoginHistoryVector& out) {
  TzpSqlStatement st =
      db_->Prepare("SELECT loginCode, status, savePwd, autoLogin FROM tbLoginHistory ORDER BY lastDate DESC");
  const size_t first = out.size();
  while (st.Step()) {
    TzpLoginHistory h;
    h.loginCode = st.ColumnText(0);
    h.status = st.ColumnInt(1);
    h.savePwd = st.ColumnInt(2) != 0;
    h.autoLogin = st.ColumnInt(3) != 0;
    out.push_back(std::move(h));
  }
  for (size_t i = first; i < out.size(); ++i) {
    std::string pwd;
    if (secrets_.Lookup(out[i].loginCode, pwd) == TzpSecretResult::Ok) out[i].loginPwd = pwd;
  }
  return out.size() > first;
}

// Both the update and the insert write '' into loginPwd. The update changes only the first row
// with that login code. The secret store is changed after Commit, outside the transaction, so a
// store failure leaves the row saved with savePwd set and returns NotRemembered.
TzpPasswordMemo TzpClientData::SaveLoginHistory(const TzpLoginHistory& record) {
  {
    TzpSqlTransaction tx(*db_);
    // The password column stays empty: the secret store keeps remembered passwords.
    TzpSqlStatement up = db_->Prepare(
        "UPDATE tbLoginHistory SET loginPwd = '', status = ?2, savePwd = ?3, autoLogin = ?4, lastDate = ?5 "
        "WHERE rowid = (SELECT rowid FROM tbLoginHistory WHERE loginCode = ?1 LIMIT 1)");
    up.Bind(1, record.loginCode)
        .Bind(2, record.status)
        .Bind(3, record.savePwd ? 1 : 0)
        .Bind(4, record.autoLogin ? 1 : 0)
        .Bind(5, zp::Now());
    up.Run();
    // Zero changes means no row has this login code yet, so a new row is inserted with the same
    // values.
    if (db_->Changes() == 0) {
      TzpSqlStatement ins = db_->Prepare(
          "INSERT INTO tbLoginHistory (loginCode, loginPwd, status, savePwd, autoLogin, lastDate) "
          "VALUES (?1, '', ?2, ?3, ?4, ?5)");
      ins.Bind(1, record.loginCode)
          .Bind(2, record.status)
          .Bind(3, record.savePwd ? 1 : 0)
          .Bind(4, record.autoLogin ? 1 : 0)
          .Bind(5, zp::Now());
      ins.Run();
    }
    tx.Commit();
  }
  // If savePwd is set but the password is empty, the code falls through to Remove and reports
  // NotAsked.
  if (record.savePwd && !record.loginPwd.empty())
    return Remember(secrets_, record.loginCode, record.loginPwd);
  secrets_.Remove(record.loginCode);
  return TzpPasswordMemo::NotAsked;
}

TzpPasswordMemo TzpClientData::UpdateSavedPassword(const std::string& loginCode,
                                                   const std::string& password) {
  TzpSqlStatement st = db_->Prepare("SELECT savePwd FROM tbLoginHistory WHERE loginCode = ?1 LIMIT 1");
  st.Bind(1, loginCode);
  // A password the user did not ask to remember is not remembered after a change either.
  if (!st.Step() || st.ColumnInt(0) == 0) return TzpPasswordMemo::NotAsked;
  return Remember(secrets_, loginCode, password);
}

// Me() is evaluated while binding, so missing globals throw before anything is inserted. The whole
// stream is stored, not just the part after its current position, and the time is zp::Now().
void TzpClientData::SaveMsg(const std::string& msgID, const std::string& relatedID, int32_t msgType,
                            const TzpEnhanceStream& content) {
  TzpSqlStatement st = db_->Prepare(
      "INSERT INTO tbMsg (msgID, ownerID, msgType, relatedID, time, content) VALUES (?1, ?2, ?3, ?4, ?5, "
      "?6)");
  st.Bind(1, msgID).Bind(2, Me()).Bind(3, msgType).Bind(4, relatedID).Bind(5, zp::Now());
  st.BindBlob(6, content.Memory(), content.Size());
  st.Run();
}

// For team rows, relatedID holds the sender's ID when the message was received and "" when it was
// sent.
void TzpClientData::SaveTeamMsg(const std::string& msgID, const std::string& teamID, int32_t msgType,
                                const std::string& relatedID, const TzpEnhanceStream& content) {
  TzpSqlStatement st = db_->Prepare(
      "INSERT INTO tbTeamMsg (msgID, teamID, ownerID, msgType, relatedID, time, content) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
  st.Bind(1, msgID).Bind(2, teamID).Bind(3, Me()).Bind(4, msgType).Bind(5, relatedID).Bind(6, zp::Now());
  st.BindBlob(7, content.Memory(), content.Size());
  st.Run();
}

void TzpClientData::SaveSentMsg(const std::string& msgID, const std::string& relatedID,
                                const TzpEnhanceStream& content) {
  SaveMsg(msgID, relatedID, kMsgSent, content);
}

void TzpClientData::SaveReceivedMsg(const std::string& msgID, const std::string& relatedID,
                                    const TzpEnhanceStream& content) {
  SaveMsg(msgID, relatedID, kMsgReceived, content);
}

void TzpClientData::SaveSentTeamMsg(const std::string& msgID, const std::string& teamID,
                                    const TzpEnhanceStream& content) {
  SaveTeamMsg(msgID, teamID, kMsgSent, "", content);
}

void TzpClientData::SaveReceivedTeamMsg(const std::string& msgID, const std::string& teamID,
                                        const TzpEnhanceStream& content, const std::string& senderID) {
  SaveTeamMsg(msgID, teamID, kMsgReceived, senderID, content);
}

int64_t TzpClientData::LoadMsgPage(const std::string& relatedID, int32_t page, TzpEnhanceStream& work,
                                   TzpMsgPageSink& list, int32_t pageSize) {
  return LoadPage("tbMsg", "relatedID", relatedID, false, page, work, list, pageSize);
}

int64_t TzpClientData::LoadTeamMsgPage(const std::string& teamID, int32_t page, TzpEnhanceStream& work,
                                       TzpMsgPageSink& list, int32_t pageSize) {
  // The team flag makes LoadPage take the sender of a received row from the relatedID column
  // rather than from the key.
  return LoadPage("tbTeamMsg", "teamID", teamID, true, page, work, list, pageSize);
}

// Page P is the pageSize rows whose keyID lies below the pageSize x P newest of the conversation.
// The boundary comes from the (ownerID, key) index alone, so only the page's own rows are read;
// the total comes from the conversation's row in the count table.
int64_t TzpClientData::LoadPage(const char* table, const char* keyColumn, const std::string& key, bool team,
                                int32_t page, TzpEnhanceStream& work, TzpMsgPageSink& list,
                                int32_t pageSize) {
  if (page < 0 || pageSize <= 0) throw std::invalid_argument("message page: page must be >= 0 and size > 0");
  const std::string me = Me();
  // The WHERE text is reused in the subquery, so ?1 and ?2 bind both places.
  const std::string where = std::string(" FROM ") + table + " WHERE ownerID = ?1 AND " + keyColumn + " = ?2";
  const std::string columns = "SELECT keyID, msgID, msgType, relatedID, time, content";
  std::string sql = columns + where;
  // Worked example with pageSize 20 and page 2: the subquery takes the 40 newest keyIDs and their
  // minimum becomes the boundary, and the outer query returns the 20 rows below it, newest first.
  // If the conversation has 40 rows or fewer, no row lies below the minimum and the page is empty;
  // with no rows at all, min is NULL and nothing matches.
  if (page > 0)
    sql += " AND keyID < (SELECT min(keyID) FROM (SELECT keyID" + where + " ORDER BY keyID DESC LIMIT ?4))";
  sql += " ORDER BY keyID DESC LIMIT ?3";
  {
    TzpPageGuard guard(list);
    TzpSqlStatement st = db_->Prepare(sql);
    st.Bind(1, me).Bind(2, key).Bind(3, pageSize);
    // The product is computed in 64 bits so that a large page times pageSize cannot overflow
    // int32.
    if (page > 0) st.Bind(4, static_cast<int64_t>(pageSize) * page);
    // globals_ is already known to be non-null here, because Me() above would have thrown.
    const std::string myName = globals_->GetUserName();
    while (st.Step()) {
      // The reused stream is emptied first. A NULL or empty blob leaves it empty, and the position
      // is rewound so the sink reads from the start.
      work.SetSize(0);
      if (size_t n = st.ColumnBytes(5)) work.Write(st.ColumnBlob(5), n);
      work.SetPosition(0);
      const int32_t msgType = st.ColumnInt(2);
      TzpMsgPageRow row{msgType, work, st.ColumnDouble(4), {}, {}, st.ColumnText(1), {}};
      if (msgType == kMsgSent) {
        row.senderName = myName;
        row.senderID = me;
      } else if (msgType == kMsgReceived) {
        // In a one-to-one chat a received message always comes from the peer, so the key is the
        // sender. Without a lookup function the senderName stays empty.
        row.senderID = team ? st.ColumnText(3) : key;
        if (userName_) row.senderName = userName_(row.senderID);
      } else {
        // The notice text is read from the stream, and the position is rewound afterwards so the
        // sink still sees the whole content.
        row.noticeText = work.ReadText();
        work.SetPosition(0);
      }
      list.AddMessage(row);
    }
  }
  // The guard's scope has closed, so EndPage has already run. The total comes from the count table
  // that CountTableName names, not from counting tbMsg rows. A conversation with no row there
  // returns 0.
  TzpSqlStatement count = db_->Prepare("SELECT msgCount FROM " + CountTableName(table) +
                                       " WHERE ownerID = ?1 AND " + keyColumn + " = ?2");
  count.Bind(1, me).Bind(2, key);
  return count.Step() ? count.ColumnInt64(0) : 0;
}

void TzpClientData::SetOnlineRemind(const std::string& userID, bool remind) {
  // Me() is called before the transaction starts, so missing globals throw without opening one.
  const std::string me = Me();
  TzpSqlTransaction tx(*db_);
  TzpSqlStatement up = db_->Prepare(
      "UPDATE tbOnlineRemind SET remind = ?3 WHERE rowid = "
      "(SELECT rowid FROM tbOnlineRemind WHERE ownerID = ?1 AND userID = ?2 LIMIT 1)");
  up.Bind(1, me).Bind(2, userID).Bind(3, remind ? 1 : 0);
  up.Run();
  if (db_->Changes() == 0) {
    TzpSqlStatement ins =
        db_->Prepare("INSERT INTO tbOnlineRemind (ownerID, userID, remind) VALUES (?1, ?2, ?3)");
    ins.Bind(1, me).Bind(2, userID).Bind(3, remind ? 1 : 0);
    ins.Run();
  }
  tx.Commit();
}

bool TzpClientData::GetOnlineRemind(const std::string& userID) {
  TzpSqlStatement st =
      db_->Prepare("SELECT remind FROM tbOnlineRemind WHERE ownerID = ?1 AND userID = ?2 LIMIT 1");
  st.Bind(1, Me()).Bind(2, userID);
  // A user with no row reads as false.
  return st.Step() && st.ColumnInt64(0) != 0;
}

void TzpClientData::IncFaceUse(const std::string& faceName) {
  const std::string me = Me();
  TzpSqlTransaction tx(*db_);
  // coalesce treats a NULL count as 0. A face used for the first time is inserted with useTimes 1.
  TzpSqlStatement up = db_->Prepare(
      "UPDATE tbUserFace SET useTimes = coalesce(useTimes, 0) + 1 WHERE rowid = "
      "(SELECT rowid FROM tbUserFace WHERE ownerID = ?1 AND faceName = ?2 LIMIT 1)");
  up.Bind(1, me).Bind(2, faceName);
  up.Run();
  if (db_->Changes() == 0) {
    TzpSqlStatement ins =
        db_->Prepare("INSERT INTO tbUserFace (ownerID, faceName, useTimes) VALUES (?1, ?2, 1)");
    ins.Bind(1, me).Bind(2, faceName);
    ins.Run();
  }
  tx.Commit();
}

std::vector<std::string> TzpClientData::LoadMostUsedFaces(int32_t count) {
  std::vector<std::string> faces;
  // A count of zero or less returns at once, without touching the database or calling Me(), so it
  // does not throw even without globals.
  if (count <= 0) return faces;
  // Equal counts keep the order in which the faces were first used.
  TzpSqlStatement st = db_->Prepare(
      "SELECT faceName FROM tbUserFace WHERE ownerID = ?1 ORDER BY useTimes DESC, rowid LIMIT ?2");
  st.Bind(1, Me()).Bind(2, count);
  while (st.Step()) faces.push_back(st.ColumnText(0));
  return faces;
}
