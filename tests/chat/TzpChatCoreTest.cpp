// The conversation side of receiving and sending: unknown senders dropped, team messages held
// back until their team arrives, stored history, recent-activity marks.
#include <gtest/gtest.h>

#include <filesystem>

#include "../model/ZpModelFixture.h"
#include "chat/TzpChatCore.h"
#include "chat/TzpMsgContent.h"
#include "chat/ZpMsgText.h"
#include "foundation/ZpCommon.h"
#include "model/TzpContactMgr.h"
#include "model/TzpTeam.h"
#include "protocol/TzpChatBodies.h"
#include "storage/TzpMsgPageSink.h"

namespace {

using C = TzpColumnType;

// Turns each view call into one line of text, so a test can compare the whole sequence of what
// reached the view, in order.
class RecordingView : public TzpChatView {
 public:
  void ShowMessage(const TzpReceivedMessage& m) override {
    TzpEnhanceStream s;
    // Copies the content bytes into a stream of its own and rewinds it, so the text is read from
    // the first byte whatever the position of the body's own stream.
    s.Write(m.body.content.Memory(), m.body.content.Size());
    s.SetPosition(0);
    // For example, bob's team message "一" in t9 is recorded as "team t9/bob: 一", and a one-to-one
    // message as "bob/bob: ...".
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
  // Only the number of rows matters to these tests; the rows themselves are not looked at.
  void AddMessage(const TzpMsgPageRow&) override { ++rows; }
  void EndPage() override {}
  int rows = 0;
};

constexpr ZpChatScope kOneToOne = ZpChatScope::kOneToOne;
constexpr ZpChatScope kTeam = ZpChatScope::kTeam;

class TzpChatCoreTest : public ZpModelTest {
 protected:
  TzpChatCoreTest() {
    // The model knows one department and two users, "me" and "bob"; any other sender, such as
    // "stranger" or "nobody", counts as unknown.
    TzpDataSet d = Departs({{T("d1"), T("部"), T(""), T(""), I(1)}});
    TzpDataSet u = Users({{T("me"), T("我"), T("d1"), T(""), I(1), I(1), I(1), I(0)},
                          {T("bob"), T("李四"), T("d1"), T(""), I(1), I(2), I(1), I(0)}});
    departs.LoadFromDataSet(d);
    users.LoadFromDataSet(u);
  }

