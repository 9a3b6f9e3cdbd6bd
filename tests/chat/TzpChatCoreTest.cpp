// The conversation side of receiving and sending: unknown senders dropped, team messages held
// back until their team arrives, stored history, recent-activity marks.
#include "chat/TzpChatCore.h"

#include <gtest/gtest.h>

#include "../model/ZpModelFixture.h"
#include "protocol/TzpChatBodies.h"
#include "chat/TzpMsgContent.h"
#include "chat/ZpMsgText.h"
#include "foundation/ZpCommon.h"
#include "model/TzpContactMgr.h"
#include "model/TzpTeam.h"
#include "storage/TzpMsgPageSink.h"

namespace {

using C = TzpColumnType;

class RecordingView : public TzpChatView {
 public:
  void ShowMessage(const TzpReceivedMessage& m) override {
    TzpEnhanceStream s;
    s.Write(m.body.content.Memory(), m.body.content.Size());
    s.SetPosition(0);
    shown.push_back((m.team ? "team " : "") + m.key + "/" + m.body.senderID + ": " + MsgContentText(s));
  }
  void ShowPicture(const TzpReceivedPicture& p) override { shown.push_back("picture " + p.key); }
  void ShowShake(bool team, const std::string& key, const std::string& sender) override {
    shown.push_back(std::string(team ? "team " : "") + "shake " + key + "/" + sender);
  }
  void TeamMembersChanged(const std::string& teamID, const std::string& userID) override {
    shown.push_back("left " + teamID + "/" + userID);
  }
  std::vector<std::string> shown;
};

// Counts the rows of a history page.
struct CountingSink : TzpMsgPageSink {
  void BeginPage() override {}
  void AddMessage(const TzpMsgPageRow&) override { ++rows; }
  void EndPage() override {}
  int rows = 0;
};

class TzpChatCoreTest : public ZpModelTest {
 protected:
  TzpChatCoreTest() {
    gClientConfig = &config;
    TzpDataSet d = Table({{"departID", C::WStr}, {"departName", C::WStr}, {"parentID", C::WStr},
                          {"remark", C::WStr}, {"sortIndex", C::I4}},
                         {{T("d1"), T("部"), T(""), T(""), I(1)}});
    TzpDataSet u = Table({{"userID", C::WStr}, {"userName", C::WStr}, {"departID", C::WStr}, {"sign", C::WStr},
                          {"headIndex", C::I4}, {"sortIndex", C::I4}, {"status", C::I4}, {"admin", C::I4}},
                         {{T("me"), T("我"), T("d1"), T(""), I(1), I(1), I(1), I(0)},
                          {T("bob"), T("李四"), T("d1"), T(""), I(1), I(2), I(1), I(0)}});
    departs.LoadFromDataSet(d);
    users.LoadFromDataSet(u);
    gChatUi = &core;
  }
  ~TzpChatCoreTest() override {
    gChatUi = nullptr;
    gClientConfig = nullptr;
  }

  ZpPacketPtr Message(uint32_t cmd, const std::string& target, const std::string& sender, const std::string& text) {
    return Received(cmd, [&](TzpNetPacket& p) {
      TzpChatMessageBody b;
      b.targetID = target;
      b.senderID = sender;
      b.day = 46000;
      b.msgID = NewGuidText();
      TzpMsgContent content;
      content.items = MsgItemsFromText(text);
      TzpPictureList pictures;
      content.Save(b.content, pictures);
      WriteChatMessage(p.Stream(), b);
    });
  }
  int HistoryRows(const std::string& key, bool team) {
    CountingSink sink;
    TzpEnhanceStream work;
    if (team) {
      data->LoadTeamMsgPage(key, 0, work, sink, 20);
    } else {
      data->LoadMsgPage(key, 0, work, sink, 20);
    }
    return sink.rows;
  }

  RecordingView view;
  TzpChatCore core{view};
};

TEST_F(TzpChatCoreTest, MessagesOfUnknownUsersAreDroppedKnownOnesShownAndStored) {
  core.OnChatMessage(*Message(162, "me", "stranger", "谁"));
  core.OnChatMessage(*Message(162, "me", "bob", "你好\n世界"));
  EXPECT_EQ(view.shown, std::vector<std::string>{"bob/bob: 你好\n世界"});
  EXPECT_EQ(HistoryRows("bob", false), 1);
  EXPECT_EQ(HistoryRows("stranger", false), 0);
}

TEST_F(TzpChatCoreTest, TeamMessagesWaitForTheirTeamAndComeInArrivalOrder) {
  core.OnTeamMessage(*Message(355, "t9", "bob", "一"));
  core.OnTeamMessage(*Message(355, "t9", "bob", "二"));
  EXPECT_TRUE(view.shown.empty());
  EXPECT_EQ(core.BufferedCount("t9"), 2u);
  auto sent = TakeSent();
  ASSERT_EQ(sent.size(), 2u);  // the team is asked for with each message
  EXPECT_EQ(sent[0].command, 352u);

  TzpDataSet team = Table({{"teamID", C::WStr}, {"teamName", C::WStr}, {"remark", C::WStr}, {"lastTime", C::Date}},
                          {{T("t9"), T("组"), T(""), D(46000)}});
  TzpDataSet members = Table({{"userID", C::WStr}, {"sortIndex", C::I4}}, {{T("me"), I(1)}, {T("bob"), I(2)}});
  ZpPacketPtr reply = DataPacket(352, {&team, &members});
  teams.OnTeam(*reply, scratch, reader);  // the team manager flushes the buffer
  EXPECT_EQ(view.shown, (std::vector<std::string>{"team t9/bob: 一", "team t9/bob: 二"}));
  EXPECT_EQ(core.BufferedCount("t9"), 0u);
  EXPECT_EQ(HistoryRows("t9", true), 2);
}

TEST_F(TzpChatCoreTest, ShakesOnlyFromKnownUsersAndTeams) {
  auto shake = [&](uint32_t cmd, const char* target, const char* sender) {
    return Received(cmd, [&](TzpNetPacket& p) { WriteShake(p.Stream(), TzpShakeBody{target, sender}); });
  };
  core.OnShake(*shake(165, "me", "bob"));
  core.OnShake(*shake(165, "me", "nobody"));
  core.OnTeamShake(*shake(357, "t-unknown", "bob"));
  EXPECT_EQ(view.shown, std::vector<std::string>{"shake bob/bob"});
}

TEST_F(TzpChatCoreTest, SendingMarksRecentActivity) {
  TzpMsgContent content;
  content.items = MsgItemsFromText("hi");
  ASSERT_TRUE(core.SendMessage("bob", false, content));
  EXPECT_NE(contacts.FindLastContact("bob"), nullptr);
  auto sent = TakeSent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].command, 162u);
  EXPECT_EQ(HistoryRows("bob", false), 1);
  TzpMsgContent empty;
  EXPECT_FALSE(core.SendMessage("bob", false, empty));
  EXPECT_TRUE(TakeSent().empty());
}

}  // namespace
