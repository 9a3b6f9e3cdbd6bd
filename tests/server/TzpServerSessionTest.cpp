// Session globals, organisation, login and its failures, the same account twice, password change,
// idle and oversized connections.
#include <thread>

#include "ZpServerTestSupport.h"
#include "server/TzpLoginHandler.h"
#include "server/TzpSessionRegistry.h"

namespace {

using namespace zptest;

// Runs every TEST_P below once per recordset format, Adtg and Xml from the instantiation further
// down, so the tables in the organisation, team list and contact packets are checked in both
// encodings.
class SessionTest : public ServerTest, public ::testing::WithParamInterface<TzpRecordsetFormat> {
 protected:
  // Replaces ServerTest's SetUp, so the server starts only once, on a fresh data folder made by
  // MakeData, with the format under test.
  void SetUp() override {
    StartServer([](TzpServerConfig& c) { c.recordsetFormat = GetParam(); });
  }
};

TEST_P(SessionTest, GlobalsBeforeLoginAndTheOrganisationRightAfterIt) {
  auto c = Connect();
  c->Send(ZpCommand::cmdSessionGlobals);
  // The globals are answered without any login; the port values are the ones the host actually
  // bound, since StartServer asks for port 0.
  PacketPtr g = c->WaitFor(ZpCommand::cmdSessionGlobals);
  ASSERT_TRUE(g);
  // count, then key/value texts, byte for byte.
  EXPECT_EQ(g->Body(), Body([&](TzpNetPacket& p) {
              // Four key/value pairs follow the count: Company, IsAdmin, FilePort and UdpPort, in
              // that order.
              p.WriteUInt32(4).WriteText("Company").WriteText("测试公司").WriteText("IsAdmin").WriteText("0");
              p.WriteText("FilePort").WriteText(std::to_string(host->FilePort()));
              p.WriteText("UdpPort").WriteText(std::to_string(host->UdpPort()));
            }));

  // As a client does it: the organisation asked for before the login comes once the login is
  // taken, ahead of its reply.
  auto online = Online(bob, 4);
  c->Send(ZpCommand::cmdOrganisation);
  // Sync makes sure the server has handled the organisation request, so the Quiet check proves it
  // was held back rather than not yet read.
  Sync(*c);
  EXPECT_TRUE(c->Quiet(ZpCommand::cmdOrganisation));
  c->Send(ZpCommand::cmdLogin,
          [&](TzpNetPacket& p) { p.WriteText(carol.login).WriteText(carol.password).WriteInt32(3); });
  // Next takes packets in arrival order, so these two reads pin the organisation ahead of the
  // login reply.
  PacketPtr org = c->Next();
  ASSERT_TRUE(org);
  ASSERT_EQ(org->Command(), ZpCommand::cmdOrganisation);
  PacketPtr reply = c->Next();
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->Command(), ZpCommand::cmdLogin);
  // Each Table call reads the next recordset from the packet: departments first, then users.
  TzpDataSet departs = org->Table();
  ASSERT_EQ(departs.RecordCount(), 1u);
  EXPECT_EQ(departs.FieldByName("departID").AsString(), departID);
  EXPECT_EQ(departs.FieldByName("departName").AsString(), "研发部");
  EXPECT_EQ(departs.FieldByName("parentID").AsString(), "");
  EXPECT_EQ(departs.FieldByName("remark").AsString(), "");
  EXPECT_EQ(departs.FieldByName("sortIndex").AsInteger(), 1);
  TzpDataSet users = org->Table();
  ASSERT_EQ(users.RecordCount(), 4u);
  for (const TestUser* u : {&alice, &bob, &carol, &dave}) {
    // Rows come in the order MakeData added the users, whose sortIndex runs 1 to 4, so alice's row
    // has sortIndex row + 1 = 1.
    const size_t row = users.RecNo();
    EXPECT_EQ(users.FieldByName("userID").AsString(), u->userID) << row;
    EXPECT_EQ(users.FieldByName("userName").AsString(), u->name);
    EXPECT_EQ(users.FieldByName("departID").AsString(), departID);
    EXPECT_EQ(users.FieldByName("sign").AsString(), "");
    EXPECT_EQ(users.FieldByName("headIndex").AsInteger(), 1);
    EXPECT_EQ(users.FieldByName("sortIndex").AsInteger(), int64_t(row + 1));
    EXPECT_EQ(users.FieldByName("status").AsInteger(), u == &bob ? 4 : u == &carol ? 3 : 0);
    EXPECT_EQ(users.FieldByName("admin").AsInteger(), 0);
    users.Next();
  }
  // The request made before login is answered once, not again after the login reply.
  EXPECT_TRUE(c->Quiet(ZpCommand::cmdOrganisation));  // once
}