  // Each call gets a fresh GUID as its message id, so two messages with the same text are still
  // two distinct messages.
  ZpPacketPtr Message(ZpCommand cmd, const std::string& target, const std::string& sender,
                      const std::string& text) {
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
  // A message from bob whose one element is the picture `name`.
  ZpPacketPtr PictureMessage(ZpCommand cmd, const std::string& target, const std::string& msgID,
                             const std::string& name) {
    return Received(cmd, [&](TzpNetPacket& p) {
      TzpChatMessageBody b;
      b.targetID = target;
      b.senderID = "bob";
      b.msgID = msgID;
      // The content is written by hand instead of through TzpMsgContent; the view later shows it
      // as "[picture:<name>]".
      b.content.WriteFont(DefaultMsgFont()).WriteUInt32(1).WriteUInt32(4).WriteText(name);
      WriteChatMessage(p.Stream(), b);
    });
  }
  // bob's picture `name` of message `msgID`, at position 0.
  ZpPacketPtr Picture(ZpCommand cmd, const std::string& target, const std::string& msgID,
                      const std::string& name) {
    return Received(cmd, [&](TzpNetPacket& p) {
      TzpChatPictureBody b;
      b.targetID = target;
      b.senderID = "bob";
      b.transferName = name;
      b.msgID = msgID;
      // Position is left at 0, matching the picture element at index 0 of PictureMessage's
      // content.
      b.data.Write("png", 3);
      WriteChatPicture(p.Stream(), b);
    });
  }
  // The server's 352 reply: the team with "me" and "bob".
  ZpPacketPtr TeamReply(const std::string& teamID) {
    TzpDataSet team =
        Table({{"teamID", C::WStr}, {"teamName", C::WStr}, {"remark", C::WStr}, {"lastTime", C::Date}},
              {{T(teamID), T("组"), T(""), D(46000)}});
    TzpDataSet members =
        Table({{"userID", C::WStr}, {"sortIndex", C::I4}}, {{T("me"), I(1)}, {T("bob"), I(2)}});
    // The team row and the member rows travel as two datasets in one cmdTeam packet.
    return DataPacket(ZpCommand::cmdTeam, {&team, &members});
  }
  int HistoryRows(const std::string& key, ZpChatScope scope) {
    CountingSink sink;
    TzpEnhanceStream work;
    // Team history and one-to-one history are kept apart, so the scope chooses which store is
    // counted.
    if (scope == kTeam) {
      data->LoadTeamMsgPage(key, 0, work, sink, 20);
    } else {
      data->LoadMsgPage(key, 0, work, sink, 20);
    }
    return sink.rows;
  }

  // Declared before core because members are built in declaration order and core keeps a reference
  // to the view.
  RecordingView view;
  TzpChatCore core{view, *data, config, globals, sender, models};
  // Registering the core lets the team manager reach it, which is how a team reply flushes held
  // messages and a member leaving reaches the view.
  ZpUiRegistration coreRegistration{ui, nullptr, &core};  // the session's chat handler
};

TEST_F(TzpChatCoreTest, MessagesOfUnknownUsersAreDroppedKnownOnesShownAndStored) {
  core.OnChatMessage(*Message(ZpCommand::cmdChatMessage, "me", "stranger", "谁"));
  core.OnChatMessage(*Message(ZpCommand::cmdChatMessage, "me", "bob", "你好\n世界"));
  EXPECT_EQ(view.shown, std::vector<std::string>{"bob/bob: 你好\n世界"});
  // The stranger's message is neither shown nor stored: no history row exists for that key.
  EXPECT_EQ(HistoryRows("bob", kOneToOne), 1);
  EXPECT_EQ(HistoryRows("stranger", kOneToOne), 0);
}

TEST_F(TzpChatCoreTest, TeamMessagesWaitForTheirTeamAndComeInArrivalOrder) {
  core.OnTeamMessage(*Message(ZpCommand::cmdTeamMessage, "t9", "bob", "一"));
  core.OnTeamMessage(*Message(ZpCommand::cmdTeamMessage, "t9", "bob", "二"));
  EXPECT_TRUE(view.shown.empty());
  // While t9 is unknown both messages are held, and nothing is shown or stored yet.
  EXPECT_EQ(core.BufferedCount("t9"), 2u);
  auto sent = TakeSent();
  ASSERT_EQ(sent.size(), 1u);  // the team is asked for once until the answer comes
  EXPECT_EQ(sent[0].command, ZpCommand::cmdTeam);

  teams.OnTeam(*TeamReply("t9"), scratch, reader);  // the team manager flushes the buffer
  EXPECT_EQ(view.shown, (std::vector<std::string>{"team t9/bob: 一", "team t9/bob: 二"}));
  EXPECT_EQ(core.BufferedCount("t9"), 0u);
  // The two held messages are stored in history only when they are flushed, one row each.
  EXPECT_EQ(HistoryRows("t9", kTeam), 2);
}

// Each held-back packet keeps one reference of its own, given back when its team arrives or when
// the core goes away with the team still unknown.
TEST_F(TzpChatCoreTest, HeldBackTeamPacketsAreReleasedWhenFlushedOrWithTheCore) {
  ZpPacketPtr held = Message(ZpCommand::cmdTeamMessage, "t9", "bob", "一");
  ZpPacketPtr orphan = Message(ZpCommand::cmdTeamMessage, "t8", "bob", "二");
  {
    // A second core that is never registered with the UI, so no team reply can flush it; leaving
    // the scope destroys it while it still holds the t8 packet.
    TzpChatCore shortLived{view, *data, config, globals, sender, models};
    shortLived.OnTeamMessage(*orphan);
    // Two references: the test's pointer and the one the core holds for the packet it kept.
    EXPECT_EQ(orphan->RefCount(), 2);
  }
  EXPECT_EQ(orphan->RefCount(), 1);

  core.OnTeamMessage(*held);
  EXPECT_EQ(held->RefCount(), 2);
  teams.OnTeam(*TeamReply("t9"), scratch, reader);
  EXPECT_EQ(held->RefCount(), 1);
  EXPECT_EQ(view.shown, std::vector<std::string>{"team t9/bob: 一"});
}

// The scope says whose conversation a picture belongs to: the sender's, or the team's.
TEST_F(TzpChatCoreTest, PicturesGoToTheConversationOfTheirScope) {
  // The team is made known first, so the team message in the second case is shown at once instead
  // of held.
  teams.OnTeam(*TeamReply("t9"), scratch, reader);
  struct Case {
    ZpCommand message, picture;
    const char* target;
    const char* shown;
  };
  for (const Case& c : {Case{ZpCommand::cmdChatMessage, ZpCommand::cmdChatPicture, "me", "picture bob"},
                        Case{ZpCommand::cmdTeamMessage, ZpCommand::cmdTeamPicture, "t9", "picture t9"}}) {
    const std::string name = std::string(c.target) + ".png";
    if (c.message == ZpCommand::cmdTeamMessage) {
      core.OnTeamMessage(*PictureMessage(c.message, c.target, "m1", name));
    } else {
      core.OnChatMessage(*PictureMessage(c.message, c.target, "m1", name));
    }
    TzpEnhanceStream work;
    core.OnChatPicture(*Picture(c.picture, c.target, "m1", name), work,
                       c.picture == ZpCommand::cmdTeamPicture ? kTeam : kOneToOne);
    // A one-to-one picture shows under the sender's key ("bob") although its target is "me"; a
    // team picture shows under the team's key.
    EXPECT_EQ(view.shown.back(), c.shown);
  }
  // Four lines in all: each case adds its message and then its picture.
  EXPECT_EQ(view.shown.size(), 4u);
}

// A picture of a team message that waits for its team waits behind it, and is written once the
// message is shown.
TEST_F(TzpChatCoreTest, TeamPicturesWaitBehindTheirHeldMessage) {
  TzpEnhanceStream work;
  core.OnTeamMessage(*PictureMessage(ZpCommand::cmdTeamMessage, "t9", "m1", "p.png"));
  core.OnChatPicture(*Picture(ZpCommand::cmdTeamPicture, "t9", "m1", "p.png"), work, kTeam);
  // A picture of a team nobody held anything for is not kept.
  core.OnChatPicture(*Picture(ZpCommand::cmdTeamPicture, "t7", "m2", "q.png"), work, kTeam);
  // Two items held for t9: the message and the picture that waits behind it.
  EXPECT_EQ(core.BufferedCount("t9"), 2u);
  EXPECT_EQ(core.BufferedCount("t7"), 0u);
  EXPECT_TRUE(view.shown.empty());
  // A held picture is not written to the image folder until its message is shown.
  EXPECT_TRUE(std::filesystem::is_empty(config.GetImageDir()));

  teams.OnTeam(*TeamReply("t9"), scratch, reader);
  // The message is shown first, then its picture, in the order they arrived.
  EXPECT_EQ(view.shown, (std::vector<std::string>{"team t9/bob: [picture:p.png]", "picture t9"}));
  EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(config.GetImageDir()) / "p.png"));
  EXPECT_EQ(core.BufferedCount("t9"), 0u);
}

TEST_F(TzpChatCoreTest, HeldBackTeamPacketsAreCappedAndDroppedWhenTheServerHasNoTeam) {
  std::vector<ZpPacketPtr> packets;
  auto send = [&](const std::string& teamID, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      packets.push_back(Message(ZpCommand::cmdTeamMessage, teamID, "bob", "x"));
      core.OnTeamMessage(*packets.back());
    }
  };
  // Five more than the per-team cap are sent; only the first kMaxHeldPerTeam are kept.
  send("t8", TzpChatCore::kMaxHeldPerTeam + 5);
  EXPECT_EQ(core.BufferedCount("t8"), TzpChatCore::kMaxHeldPerTeam);
  // The last packet is referenced only by the test, so the core did not keep it.
  EXPECT_EQ(packets.back()->RefCount(), 1);  // not kept
  // However many messages wait for t8, the team is asked for only once.
  EXPECT_EQ(TakeSent().size(), 1u);

