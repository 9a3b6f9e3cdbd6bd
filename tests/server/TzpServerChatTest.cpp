// One-to-one traffic: relay, keeping for offline users and delivery through 163, pictures after
// their 163, forged senders, the push after a relogin.
#include <algorithm>

#include "ZpServerTestSupport.h"

namespace {

using namespace zptest;

TEST_F(ServerTest, MessageRelayedOnlineAndKeptOfflineDeliveredOnce) {
  auto a = Online(alice);
  auto b = Online(bob);
  // The control bytes in the content show that the body is passed on byte for byte, not as text.
  const std::string toBob = MessageBody(bob.userID, alice.userID, "m-bob", "hello \x01\x02 bob");
  a->SendBody(ZpCommand::cmdChatMessage, toBob);
  PacketPtr relayed = b->WaitFor(ZpCommand::cmdChatMessage);
  ASSERT_TRUE(relayed);
  EXPECT_EQ(relayed->Body(), toBob);

  const std::string first = MessageBody(carol.userID, alice.userID, "m-1", "first");
  const std::string second = MessageBody(carol.userID, bob.userID, "m-2", "second");
  // Kept in the order they were handled: one after the other.
  a->SendBody(ZpCommand::cmdChatMessage, first);
  // Syncing after each send makes alice's message handled before bob's, so carol's kept rows are
  // fixed as first then second, the order the loop over expected walks them in.
  Sync(*a);
  b->SendBody(ZpCommand::cmdChatMessage, second);
  Sync(*b);
  // Nothing is pushed at login: the client asks with 163.
  auto c = Online(carol);
  EXPECT_TRUE(c->Quiet(ZpCommand::cmdOfflineMessages));
  c->Send(ZpCommand::cmdOfflineMessages);
  PacketPtr kept = c->WaitFor(ZpCommand::cmdOfflineMessages);
  ASSERT_TRUE(kept);
  TzpDataSet rows = kept->Table();
  // Carol gets one row from each sender; the loop reads the current record and calls Next at the
  // end of each turn, so expected must list them in stored order.
  ASSERT_EQ(rows.RecordCount(), 2u);
  const std::pair<const TestUser*, const std::string*> expected[] = {{&alice, &first}, {&bob, &second}};
  for (const auto& [sender, body] : expected) {
    EXPECT_EQ(rows.FieldByName("relatedID").AsString(), sender->userID);
    const auto content = rows.FieldByName("content").AsBytes();
    EXPECT_EQ(std::string(content.begin(), content.end()), *body);
    // Only a floor: a kept row whose time was never set would fail here.
    EXPECT_GT(rows.FieldByName("time").AsDateTime(), 40000.0);
    rows.Next();
  }
  c->Send(ZpCommand::cmdOfflineMessages);
  PacketPtr again = c->WaitFor(ZpCommand::cmdOfflineMessages);
  ASSERT_TRUE(again);
  // The first 163 removed what it delivered, so the same request now gets an empty table and
  // nothing is delivered twice.
  EXPECT_EQ(again->Table().RecordCount(), 0u);

  // Real traffic made them recent contacts of each other.
  auto c2 = Connect();
  ASSERT_TRUE(SendLogin(*c2, carol));
  PacketPtr contacts = c2->WaitFor(ZpCommand::cmdContactData);
  ASSERT_TRUE(contacts);
  // The contact data carries several tables in order; the first two are read and thrown away to
  // reach the third, where carol now has alice and bob.
  contacts->Table();
  contacts->Table();
  TzpDataSet recent = contacts->Table();
  EXPECT_EQ(recent.RecordCount(), 2u);
}

TEST_F(ServerTest, PictureForOfflineUserFollowsItsOfflineMessages) {
  auto a = Online(alice);
  // The message and its picture share the id "pic-msg"; the picture is kept for offline carol
  // together with the message.
  const std::string message = MessageBody(carol.userID, alice.userID, "pic-msg", "look");
  const std::string picture =
      PictureBody(carol.userID, alice.userID, "pic-msg", 0, std::string(70000, '\x89'));
  a->SendBody(ZpCommand::cmdChatMessage, message);
  a->SendBody(ZpCommand::cmdChatPicture, picture);
  Sync(*a);
  auto c = Online(carol);
  // Logging in alone pushes nothing, not even the kept picture.
  EXPECT_TRUE(c->Quiet(ZpCommand::cmdChatPicture));
  c->Send(ZpCommand::cmdOfflineMessages);
  // Next takes packets in arrival order, so these checks fix the picture right after the 163
  // table, not before it.
  PacketPtr first = c->Next();
  PacketPtr second = c->Next();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->Command(), ZpCommand::cmdOfflineMessages);
  EXPECT_EQ(second->Command(), ZpCommand::cmdChatPicture);
  EXPECT_EQ(second->Body(), picture);
  // A second request sends neither the message nor the picture again.
  c->Send(ZpCommand::cmdOfflineMessages);
  ASSERT_TRUE(c->WaitFor(ZpCommand::cmdOfflineMessages));
  EXPECT_TRUE(c->Quiet(ZpCommand::cmdChatPicture));
}

