// Online reminders, face use counts, values with quotes, and databases older than the program.
#include "ZpClientDataFixture.h"

namespace {

using TzpClientDataMiscTest = ZpClientDataTest;

// Reminders are kept per logged-in user and contact: an unset contact reads false, and a true,
// false, true sequence leaves a single row.
TEST_F(TzpClientDataMiscTest, OnlineRemind) {
  EXPECT_FALSE(data->GetOnlineRemind("u1"));
  data->SetOnlineRemind("u1", true);
  EXPECT_TRUE(data->GetOnlineRemind("u1"));
  EXPECT_FALSE(data->GetOnlineRemind("u2"));
  data->SetOnlineRemind("u1", false);
  EXPECT_FALSE(data->GetOnlineRemind("u1"));
  data->SetOnlineRemind("u1", true);
  // One row after three sets shows that a set for the same key replaces the row instead of adding
  // one.
  EXPECT_EQ(QueryInt(DataFile(), "SELECT count(*) FROM tbOnlineRemind"), 1);
  // Once the session user changes, u1's flag is no longer found, so rows are keyed by the user as
  // well.
  globals.SetUserID("other");
  EXPECT_FALSE(data->GetOnlineRemind("u1"));
}

TEST_F(TzpClientDataMiscTest, MostUsedFacesFirst) {
  // Counts after the loop are cry 3, wave 2, smile 1; the order asked for below is by count,
  // highest first.
  for (const char* f : {"smile", "cry", "cry", "wave", "cry", "wave"}) data->IncFaceUse(f);
  globals.SetUserID("other");
  // Five uses under user "other" outnumber every face of "me" but must not show up in me's list.
  for (int i = 0; i < 5; ++i) data->IncFaceUse("other-face");
  globals.SetUserID("me");
  EXPECT_EQ(data->LoadMostUsedFaces(10), (std::vector<std::string>{"cry", "wave", "smile"}));
  EXPECT_EQ(data->LoadMostUsedFaces(2), (std::vector<std::string>{"cry", "wave"}));
  // A limit of 2 cuts the list after the two most used; a limit of 0 gives an empty list.
  EXPECT_TRUE(data->LoadMostUsedFaces(0).empty());
  EXPECT_EQ(QueryInt(DataFile(), "SELECT useTimes FROM tbUserFace WHERE faceName = 'cry'"), 3);
}

// Values are bound, never spliced into the SQL text: quotes and SQL in them are plain data.
TEST_F(TzpClientDataMiscTest, QuotesInValuesAreData) {
  // The value carries both quote kinds, a statement end, a DROP and a comment marker; any of them
  // would break a statement built by splicing text.
  const std::string nasty = "o'neil\"; DROP TABLE tbMsg; --";
  // The user ID has a quote too, so the per-user key is passed as data as well.
  globals.SetUserID("it's me");
  TzpLoginHistory rec{nasty, "pw'1", 1, true, false};
  EXPECT_EQ(data->SaveLoginHistory(rec), TzpPasswordMemo::Remembered);
  EXPECT_EQ(data->UpdateSavedPassword(nasty, "pw'2"), TzpPasswordMemo::Remembered);
  TzpLoginHistoryVector list;
  ASSERT_TRUE(data->LoadLoginHistory(list));
  EXPECT_EQ(list[0].loginCode, nasty);
  EXPECT_EQ(list[0].loginPwd, "pw'2");

  data->IncFaceUse(nasty);
  data->IncFaceUse(nasty);
  EXPECT_EQ(data->LoadMostUsedFaces(5), std::vector<std::string>{nasty});
  data->SetParam(nasty, "v'");
  // Reopening drops the parameter cache, so GetParam must read the row back from the file.
  Reopen();
  EXPECT_EQ(data->GetParam(nasty), "v'");
  data->SetOnlineRemind(nasty, true);
  EXPECT_TRUE(data->GetOnlineRemind(nasty));
  // "o" is the text before the first quote; a false answer shows the key is compared whole.
  EXPECT_FALSE(data->GetOnlineRemind("o"));

  TzpEnhanceStream content;
  content.WriteText("x");
  data->SaveReceivedMsg("m'1", nasty, content);
  struct Count : TzpMsgPageSink {
    void BeginPage() override {}
    void EndPage() override {}
    void AddMessage(const TzpMsgPageRow&) override { ++rows; }
    int rows = 0;
  } sink;
  TzpEnhanceStream work;
  EXPECT_EQ(data->LoadMsgPage(nasty, 0, work, sink, 20), 1);
  EXPECT_EQ(sink.rows, 1);
  // tbMsg still exists and holds the one row, so the DROP inside the message owner was never run.
  EXPECT_EQ(QueryInt(DataFile(), "SELECT count(*) FROM tbMsg"), 1);
}

// A database written by an older program lacks newer tables and columns: opening adds them and
// keeps every row.
TEST_F(TzpClientDataMiscTest, OpeningAddsMissingTablesAndColumns) {
  // The connection is closed before the file is deleted; the new file holds only an old tbMsg with
  // no content column.
  data.reset();
  fs::remove(DataFile());
  Exec(DataFile(),
       "CREATE TABLE tbMsg (keyID INTEGER PRIMARY KEY AUTOINCREMENT, msgID TEXT, ownerID TEXT, msgType "
       "INTEGER, "
       "relatedID TEXT, time REAL);"
       "INSERT INTO tbMsg (msgID, ownerID, msgType, relatedID, time) VALUES ('old', 'me', 0, 'peer', 1.0)");
  Reopen();
  TzpEnhanceStream content;
  content.WriteText("new");
  data->SaveSentMsg("new", "peer", content);
  // SetParam succeeding shows that opening also created tbParam, which the old file lacked.
  data->SetParam("k", "v");
  EXPECT_EQ(QueryInt(DataFile(), "SELECT count(*) FROM tbMsg"), 2);
  // The added content column is NULL for the row written before it existed.
  EXPECT_EQ(QueryInt(DataFile(), "SELECT count(*) FROM tbMsg WHERE content IS NULL"), 1);
  struct Names : TzpMsgPageSink {
    void BeginPage() override {}
    void EndPage() override {}
    void AddMessage(const TzpMsgPageRow& r) override {
      ids.push_back(r.msgID + ":" + std::to_string(r.content.Size()));
    }
    std::vector<std::string> ids;
  } sink;
  TzpEnhanceStream work;
  EXPECT_EQ(data->LoadMsgPage("peer", 0, work, sink, 20), 2);
  // Newest first: the new row with its full content, then the old row, whose NULL content comes
  // out as an empty stream.
  EXPECT_EQ(sink.ids, (std::vector<std::string>{"new:" + std::to_string(content.Size()), "old:0"}));
}

TEST_F(TzpClientDataMiscTest, PerUserCallsNeedTheSessionGlobals) {
  // Without session globals a per-user call throws logic_error instead of running without a user;
  // the login history still loads and returns false because it is empty.
  data->AttachGlobals(nullptr);
  EXPECT_THROW(data->GetParam("x"), std::logic_error);
  TzpLoginHistoryVector list;
  EXPECT_FALSE(data->LoadLoginHistory(list));  // the login history is not per user
}

}  // namespace