  // The server knows no such team for us: everything held for it goes.
  TzpDataSet none =
      Table({{"teamID", C::WStr}, {"teamName", C::WStr}, {"remark", C::WStr}, {"lastTime", C::Date}}, {});
  TzpDataSet noMembers = Table({{"userID", C::WStr}, {"sortIndex", C::I4}}, {});
  // An empty team dataset means the server has no such team; the core drops everything it held for
  // t8 and shows none of it.
  teams.OnTeam(*DataPacket(ZpCommand::cmdTeam, {&none, &noMembers}), scratch, reader);
  EXPECT_EQ(core.BufferedCount("t8"), 0u);
  EXPECT_EQ(packets.front()->RefCount(), 1);
  EXPECT_TRUE(view.shown.empty());

  // In all: once the total is held, a further team gets nothing kept and is not asked for.
  packets.clear();
  // For instance, were the total 100 and the per-team cap 20, five teams would each fill their
  // share; the t8 packets were already dropped, so the count starts from zero.
  const size_t teamsToFill = TzpChatCore::kMaxHeldTotal / TzpChatCore::kMaxHeldPerTeam;
  for (size_t t = 0; t < teamsToFill; ++t) send("full" + std::to_string(t), TzpChatCore::kMaxHeldPerTeam);
  // Each newly seen team is asked for once.
  EXPECT_EQ(TakeSent().size(), teamsToFill);
  send("t-late", 1);
  EXPECT_EQ(core.BufferedCount("t-late"), 0u);
  // A team that arrives once the total is held is neither kept nor asked for.
  EXPECT_TRUE(TakeSent().empty());
}