TEST_P(SessionTest, LoginReplyAndPushedTeamAndContactData) {
  auto c = Connect();
  PacketPtr reply = SendLogin(*c, alice);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->p->SuccessByte(), 1);
  // The six fields, then the file login's token.
  const std::string token = fileTokens[alice.userID];
  EXPECT_EQ(token.size(), 32u);
  EXPECT_EQ(token.find_first_not_of("0123456789abcdef"), std::string::npos);
  // The user id, name, an empty text, the integer 1, department id and name, then the token, with
  // nothing after it.
  EXPECT_EQ(reply->Body(), Body([&](TzpNetPacket& p) {
              p.WriteText(alice.userID).WriteText("爱丽丝").WriteText("").WriteInt32(1);
              p.WriteText(departID).WriteText("研发部").WriteText(token);
            }));
  // Alice belongs to no team in the fresh store, so both tables of the team list, the teams and
  // their members, are empty but still carry their columns.
  PacketPtr teams = c->WaitFor(ZpCommand::cmdTeamList);
  ASSERT_TRUE(teams);
  for (const std::vector<std::string>& columns :
       {std::vector<std::string>{"teamID", "teamName", "remark", "lastTime"},
        {"teamID", "userID", "sortIndex"}}) {
    TzpDataSet t = teams->Table();
    EXPECT_EQ(t.RecordCount(), 0u);
    for (const std::string& name : columns) EXPECT_GE(t.FindColumn(name), 0) << name;
  }
  // Three tables follow: contact groups, group members, then userID with lastTime; only their
  // columns are checked.
  PacketPtr contacts = c->WaitFor(ZpCommand::cmdContactData);
  ASSERT_TRUE(contacts);
  for (const std::vector<std::string>& columns :
       {std::vector<std::string>{"groupID", "groupName", "sortIndex"},
        {"memberID", "groupID", "userID", "sortIndex"},
        {"userID", "lastTime"}}) {
    TzpDataSet t = contacts->Table();
    for (const std::string& name : columns) EXPECT_GE(t.FindColumn(name), 0) << name;
  }
}

// The name generator gives the instances the suffixes Adtg and Xml in place of numbers.
INSTANTIATE_TEST_SUITE_P(Formats, SessionTest,
                         ::testing::Values(TzpRecordsetFormat::Adtg, TzpRecordsetFormat::Xml),
                         [](const auto& info) {
                           return info.param == TzpRecordsetFormat::Adtg ? "Adtg" : "Xml";
                         });

// Wrong password, unknown login, empty login and a failed relogin must all look the same on the
// wire, so a reply never tells which part was wrong.
TEST_F(ServerTest, FailedLoginsGetTheSameTextAndNothingElse) {
  struct Case {
    const char* what;
    std::string login, password;
    ZpCommand command;
  } cases[] = {
      {"wrong password", "alice", "nope", ZpCommand::cmdLogin},
      {"unknown login", "mallory", "pw-alice", ZpCommand::cmdLogin},
      {"empty login", "", "", ZpCommand::cmdLogin},
      {"wrong password on relogin", "alice", "nope", ZpCommand::cmdRelogin},
  };
  for (const Case& k : cases) {
    // A fresh connection per case keeps one failure from affecting the next.
    auto c = Connect();
    c->Send(k.command, [&](TzpNetPacket& p) { p.WriteText(k.login).WriteText(k.password).WriteInt32(1); });
    PacketPtr reply = c->WaitFor(k.command);
    ASSERT_TRUE(reply) << k.what;
    // Header with success byte 0, then the error text and no payload.
    EXPECT_EQ(reply->p->SuccessByte(), 0) << k.what;
    EXPECT_EQ(reply->p->ErrorText(), TzpLoginHandler::kLoginFailedText) << k.what;
    // After the error text the read position sits right before the end marker, so the reply
    // carries no payload.
    EXPECT_EQ(reply->p->Position(), reply->p->Size() - kEndMarkerLen) << k.what;
    // No team list is pushed, unlike after a successful login.
    EXPECT_TRUE(c->Quiet(ZpCommand::cmdTeamList)) << k.what;
  }
  // A failed attempt leaves the connection usable.
  auto c = Connect();
  // The same connection first fails with a wrong password, then logs in with the right one.
  EXPECT_FALSE(SendLogin(*c, alice, 1, ZpCommand::cmdLogin, "nope")->p->Succeeded());
  EXPECT_TRUE(SendLogin(*c, alice)->p->Succeeded());
}

