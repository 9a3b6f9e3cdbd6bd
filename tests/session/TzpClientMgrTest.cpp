/*
 * Tests of the session manager, run against a scripted peer from the fixture. Each test calls
 * Connect, Login or Send on mgr, waits for the peer to record given commands, scripts the server's
 * replies with Reply, and runs the event loop until a condition holds. The tests follow the state
 * from ssOffline through ssLoggingIn to ssOnline. They also check what each new connection asks
 * for, how packets are queued and ordered across an outage, and what the UI recorder is told.
 * Other tests cover the published global pointers, which are set with a manager and cleared when
 * it stops.
 */
#include "session/TzpClientMgr.h"

#include <gtest/gtest.h>

#include <fstream>

#include "ZpSessionFixture.h"
#include "session/ZpClientGlobals.h"
#include "storage/TzpClientLog.h"

namespace {

// The commands of the recorded packets, leaving out the heartbeats that serve as probes.
std::vector<ZpCommand> Commands(const std::vector<RecordedEvent>& ev) {
  // The recorded command is a raw number, so it is compared with Code(...) and cast back. For
  // example, [heartbeat, globals, heartbeat, organisation] gives [globals, organisation].
  std::vector<ZpCommand> out;
  for (auto& e : ev)
    if (e.command != Code(ZpCommand::cmdHeartbeat)) out.push_back(static_cast<ZpCommand>(e.command));
  return out;
}

// Each connection the peer accepts leaves one kLogicConnectionEstablished record, so after a Clear
// a count of 1 means exactly one new connection.
size_t Established(ZpScriptedPeer& peer) { return peer.rec.Count(kLogicConnectionEstablished); }

TEST_F(ZpSessionTest, ConnectWhileOfflineAsksForGlobalsAndOrganisationButDoesNotLogIn) {
  mgr->Connect();
  ASSERT_TRUE(WaitPeer(ZpCommand::cmdOrganisation, 1));
  ASSERT_TRUE(Probe());
  EXPECT_EQ(Commands(peer.Got()), (std::vector{ZpCommand::cmdSessionGlobals, ZpCommand::cmdOrganisation}));
  // Nothing is loaded yet, so the globals request carries an empty payload.
  EXPECT_EQ(peer.Got(ZpCommand::cmdSessionGlobals)[0].payload, "");

  // 151 answered: a later connection asks only for what is still missing.
  Reply(ZpCommand::cmdSessionGlobals, [](TzpNetPacket& p) {
    // The body is a pair count followed by key/value texts; the port arrives as the text "9000"
    // and is read back below as the integer 9000.
    p.WriteUInt32(2).WriteText("COMPANY").WriteText("云雀公司").WriteText("FilePort").WriteText("9000");
  });
  ASSERT_TRUE(Run([&] { return mgr->Globals().Loaded(); }));
  EXPECT_EQ(mgr->Globals().GetCompany(), "云雀公司");
  EXPECT_EQ(mgr->Globals().GetFilePort(), 9000);
  // ui.companies holds one entry per company reported to the UI; exactly one report follows this
  // reply.
  EXPECT_EQ(ui.companies, std::vector<std::string>{"云雀公司"});

  // Losing the connection while offline does not reconnect: the close is handled without a new
  // connection, and the next one is the one asked for.
  peer.Unit()->AbortiveClose();
  ASSERT_TRUE(Run([&] { return !mgr->ClientSocket().Connected(); }));
  // The recorder is cleared so that the checks below see only the connection made by the next
  // Connect.
  peer.rec.Clear();
  mgr->Connect();
  ASSERT_TRUE(WaitPeer(ZpCommand::cmdOrganisation, 1));
  ASSERT_TRUE(Probe());
  // A count of 1 after the Clear shows that the close did not start a connection of its own before
  // Connect was called.
  EXPECT_EQ(Established(peer), 1u);
  // The globals are already loaded, so only the organisation is asked for.
  EXPECT_EQ(Commands(peer.Got()), std::vector{ZpCommand::cmdOrganisation});

  // Once the organisation is loaded too, a new connection asks for nothing.
  ReplyOrganisation();
  // Departments and users must both be loaded before a connection stops asking for the
  // organisation.
  ASSERT_TRUE(Run([&] { return mgr->Departs().Loaded() && mgr->Users().Loaded(); }));
  EXPECT_EQ(mgr->Users().GetUserName("u-bob"), "李四");
  peer.Unit()->AbortiveClose();
  ASSERT_TRUE(Run([&] { return !mgr->ClientSocket().Connected(); }));
  peer.rec.Clear();
  mgr->Connect();
  // No request goes out here, so there is no packet to wait for; the test waits for the socket
  // instead.
  ASSERT_TRUE(Run([&] { return mgr->ClientSocket().Connected(); }));
  ASSERT_TRUE(Probe());
  EXPECT_TRUE(Commands(peer.Got()).empty());
}

// Whitespace around the login code and password, including tabs, is trimmed before sending; the
// third argument goes out as an integer after the two texts.
TEST_F(ZpSessionTest, LoginSendsTrimmedCredentialsAndSuccessGoesOnline) {
  mgr->Connect();
  ASSERT_TRUE(Run([&] { return mgr->ClientSocket().Connected(); }));
  mgr->Login("  alice \t", " secret ", 3);
  // The state becomes ssLoggingIn as soon as Login returns, before the peer has seen anything.
  EXPECT_EQ(mgr->State(), ssLoggingIn);
  ASSERT_TRUE(WaitPeer(ZpCommand::cmdLogin, 1));
  EXPECT_EQ(peer.Got(ZpCommand::cmdLogin)[0].payload, Text("alice") + Text("secret") + Int(3));
  // The success reply supplies the user ID, name, head index and department that the checks below
  // read back from Globals.
  ReplyLoginOk();
  ASSERT_TRUE(Run([&] { return !ui.logins.empty(); }));
  EXPECT_TRUE(ui.logins[0].first);
  EXPECT_EQ(mgr->State(), ssOnline);
  EXPECT_EQ(mgr->Globals().GetUserID(), "u-alice");
  EXPECT_EQ(mgr->Globals().GetUserName(), "张三");
  EXPECT_EQ(mgr->Globals().GetHeadIndex(), 7);
  EXPECT_EQ(mgr->Globals().GetDepartName(), "研发部");
  EXPECT_TRUE(mgr->IsOnline());
}

TEST_F(ZpSessionTest, FailedLoginStaysOfflineWithTheServersText) {
  mgr->Connect();
  mgr->Login("alice", "wrong", 1);  // before the connection is up: sent once it is
  ASSERT_TRUE(WaitPeer(ZpCommand::cmdLogin, 1));
  // A login reply with no body and a text is a failure, and that text is what the UI receives.
  Reply(ZpCommand::cmdLogin, nullptr, 0, "密码错误");
  ASSERT_TRUE(Run([&] { return !ui.logins.empty(); }));
  EXPECT_FALSE(ui.logins[0].first);
  EXPECT_EQ(ui.logins[0].second, "密码错误");
  // A failed login leaves the session at ssOffline, not ssLoggingIn.
  EXPECT_EQ(mgr->State(), ssOffline);
  // A second attempt sends 152 again.
  mgr->Login("alice", "right", 1);
  ASSERT_TRUE(WaitPeer(ZpCommand::cmdLogin, 2));
  Reply(ZpCommand::cmdLogin, nullptr, 0, "密码错误");
  ASSERT_TRUE(Run([&] { return ui.logins.size() == 2; }));
  // The server closes a connection after repeated failures: the next attempt connects again.
  peer.Unit()->AbortiveClose();
  ASSERT_TRUE(Run([&] { return !mgr->ClientSocket().Connected(); }));
  // The recorder was not cleared, so this third login counts the two earlier ones; Login alone
  // reconnects after the drop.
  mgr->Login("alice", "right", 1);
  ASSERT_TRUE(WaitPeer(ZpCommand::cmdLogin, 3));
  EXPECT_EQ(mgr->State(), ssLoggingIn);
}

TEST_F(ZpSessionTest, RelogReplyAndUnknownCommandsChangeNothing) {
  mgr->Connect();
  mgr->Login("alice", "pw", 1);
  ASSERT_TRUE(WaitPeer(ZpCommand::cmdLogin, 1));
  ReplyLoginOk();
  ASSERT_TRUE(Run([&] { return mgr->IsOnline(); }));
  // While online, three replies are sent: a relogin reply with a junk body, an unknown command and
  // a logged-in-elsewhere notice.
  Reply(
      ZpCommand::cmdRelogin, [](TzpNetPacket& p) { p.WriteText("garbage"); }, 0, "whatever");
  Reply(static_cast<ZpCommand>(999), nullptr);
  Reply(ZpCommand::cmdLoggedInElsewhere, nullptr);
  // The test waits for the last of the three replies. Only the logged-in-elsewhere notice reaches
  // the UI.
  ASSERT_TRUE(Run([&] { return ui.loggedInElsewhere == 1; }));
  EXPECT_TRUE(mgr->IsOnline());
  // Still one login report: the relogin reply did not produce a second one.
  EXPECT_EQ(ui.logins.size(), 1u);
}

TEST_F(ZpSessionTest, ReconnectWhileOnlineRelogsAndQueuedPacketsFollowInOrder) {
  mgr->Connect();
  mgr->Login("alice", "pw", 4);
  ASSERT_TRUE(WaitPeer(ZpCommand::cmdLogin, 1));
  ReplyLoginOk();
  ASSERT_TRUE(Run([&] { return mgr->IsOnline(); }));

  // The server goes away; ten packets are queued while it is down.
  uint16_t port = peer.Port();
  // Listening stops before the close, so every reconnect attempt in between is refused.
  peer.StopListening();
  peer.Unit()->AbortiveClose();
  ASSERT_TRUE(Run([&] { return !mgr->ClientSocket().Connected(); }));
  // Each queued chat packet carries its index, so the order of arrival can be checked by payload.
  for (int i = 0; i < 10; ++i) {
    TzpRef<TzpNetPacket> p = mgr->NewRequest(ZpCommand::cmdChatMessage);
    p->WriteInt32(i);
    mgr->Send(std::move(p));
  }
  // A few refused attempts: each is a socket error the session writes to its log.
  ASSERT_TRUE(Run([&] { return mgr->Log().Count() >= 2; }));
  // Clearing here means that got holds only the packets of the connection that succeeds.
  peer.rec.Clear();
  peer.Listen(port);
  // The queue waits for the answer to the relogin.
  ASSERT_TRUE(WaitPeer(ZpCommand::cmdRelogin, 1));
  // After a round trip no chat message has arrived, so the queue is held until the relogin is
  // answered.
  ASSERT_TRUE(Echo());
  EXPECT_TRUE(peer.Got(ZpCommand::cmdChatMessage).empty());
  // A relogin reply with no body counts as success and releases the queue.
  Reply(ZpCommand::cmdRelogin, nullptr);
  ASSERT_TRUE(WaitPeer(ZpCommand::cmdChatMessage, 10));
  auto got = peer.Got();
  // At least one relogin plus ten chat packets, and before them the globals and organisation
  // requests.
  ASSERT_GE(got.size(), 11u);
  // 151 (globals still missing), 157, then the relogin ahead of everything queued.
  std::vector<ZpCommand> expect{ZpCommand::cmdSessionGlobals, ZpCommand::cmdOrganisation,
                                ZpCommand::cmdRelogin};
  for (int i = 0; i < 10; ++i) expect.push_back(ZpCommand::cmdChatMessage);
  EXPECT_EQ(Commands(got), expect);
  // The relogin repeats the credentials and the third argument of the original Login call.
  EXPECT_EQ(got[2].payload, Text("alice") + Text("pw") + Int(4));
  // Queue order is kept: the packet at got[3 + i] carries i.
  for (int i = 0; i < 10; ++i) EXPECT_EQ(got[3 + i].payload, Int(i));
  EXPECT_TRUE(mgr->IsOnline());
}

TEST_F(ZpSessionTest, SocketErrorWhileLoggingInEndsTheLogin) {
  // The peer stops listening and the client restarts on that port, so its first connection is
  // refused.
  uint16_t port = peer.Port();
  peer.StopListening();  // nothing listens any more
  StopClient();
  StartClient(port);
  mgr->Connect();
  mgr->Login("alice", "pw", 1);
  // The refused connection ends the pending login with a failure whose text contains "refused".
  ASSERT_TRUE(Run([&] { return !ui.logins.empty(); }));
  EXPECT_FALSE(ui.logins[0].first);
  EXPECT_NE(ui.logins[0].second.find("refused"), std::string::npos) << ui.logins[0].second;
  EXPECT_EQ(mgr->State(), ssOffline);
}

TEST_F(ZpSessionTest, HeartbeatAfterIdleOnlyWhileConnected) {
  StopClient();
  // The client is restarted with 300 as an extra argument, after which heartbeats are seen during
  // the test.
  StartClient(peer.Port(), 300);
  mgr->Connect();
  ASSERT_TRUE(WaitPeer(ZpCommand::cmdHeartbeat, 1));
  EXPECT_EQ(peer.Got(ZpCommand::cmdHeartbeat)[0].payload, "");
  // A heartbeat has no body: its size is only kEndMarkerLen.
  EXPECT_EQ(peer.Got(ZpCommand::cmdHeartbeat)[0].size, kEndMarkerLen);  // header only
  ASSERT_TRUE(WaitPeer(ZpCommand::cmdHeartbeat, 2));                    // the same packet goes out again

  // The connection is lost while offline: idle periods go on passing, and no heartbeat is queued.
  peer.Unit()->AbortiveClose();
  ASSERT_TRUE(Run([&] { return !mgr->ClientSocket().Connected(); }));
  // Idle periods are counted from here. Three more pass with nothing queued, so no heartbeat is
  // kept for a later connection.
  const uint64_t idle = mgr->ClientSocket().IdlePeriods();
  ASSERT_TRUE(Run([&] { return mgr->ClientSocket().IdlePeriods() >= idle + 3; }));
  EXPECT_EQ(mgr->ClientSocket().QueuedCount(), 0u);
}

TEST_F(ZpSessionTest, PasswordChangeReply) {
  mgr->Connect();
  mgr->Login("alice", "old", 1);
  ASSERT_TRUE(WaitPeer(ZpCommand::cmdLogin, 1));
  ReplyLoginOk();
  ASSERT_TRUE(Run([&] { return mgr->IsOnline(); }));
  // The first byte of a password reply is the result. With 0 the text is the failure message; with
  // 1 it is the new password, which is also stored in Globals.
  Reply(ZpCommand::cmdChangePassword, [](TzpNetPacket& p) { p.WriteByte(0).WriteText("旧密码不对"); });
  Reply(ZpCommand::cmdChangePassword, [](TzpNetPacket& p) { p.WriteByte(1).WriteText("new-pw"); });
  ASSERT_TRUE(Run([&] { return ui.passwordResults.size() == 2; }));
  EXPECT_EQ(ui.passwordResults[0], std::make_pair(false, std::string("旧密码不对")));
  EXPECT_EQ(ui.passwordResults[1], std::make_pair(true, std::string("new-pw")));
  EXPECT_EQ(mgr->Globals().GetPassword(), "new-pw");
}

TEST_F(ZpSessionTest, PublishedPointersLiveAsLongAsTheirObjects) {
  StopClient();
  // With publishGlobals set, the restarted client fills the g* pointers with its own members.
  publishGlobals = true;
  StartClient(peer.Port());
  // Login is called before Connect, yet it already stores the login code that is read below
  // through gGlobalVars.
  mgr->Login("alice", "pw", 1);
  EXPECT_EQ(gClientMgr, mgr.get());
  EXPECT_EQ(gGlobalVars, &mgr->Globals());
  EXPECT_EQ(gUserMgr, &mgr->Users());
  EXPECT_EQ(gFileSocket, &mgr->FileSocket());
  EXPECT_EQ(gGlobalVars->GetLoginCode(), "alice");
  // Stopping the client resets each of the thirteen published pointers to null.
  StopClient();
  for (void* p : std::initializer_list<void*>{gClientMgr, gClientConfig, gClientData, gClientLog, gGlobalVars,
                                              gDepartMgr, gUserMgr, gContactMgr, gTeamMgr, gPacketAllocator,
                                              gClientSocket, gFileSocket, gUDPFileSocket})
    EXPECT_EQ(p, nullptr);
}

TEST_F(ZpSessionTest, RequestOfflineDataNeedsBothConnections) {
  mgr->Connect();
  mgr->Login("alice", "pw", 1);
  ASSERT_TRUE(WaitPeer(ZpCommand::cmdLogin, 1));
  ReplyLoginOk();
  ASSERT_TRUE(Run([&] { return mgr->IsOnline(); }));
  // RequestOfflineData returns false while only the main connection exists, and the Probe below
  // shows that no request was sent.
  EXPECT_FALSE(mgr->RequestOfflineData());  // no file connection
  ASSERT_TRUE(Probe());
  EXPECT_TRUE(peer.Got(ZpCommand::cmdOfflineMessages).empty());
}

TEST_F(ZpSessionTest, DatabaseThatCannotBeOpenedLeavesNothingBehind) {
  // The data file path is read before the client stops, because mgr is gone afterwards.
  const std::string dataFile = mgr->Config().GetDataFile();
  StopClient();
  {
    std::ofstream garbage(dataFile, std::ios::binary | std::ios::trunc);
    // 4096 'x' bytes are not a database, so opening the file fails.
    garbage << std::string(4096, 'x');
  }
  publishGlobals = true;
  // The failed start throws, leaves mgr null and leaves none of the published pointers set.
  EXPECT_ANY_THROW(StartClient(peer.Port()));
  EXPECT_EQ(mgr, nullptr);
  for (void* p : std::initializer_list<void*>{gClientMgr, gClientConfig, gClientData, gClientLog, gGlobalVars,
                                              gDepartMgr, gUserMgr, gContactMgr, gTeamMgr, gPacketAllocator,
                                              gClientSocket, gFileSocket, gUDPFileSocket})
    EXPECT_EQ(p, nullptr);

  // Without the broken file the next client starts from the template and runs.
  std::filesystem::remove(dataFile);
  // With the file removed, the client copies a fresh database and runs as usual.
  StartClient(peer.Port());
  mgr->Connect();
  ASSERT_TRUE(WaitPeer(ZpCommand::cmdOrganisation, 1));
  EXPECT_EQ(gClientMgr, mgr.get());
}

TEST_F(ZpSessionTest, TwoClientsInOneProcessKeepTheirOwnSessions) {
  ZpScriptedPeer otherPeer;
  TzpClientMgrOptions o;
  // The second client shares programDir but has its own documents folder and secret store, and it
  // publishes no globals.
  o.programDir = programDir;
  o.documentsDir = tmp.Path() + "docs-2";
  o.secrets = std::make_shared<TzpMemorySecretStore>();
  o.publishGlobals = false;
  // The port written into the shared ini points the second client at its own peer.
  zp::IniWrite(programDir + "ClientConfig.ini", "Params", "Port", std::to_string(otherPeer.Port()));
  TzpClientMgr other(o);
  RecordingMainUi otherUi;
  // otherUi is registered with the second client's UI while registered is in scope.
  ZpUiRegistration registered(other.Ui(), &otherUi);

  mgr->Connect();
  other.Connect();
  mgr->Login("alice", "pw", 1);
  other.Login("bob", "pw2", 2);
  ASSERT_TRUE(WaitPeer(ZpCommand::cmdLogin, 1));
  ASSERT_TRUE(WaitFor(otherPeer, ZpCommand::cmdLogin, 1));
  // Each peer receives only its own client's credentials.
  EXPECT_EQ(otherPeer.Got(ZpCommand::cmdLogin)[0].payload, Text("bob") + Text("pw2") + Int(2));
  otherPeer.Reply(ZpCommand::cmdLogin, nullptr, 0, "密码错误");
  ReplyLoginOk();
  // One client fails and the other succeeds; neither result reaches the other's UI or state.
  ASSERT_TRUE(Run([&] { return !ui.logins.empty() && !otherUi.logins.empty(); }));
  EXPECT_TRUE(ui.logins[0].first);
  EXPECT_FALSE(otherUi.logins[0].first);
  EXPECT_TRUE(mgr->IsOnline());
  EXPECT_FALSE(other.IsOnline());
  EXPECT_EQ(mgr->Globals().GetUserID(), "u-alice");
  EXPECT_EQ(other.Globals().GetLoginCode(), "bob");
  // Separate documents folders give each client its own data file.
  EXPECT_NE(mgr->Config().GetDataFile(), other.Config().GetDataFile());
}

TEST_F(ZpSessionTest, APacketThatCannotBeHandledIsDroppedAndLogged) {
  mgr->Connect();
  mgr->Login("alice", "pw", 1);
  ASSERT_TRUE(WaitPeer(ZpCommand::cmdLogin, 1));
  ReplyLoginOk();
  ASSERT_TRUE(Run([&] { return mgr->IsOnline(); }));
  // The log count is taken before the bad packet, so the check below counts exactly one new entry.
  const int64_t logged = mgr->Log().Count();
  // An organisation whose datasets are not datasets at all.
  Reply(ZpCommand::cmdOrganisation, [](TzpNetPacket& p) { p.WriteStreamBytes("not a dataset", 13); });
  // The packet is dropped with one log entry and no reconnect.
  ASSERT_TRUE(Run([&] { return mgr->Log().Count() == logged + 1; }));
  // The session goes on: later packets are handled, and the connection stays.
  ReplyOrganisation();
  ASSERT_TRUE(Run([&] { return mgr->Departs().Loaded() && mgr->Users().Loaded(); }));
  EXPECT_TRUE(mgr->IsOnline());
  EXPECT_TRUE(mgr->ClientSocket().Connected());
}

TEST_F(ZpSessionTest, SessionValuesFromTheServerNeverReplaceTheLoginOrItsFolders) {
  mgr->Connect();
  mgr->Login("alice", "pw", 1);
  ASSERT_TRUE(WaitPeer(ZpCommand::cmdLogin, 1));
  ReplyLoginOk();
  ASSERT_TRUE(Run([&] { return mgr->IsOnline(); }));
  const std::string dir = mgr->Config().GetUserDir();
  ASSERT_NE(dir, "");
  // The reply has four pairs. The login code, user ID and password are ignored, and only the
  // company is applied.
  Reply(ZpCommand::cmdSessionGlobals, [](TzpNetPacket& p) {
    p.WriteUInt32(4).WriteText("LoginCode").WriteText("mallory").WriteText("UserID").WriteText("u-mallory");
    p.WriteText("Password").WriteText("stolen").WriteText("Company").WriteText("云雀公司");
  });
  // The test waits for the company because it shows the packet was handled before the other values
  // are checked. "Company" here and "COMPANY" in the first test both set it.
  ASSERT_TRUE(Run([&] { return mgr->Globals().GetCompany() == "云雀公司"; }));
  EXPECT_EQ(mgr->Globals().GetLoginCode(), "alice");
  EXPECT_EQ(mgr->Globals().GetPassword(), "pw");
  EXPECT_EQ(mgr->Globals().GetUserID(), "u-alice");
  // The user folder, which is derived from the login code, stays unchanged.
  EXPECT_EQ(mgr->Config().GetUserDir(), dir);
}

TEST_F(ZpSessionTest, ACancelledLoginIgnoresItsLateReply) {
  mgr->Connect();
  mgr->Login("alice", "pw", 1);
  ASSERT_TRUE(WaitPeer(ZpCommand::cmdLogin, 1));
  ASSERT_EQ(Established(peer), 1u);
  // CancelLogin returns the state to ssOffline at once.
  mgr->CancelLogin();
  EXPECT_EQ(mgr->State(), ssOffline);
  // The connection the login went out on is given up and a new one made.
  ASSERT_TRUE(Run([&] { return Established(peer) == 2 && mgr->ClientSocket().Connected(); }));
  ReplyLoginOk();
  // After a round trip, the late success reply has left no trace: the state is unchanged, the UI
  // has no report and the user ID is empty.
  ASSERT_TRUE(Echo());
  EXPECT_EQ(mgr->State(), ssOffline);
  EXPECT_TRUE(ui.logins.empty());
  EXPECT_EQ(mgr->Globals().GetUserID(), "");
  // A new attempt goes out as usual.
  mgr->Login("alice", "pw", 1);
  ASSERT_TRUE(WaitPeer(ZpCommand::cmdLogin, 2));
}

}  // namespace