// A member leaving a team reaches the view through the team manager and the registered core.
TEST_F(TzpChatCoreTest, MemberLeavingReachesTheView) {
  // The team must be known before a member can leave it.
  teams.OnTeam(*TeamReply("t9"), scratch, reader);
  ZpPacketPtr left =
      Received(ZpCommand::cmdQuitTeam, [](TzpNetPacket& w) { w.WriteText("t9").WriteText("bob"); });
  teams.OnMemberLeft(*left);
  EXPECT_EQ(view.shown, std::vector<std::string>{"left t9/bob"});
}

TEST_F(TzpChatCoreTest, ShakesOnlyFromKnownUsersAndTeams) {
  auto shake = [&](ZpCommand cmd, const char* target, const char* sender) {
    return Received(cmd, [&](TzpNetPacket& p) { WriteShake(p.Stream(), TzpShakeBody{target, sender}); });
  };
  core.OnShake(*shake(ZpCommand::cmdShake, "me", "bob"));
  core.OnShake(*shake(ZpCommand::cmdShake, "me", "nobody"));
  // A shake for a team the core does not know is dropped, like a shake from an unknown user.
  core.OnTeamShake(*shake(ZpCommand::cmdTeamShake, "t-unknown", "bob"));
  EXPECT_EQ(view.shown, std::vector<std::string>{"shake bob/bob"});
}

TEST_F(TzpChatCoreTest, SendingMarksRecentActivity) {
  TzpMsgContent content;
  content.items = MsgItemsFromText("hi");
  ASSERT_TRUE(core.SendMessage("bob", kOneToOne, content));
  // Sending puts bob among the recent contacts.
  EXPECT_NE(contacts.FindLastContact("bob"), nullptr);
  auto sent = TakeSent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].command, ZpCommand::cmdChatMessage);
  // A sent message is stored in the sender's own history as well.
  EXPECT_EQ(HistoryRows("bob", kOneToOne), 1);
  TzpMsgContent empty;
  // A message with no elements is refused, and nothing is sent.
  EXPECT_FALSE(core.SendMessage("bob", kOneToOne, empty));
  EXPECT_TRUE(TakeSent().empty());
}

}  // namespace