TEST_F(ServerTest, SameAccountTwiceClosesTheOlderConnection) {
  auto first = Online(alice);
  auto watcher = Online(bob);
  auto second = Online(alice);
  // The older alice connection is told with an empty body and then closed by the server.
  PacketPtr elsewhere = first->WaitFor(ZpCommand::cmdLoggedInElsewhere);
  ASSERT_TRUE(elsewhere);
  EXPECT_EQ(elsewhere->Body(), "");
  EXPECT_TRUE(first->WaitClosed());
  // Two sessions remain: bob and the newer alice.
  ASSERT_TRUE(WaitSessions(2));  // the server has handled the close
  // Alice never looked offline to others, and her traffic goes to the new connection.
  EXPECT_TRUE(watcher->Quiet(ZpCommand::cmdUserStatus));
  // Bob sends alice a chat message; it must reach her second connection.
  watcher->SendBody(ZpCommand::cmdChatMessage, MessageBody(alice.userID, bob.userID, "m1", "hi"));
  ASSERT_TRUE(second->WaitFor(ZpCommand::cmdChatMessage));
}

TEST_F(ServerTest, PasswordChange) {
  auto c = Online(alice);
  auto change = [&](const std::string& oldPw, const std::string& newPw) {
    c->Send(ZpCommand::cmdChangePassword, [&](TzpNetPacket& p) { p.WriteText(oldPw).WriteText(newPw); });
    return c->WaitFor(ZpCommand::cmdChangePassword);
  };
  struct Case {
    std::string oldPw, newPw;
    uint8_t result;
    std::string text;
  } cases[] = {
      {"wrong", "new-secret", 0, TzpLoginHandler::kWrongOldPasswordText},
      {"pw-alice", "", 0, TzpLoginHandler::kEmptyPasswordText},
      {"pw-alice", "new-secret", 1, "new-secret"},
  };
  // The cases run in order on one connection: the two refused changes leave pw-alice in place, so
  // the third can still give it as the old password.
  for (const Case& k : cases) {
    PacketPtr r = change(k.oldPw, k.newPw);
    ASSERT_TRUE(r);
    // A refused change answers 0 with the error text; a taken one answers 1 and echoes the new
    // password.
    EXPECT_EQ(r->Byte(), k.result);
    EXPECT_EQ(r->Text(), k.text);
  }
  auto again = Connect();
  // SendLogin with no password sends the user's original one, which no longer works.
  EXPECT_FALSE(SendLogin(*again, alice)->p->Succeeded());
  EXPECT_TRUE(SendLogin(*again, alice, 1, ZpCommand::cmdLogin, "new-secret")->p->Succeeded());
}

TEST_F(ServerTest, IdleConnectionIsClosedAndHeartbeatsKeepOneOpen) {
  StartServer([](TzpServerConfig& c) { c.idleTimeoutMs = 1500; });
  auto silent = Connect();
  auto beating = Online(alice);
  // Heartbeats every 200 ms for 4 s, well past the 1500 ms timeout, while the silent connection,
  // never logged in, sends nothing.
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(4000);
  while (std::chrono::steady_clock::now() < until) {
    beating->Send(ZpCommand::cmdHeartbeat);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  // WaitClosed(0) checks without waiting: the silent one is already closed, the beating one is
  // still open.
  EXPECT_TRUE(silent->WaitClosed(0));
  EXPECT_FALSE(beating->WaitClosed(0));
  // Once the heartbeats stop, the same timeout closes the beating connection too.
  EXPECT_TRUE(beating->WaitClosed());
}

TEST_F(ServerTest, OversizedFrameClosesTheConnection) {
  StartServer([](TzpServerConfig& c) { c.maxFrameBytes = 256 * 1024; });
  auto c = Online(alice);
  // A start marker followed by 1 MiB of filler and no end marker, four times the 256 KiB limit.
  c->SendRaw(std::string(kStartMarker) + std::string(1024 * 1024, 'x'));
  EXPECT_TRUE(c->WaitClosed());
  // Closing it leaves no session on the messaging port.
  EXPECT_TRUE(WaitSessions(0));
}

}  // namespace