TEST_F(ServerTest, ShakeAndPictureRelayedLiveShakeNotKept) {
  auto a = Online(alice);
  auto b = Online(bob);
  const std::string shake = ShakeBody(bob.userID, alice.userID);
  const std::string picture = PictureBody(bob.userID, alice.userID, "m", 3, "GIF89a");
  a->SendBody(ZpCommand::cmdShake, shake);
  a->SendBody(ZpCommand::cmdChatPicture, picture);
  PacketPtr s = b->WaitFor(ZpCommand::cmdShake);
  PacketPtr p = b->WaitFor(ZpCommand::cmdChatPicture);
  ASSERT_TRUE(s && p);
  EXPECT_EQ(s->Body(), shake);
  EXPECT_EQ(p->Body(), picture);
  // Carol is offline, so this shake is not relayed, and her 163 below shows it was not kept
  // either.
  a->SendBody(ZpCommand::cmdShake, ShakeBody(carol.userID, alice.userID));
  Sync(*a);
  auto c = Online(carol);
  c->Send(ZpCommand::cmdOfflineMessages);
  ASSERT_TRUE(c->WaitFor(ZpCommand::cmdOfflineMessages));
  EXPECT_TRUE(c->Quiet(ZpCommand::cmdShake));
}

TEST_F(ServerTest, ForgedSenderIsDroppedAndLogged) {
  LogCapture log;
  auto a = Online(alice);
  auto c = Online(carol);
  struct Case {
    ZpCommand command;
    std::string forged, genuine;
  } cases[] = {
      {ZpCommand::cmdChatMessage, MessageBody(carol.userID, bob.userID, "f", "forged"),
       MessageBody(carol.userID, alice.userID, "g", "genuine")},
      {ZpCommand::cmdShake, ShakeBody(carol.userID, bob.userID), ShakeBody(carol.userID, alice.userID)},
      {ZpCommand::cmdChatPicture, PictureBody(carol.userID, bob.userID, "f", 0, "x"),
       PictureBody(carol.userID, alice.userID, "g", 0, "y")},
  };
  for (const Case& k : cases) {
    // The forged packet goes first; since the first packet of this command carol receives is the
    // genuine one, the forged one was not relayed.
    a->SendBody(k.command, k.forged);
    a->SendBody(k.command, k.genuine);
    PacketPtr got = c->WaitFor(k.command);
    ASSERT_TRUE(got) << k.command;
    EXPECT_EQ(got->Body(), k.genuine) << k.command;
  }
  // Nor was anything kept for an offline user under a forged name.
  a->SendBody(ZpCommand::cmdChatMessage, MessageBody(dave.userID, bob.userID, "f", "forged"));
  Sync(*a);
  auto d = Online(dave);
  d->Send(ZpCommand::cmdOfflineMessages);
  PacketPtr kept = d->WaitFor(ZpCommand::cmdOfflineMessages);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->Table().RecordCount(), 0u);
  // Exactly two lines for the chat command: the forged message to carol and the one to dave; shake
  // and picture are logged under their own command codes.
  const std::string expected = "dropped command " + std::to_string(Code(ZpCommand::cmdChatMessage)) +
                               " from alice@127.0.0.1: forged sender " + bob.userID;
  const auto lines = log.Lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), expected), 2);
}

TEST_F(ServerTest, MalformedOrMisdirectedMessagesAreDropped) {
  auto a = Online(alice);
  auto b = Online(bob);
  const std::string good = MessageBody(bob.userID, alice.userID, "ok", "fine");
  // Bob is the target of the cut and the broken body, so bob receiving only the good one shows
  // both were dropped.
  const std::string bad[] = {
      good.substr(0, good.size() - 3),                                         // content stream cut short
      MessageBody("no-such-user", alice.userID, "x", "lost"),                  // unknown target
      Body([&](TzpNetPacket& p) { p.WriteText(bob.userID).WriteInt32(-5); }),  // broken text
  };
  for (const std::string& body : bad) a->SendBody(ZpCommand::cmdChatMessage, body);
  // Sent last: the first chat message bob receives must be this one.
  a->SendBody(ZpCommand::cmdChatMessage, good);
  PacketPtr got = b->WaitFor(ZpCommand::cmdChatMessage);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->Body(), good);
}

TEST_F(ServerTest, ReloginPushesWhatWasKeptMeanwhile) {
  auto a = Online(alice);
  a->SendBody(ZpCommand::cmdChatMessage, MessageBody(bob.userID, alice.userID, "while-away", "x"));
  a->SendBody(ZpCommand::cmdChatPicture, PictureBody(bob.userID, alice.userID, "while-away", 0, "img"));
  Sync(*a);
  auto b = Connect();
  // A relogin, unlike a login, pushes the kept messages and then the picture without any 163.
  ASSERT_TRUE(SendLogin(*b, bob, 1, ZpCommand::cmdRelogin)->p->Succeeded());
  PacketPtr kept = b->WaitFor(ZpCommand::cmdOfflineMessages);
  ASSERT_TRUE(kept);
  // The table holds the message only; the picture comes as its own packet.
  EXPECT_EQ(kept->Table().RecordCount(), 1u);
  EXPECT_TRUE(b->WaitFor(ZpCommand::cmdChatPicture));
  // A relogin with nothing kept pushes nothing.
  auto b2 = Connect();
  ASSERT_TRUE(SendLogin(*b2, bob, 1, ZpCommand::cmdRelogin)->p->Succeeded());
  EXPECT_TRUE(b2->Quiet(ZpCommand::cmdOfflineMessages));
}

}  // namespace
