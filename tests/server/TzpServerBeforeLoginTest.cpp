// What a connection gets before it has logged in: the session globals and the login only; one
// organisation request kept for right after the login; packets behind a login being checked
// wait, a few of them, outside the server-wide budget; everything else is dropped, counted and
// logged once per connection.
#include "ZpServerTestSupport.h"
#include "server/TzpMessagingService.h"

namespace {

using namespace zptest;

// Log lines that report packets dropped before login.
size_t DropReports(LogCapture& log, const std::string& text = "packets sent before login") {
  size_t n = 0;
  for (const std::string& line : log.Lines()) n += line.find(text) != std::string::npos;
  return n;
}

TEST_F(ServerTest, BeforeLoginOnlyGlobalsAndLoginAreServed) {
  LogCapture log;
  auto b = Online(bob);
  auto c = Connect();
  const std::pair<ZpCommand, std::string> sent[] = {
      {ZpCommand::cmdChatMessage, MessageBody(bob.userID, alice.userID, "early", "hi")},
      {ZpCommand::cmdShake, ShakeBody(bob.userID, alice.userID)},
      {ZpCommand::cmdChatPicture, PictureBody(bob.userID, alice.userID, "pic", 0, "png")},
      {ZpCommand::cmdUserStatus, Body([](TzpNetPacket& p) { p.WriteInt32(3); })},
      {ZpCommand::cmdUserInfo,
       Body([](TzpNetPacket& p) { p.WriteText("x").WriteInt32(1).WriteText("s").WriteInt32(1); })},
      {ZpCommand::cmdChangePassword, Body([](TzpNetPacket& p) { p.WriteText("a").WriteText("b"); })},
      {ZpCommand::cmdOfflineMessages, ""},
      {ZpCommand::cmdTeam, Body([](TzpNetPacket& p) { p.WriteText("t-1"); })},
      {ZpCommand::cmdClearRecentContacts, ""},
      {ZpCommand::cmdFileOffer, Body([&](TzpNetPacket& p) {
         p.WriteText(bob.userID).WriteText(alice.userID).WriteText("f-1").WriteText("a.txt").WriteInt64(3);
       })},
  };
  for (const auto& [cmd, body] : sent) c->SendBody(cmd, body);
  Sync(*c);  // 151 is answered
  for (const auto& [cmd, body] : sent) {
    EXPECT_TRUE(c->Quiet(cmd)) << cmd;
    EXPECT_TRUE(b->Quiet(cmd)) << cmd;
  }
  // Counted, not logged one by one; the count goes to the log once, when the connection goes.
  EXPECT_EQ(DropReports(log), 0u);
  EXPECT_FALSE(log.Contains("dropped command"));
  c->Close();
  ASSERT_TRUE(WaitSessions(1));
  EXPECT_EQ(DropReports(log), 1u);
  EXPECT_EQ(DropReports(log, "dropped " + std::to_string(std::size(sent)) + " packets"), 1u);
}

TEST_F(ServerTest, OrganisationAskedBeforeLoginIsAnsweredOnceRightAfterIt) {
  LogCapture log;
  auto c = Connect();
  c->Send(ZpCommand::cmdOrganisation);
  c->Send(ZpCommand::cmdOrganisation);  // one is kept, the second dropped
  Sync(*c);
  EXPECT_TRUE(c->Quiet(ZpCommand::cmdOrganisation));
  // Nor does a connection not logged in hear presence.
  auto a = Online(alice, 3);
  EXPECT_TRUE(c->Quiet(ZpCommand::cmdUserStatus));
  // A failed login does not answer it …
  EXPECT_FALSE(SendLogin(*c, bob, 1, ZpCommand::cmdLogin, "wrong")->p->Succeeded());
  EXPECT_TRUE(c->Quiet(ZpCommand::cmdOrganisation));
  // … the login that succeeds does, once, before its reply, with everyone's presence.
  c->Send(ZpCommand::cmdLogin,
          [&](TzpNetPacket& p) { p.WriteText(bob.login).WriteText(bob.password).WriteInt32(1); });
  PacketPtr org = c->Next();
  ASSERT_TRUE(org);
  ASSERT_EQ(org->Command(), ZpCommand::cmdOrganisation);
  org->Table();
  TzpDataSet users = org->Table();
  std::map<std::string, int64_t> status;
  for (size_t i = 0; i < users.RecordCount(); ++i, users.Next())
    status[users.FieldByName("userID").AsString()] = users.FieldByName("status").AsInteger();
  EXPECT_EQ(status, (std::map<std::string, int64_t>{
                        {alice.userID, 3}, {bob.userID, 1}, {carol.userID, 0}, {dave.userID, 0}}));
  PacketPtr reply = c->Next();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->Command(), ZpCommand::cmdLogin);
  EXPECT_TRUE(reply->p->Succeeded());
  EXPECT_TRUE(c->Quiet(ZpCommand::cmdOrganisation));
  EXPECT_EQ(DropReports(log, "dropped 1 packets sent before login by #"), 1u);
}

TEST_F(ServerTest, PacketsWaitOnlyBehindALoginBeingCheckedAndOnlyAFew) {
  constexpr size_t kCap = TzpMessagingService::kMaxHeldBeforeLogin;
  constexpr size_t kOver = 5;
  struct Case {
    const char* what;
    std::string password;
    size_t delivered;
  } cases[] = {{"the login succeeds", alice.password, kCap}, {"the login fails", "wrong", 0}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    LogCapture log;
    auto receiver = Online(bob);
    auto client = Connect();
    {
      // The check waits for the worker: what follows the login waits for the check.
      WorkerGate gate(host->Passwords());
      client->Send(ZpCommand::cmdLogin,
                   [&](TzpNetPacket& p) { p.WriteText(alice.login).WriteText(k.password).WriteInt32(1); });
      for (size_t i = 0; i < kCap + kOver; ++i)
        client->SendBody(ZpCommand::cmdChatMessage,
                         MessageBody(bob.userID, alice.userID, "q" + std::to_string(i), "x"));
      size_t held = 0, dropped = 0, shared = 1;
      ASSERT_TRUE(WaitOnLoop([&] {
        for (TzpSession* s : host->Sessions().All())
          if (s->busy) std::tie(held, dropped) = std::pair{s->held.size(), size_t(s->droppedBeforeLogin)};
        shared = host->Sessions().HeldBytes();
        return held + dropped == kCap + kOver;
      }));
      EXPECT_EQ(held, kCap);
      EXPECT_EQ(dropped, kOver);
      EXPECT_EQ(shared, 0u);  // no share of the server-wide budget
    }
    PacketPtr reply = client->WaitFor(ZpCommand::cmdLogin);
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->p->Succeeded(), k.delivered > 0);
    for (size_t i = 0; i < k.delivered; ++i) {
      PacketPtr m = receiver->WaitFor(ZpCommand::cmdChatMessage);
      ASSERT_TRUE(m) << i;
      EXPECT_EQ(m->Body(), MessageBody(bob.userID, alice.userID, "q" + std::to_string(i), "x"));
    }
    Sync(*client);
    EXPECT_TRUE(receiver->Quiet(ZpCommand::cmdChatMessage));
    client.reset();
    receiver.reset();
    ASSERT_TRUE(WaitSessions(0));
    // Whatever was dropped is reported in one line.
    EXPECT_EQ(DropReports(log), 1u);
  }
}

}  // namespace
