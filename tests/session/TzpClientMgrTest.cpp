#include "session/TzpClientMgr.h"

#include <gtest/gtest.h>

#include <thread>

#include "ZpSessionFixture.h"

namespace {

using namespace std::chrono_literals;

std::vector<uint32_t> Commands(const std::vector<RecordedEvent>& ev) {
  std::vector<uint32_t> out;
  for (auto& e : ev) out.push_back(e.command);
  return out;
}

TEST_F(ZpSessionTest, ConnectWhileOfflineAsksForGlobalsAndOrganisationButDoesNotLogIn) {
  mgr->Connect();
  ASSERT_TRUE(WaitPeer(157, 1));
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(Commands(PeerGot()), (std::vector<uint32_t>{151, 157}));
  EXPECT_EQ(PeerGot(151)[0].payload, "");

  // 151 answered: a later connection asks only for what is still missing.
  Reply(151, [](TzpNetPacket& p) {
    p.WriteUInt32(2).WriteText("COMPANY").WriteText("云雀公司").WriteText("FilePort").WriteText("9000");
  });
  ASSERT_TRUE(Run([&] { return gGlobalVars->Loaded(); }));
  EXPECT_EQ(gGlobalVars->GetCompany(), "云雀公司");
  EXPECT_EQ(gGlobalVars->GetFilePort(), 9000);
  EXPECT_EQ(ui.companies, std::vector<std::string>{"云雀公司"});

  // Losing the connection while offline does not reconnect.
  PeerUnit()->AbortiveClose();
  peerRec.Clear();
  ASSERT_TRUE(Run([&] { return !gClientSocket->Connected(); }));
  std::this_thread::sleep_for(300ms);
  loop.ProcessPending();
  EXPECT_EQ(peerRec.Count(kLogicConnectionEstablished), 0u);

  mgr->Connect();
  ASSERT_TRUE(WaitPeer(157, 1));
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(Commands(PeerGot()), std::vector<uint32_t>{157});

  // Once the organisation is loaded too, a new connection asks for nothing.
  ReplyOrganisation();
  ASSERT_TRUE(Run([&] { return gDepartMgr->Loaded() && gUserMgr->Loaded(); }));
  EXPECT_EQ(gUserMgr->GetUserName("u-bob"), "李四");
  PeerUnit()->AbortiveClose();
  peerRec.Clear();
  ASSERT_TRUE(Run([&] { return !gClientSocket->Connected(); }));
  mgr->Connect();
  ASSERT_TRUE(Run([&] { return gClientSocket->Connected(); }));
  std::this_thread::sleep_for(300ms);
  EXPECT_TRUE(PeerGot().empty());
}

TEST_F(ZpSessionTest, LoginSendsTrimmedCredentialsAndSuccessGoesOnline) {
  mgr->Connect();
  ASSERT_TRUE(Run([&] { return gClientSocket->Connected(); }));
  mgr->Login("  alice \t", " secret ", 3);
  EXPECT_EQ(mgr->State(), ssLoggingIn);
  ASSERT_TRUE(WaitPeer(152, 1));
  EXPECT_EQ(PeerGot(152)[0].payload, Text("alice") + Text("secret") + Int(3));
  ReplyLoginOk();
  ASSERT_TRUE(Run([&] { return !ui.logins.empty(); }));
  EXPECT_TRUE(ui.logins[0].first);
  EXPECT_EQ(mgr->State(), ssOnline);
  EXPECT_EQ(gGlobalVars->GetUserID(), "u-alice");
  EXPECT_EQ(gGlobalVars->GetUserName(), "张三");
  EXPECT_EQ(gGlobalVars->GetHeadIndex(), 7);
  EXPECT_EQ(gGlobalVars->GetDepartName(), "研发部");
  EXPECT_TRUE(mgr->IsOnline());
}

TEST_F(ZpSessionTest, FailedLoginStaysOfflineWithTheServersText) {
  mgr->Connect();
  mgr->Login("alice", "wrong", 1);  // before the connection is up: sent once it is
  ASSERT_TRUE(WaitPeer(152, 1));
  Reply(152, nullptr, 0, "密码错误");
  ASSERT_TRUE(Run([&] { return !ui.logins.empty(); }));
  EXPECT_FALSE(ui.logins[0].first);
  EXPECT_EQ(ui.logins[0].second, "密码错误");
  EXPECT_EQ(mgr->State(), ssOffline);
  // A second attempt sends 152 again.
  mgr->Login("alice", "right", 1);
  ASSERT_TRUE(WaitPeer(152, 2));
}

TEST_F(ZpSessionTest, RelogReplyAndUnknownCommandsChangeNothing) {
  mgr->Connect();
  mgr->Login("alice", "pw", 1);
  ASSERT_TRUE(WaitPeer(152, 1));
  ReplyLoginOk();
  ASSERT_TRUE(Run([&] { return mgr->IsOnline(); }));
  Reply(154, [](TzpNetPacket& p) { p.WriteText("garbage"); }, 0, "whatever");
  Reply(999, nullptr);
  Reply(155, nullptr);
  ASSERT_TRUE(Run([&] { return ui.loggedInElsewhere == 1; }));
  EXPECT_TRUE(mgr->IsOnline());
  EXPECT_EQ(ui.logins.size(), 1u);
}

TEST_F(ZpSessionTest, ReconnectWhileOnlineRelogsAndQueuedPacketsFollowInOrder) {
  mgr->Connect();
  mgr->Login("alice", "pw", 4);
  ASSERT_TRUE(WaitPeer(152, 1));
  ReplyLoginOk();
  ASSERT_TRUE(Run([&] { return mgr->IsOnline(); }));

  // The server goes away; ten packets are queued while it is down.
  uint16_t port = peer.ListenPort();
  peer.StopSocket();
  PeerUnit()->AbortiveClose();
  ASSERT_TRUE(Run([&] { return !gClientSocket->Connected(); }));
  for (int i = 0; i < 10; ++i) {
    TzpNetPacket* p = NewRequest(162);
    p->WriteInt32(i);
    SendToServer(p);
  }
  std::this_thread::sleep_for(300ms);  // a few refused attempts
  loop.ProcessPending();
  peerRec.Clear();
  peer.Listen("127.0.0.1", port, false, 0);
  ASSERT_TRUE(WaitPeer(162, 10));
  auto got = PeerGot();
  ASSERT_GE(got.size(), 11u);
  // 151 (globals still missing), 157, then the relogin ahead of everything queued.
  std::vector<uint32_t> expect{151, 157, 154};
  for (int i = 0; i < 10; ++i) expect.push_back(162);
  EXPECT_EQ(Commands(got), expect);
  EXPECT_EQ(got[2].payload, Text("alice") + Text("pw") + Int(4));
  for (int i = 0; i < 10; ++i) EXPECT_EQ(got[3 + i].payload, Int(i));
  EXPECT_TRUE(mgr->IsOnline());
}

TEST_F(ZpSessionTest, SocketErrorWhileLoggingInEndsTheLogin) {
  uint16_t port = peer.ListenPort();
  peer.StopSocket();  // nothing listens any more
  mgr.reset();
  StartClient(port);
  mgr->Connect();
  mgr->Login("alice", "pw", 1);
  ASSERT_TRUE(Run([&] { return !ui.logins.empty(); }));
  EXPECT_FALSE(ui.logins[0].first);
  EXPECT_NE(ui.logins[0].second.find("refused"), std::string::npos) << ui.logins[0].second;
  EXPECT_EQ(mgr->State(), ssOffline);
}

TEST_F(ZpSessionTest, HeartbeatAfterIdleOnlyWhileConnected) {
  mgr.reset();
  StartClient(peer.ListenPort(), 300);
  std::this_thread::sleep_for(800ms);  // not connected: no heartbeat
  mgr->Connect();
  ASSERT_TRUE(WaitPeer(452, 1));
  EXPECT_EQ(PeerGot(452)[0].payload, "");
  EXPECT_EQ(PeerGot(452)[0].size, kEndMarkerLen);  // header only
  ASSERT_TRUE(WaitPeer(452, 2));  // the same packet goes out again
}

TEST_F(ZpSessionTest, PasswordChangeReply) {
  mgr->Connect();
  mgr->Login("alice", "old", 1);
  ASSERT_TRUE(WaitPeer(152, 1));
  ReplyLoginOk();
  ASSERT_TRUE(Run([&] { return mgr->IsOnline(); }));
  Reply(160, [](TzpNetPacket& p) { p.WriteByte(0).WriteText("旧密码不对"); });
  Reply(160, [](TzpNetPacket& p) { p.WriteByte(1).WriteText("new-pw"); });
  ASSERT_TRUE(Run([&] { return ui.passwordResults.size() == 2; }));
  EXPECT_EQ(ui.passwordResults[0], std::make_pair(false, std::string("旧密码不对")));
  EXPECT_EQ(ui.passwordResults[1], std::make_pair(true, std::string("new-pw")));
  EXPECT_EQ(gGlobalVars->GetPassword(), "new-pw");
}

TEST_F(ZpSessionTest, DestructionClearsCredentials) {
  mgr->Login("alice", "pw", 1);
  TzpGlobalVars* globals = gGlobalVars;
  EXPECT_EQ(globals->GetLoginCode(), "alice");
  mgr.reset();
  EXPECT_EQ(gGlobalVars, nullptr);
  EXPECT_EQ(gClientSocket, nullptr);
  EXPECT_EQ(gClientMgr, nullptr);
}

TEST_F(ZpSessionTest, RequestOfflineDataNeedsBothConnections) {
  mgr->Connect();
  mgr->Login("alice", "pw", 1);
  ASSERT_TRUE(WaitPeer(152, 1));
  ReplyLoginOk();
  ASSERT_TRUE(Run([&] { return mgr->IsOnline(); }));
  EXPECT_FALSE(mgr->RequestOfflineData());  // no file connection
  std::this_thread::sleep_for(200ms);
  EXPECT_TRUE(PeerGot(163).empty());
}

}  // namespace
