// The file login (251): only with the token of the user's current messaging login (or, where the
// server takes legacy file logins, without one for a user online from the same address); a
// refused login closes the connection; nothing else is served before it; the file session ends
// with its messaging login. The ports the messaging port tells (151). The datagram registration
// of the peer-to-peer path.
#include "ZpFileServerTestSupport.h"
#include "server/TzpFileToken.h"

namespace {

using namespace zptest;

struct FileLoginCase {
  const char* what;
  std::string userID, token;
  const char* from;  // local address of the file connection; null: 127.0.0.1
  bool accepted;
};

class FileLoginTest : public FileServerTest {
 protected:
  // Each case on a new file connection that first asks for its offline files: an accepted login
  // is answered with the header only and serves what comes after it, never what came before; a
  // refused one closes the connection without an answer. What was not served is logged once, at
  // the login or the close.
  void Check(const std::vector<FileLoginCase>& cases) {
    LogCapture log;
    auto reports = [&] {
      size_t n = 0;
      for (const std::string& line : log.Lines())
        n += line.find("dropped 1 packets sent before the file login") != std::string::npos;
      return n;
    };
    size_t open = 0;
    host->RunOnLoop([&] { open = host->Files().ConnectionCount(); });
    for (const FileLoginCase& k : cases) {
      SCOPED_TRACE(k.what);
      ASSERT_TRUE(WaitFileConnections(open));  // the cases before have gone
      const size_t reportsBefore = reports();
      auto f = ConnectFile(k.from);
      f->Send(ZpCommand::cmdOfflineFileList);
      PacketPtr reply = FileLoginWith(*f, k.userID, k.token);
      if (!k.accepted) {
        EXPECT_FALSE(reply);
        EXPECT_TRUE(f->WaitClosed());
        ASSERT_TRUE(WaitFileConnections(open));
        EXPECT_EQ(reports(), reportsBefore + 1);
        continue;
      }
      ASSERT_TRUE(reply);
      EXPECT_TRUE(reply->p->Succeeded());
      EXPECT_EQ(reply->p->Size(), kPacketHeaderLen + kEndMarkerLen);
      EXPECT_EQ(reports(), reportsBefore + 1);
      EXPECT_TRUE(f->Quiet(ZpCommand::cmdOfflineFileList));
      f->Send(ZpCommand::cmdOfflineFileList);
      EXPECT_TRUE(f->WaitFor(ZpCommand::cmdOfflineFileList));
    }
    EXPECT_FALSE(log.Contains("dropped file command"));
  }
  static std::string OneDigitOff(std::string token) {
    token.back() = token.back() == '0' ? '1' : '0';
    return token;
  }
};

TEST_F(FileLoginTest, FileLoginNeedsTheTokenOfTheUsersMessagingLogin) {
  auto a = Online(alice);
  auto b = Online(bob);
  const std::string token = fileTokens[alice.userID];
  ASSERT_EQ(token.size(), 2 * zpserver::kFileTokenBytes);
  ASSERT_NE(token, fileTokens[bob.userID]);
  Check({
      {"her token", alice.userID, token, nullptr, true},
      {"her token from another address", alice.userID, token, "127.0.0.2", true},
      {"no token", alice.userID, "", nullptr, false},
      {"another user's token", alice.userID, fileTokens[bob.userID], nullptr, false},
      {"her token cut short", alice.userID, token.substr(0, token.size() - 1), nullptr, false},
      {"her token one digit off", alice.userID, OneDigitOff(token), nullptr, false},
      {"a user not online", carol.userID, token, nullptr, false},
      {"no user", "", token, nullptr, false},
  });

  // A token belongs to one login: once she logs in again, the old one is refused.
  auto again = Online(alice);
  ASSERT_NE(fileTokens[alice.userID], token);
  Check({{"the token of her earlier login", alice.userID, token, nullptr, false},
         {"the token of her new login", alice.userID, fileTokens[alice.userID], nullptr, true}});

  // A connection logged in as alice cannot be claimed for bob, even with bob's token.
  auto f = ConnectFile();
  ASSERT_TRUE(FileLogin(*f, alice.userID));
  EXPECT_FALSE(FileLogin(*f, bob.userID));
  EXPECT_TRUE(f->WaitClosed());
}

TEST_F(FileLoginTest, LegacyFileLoginTakesTheSameAddressWithoutAToken) {
  StartServer([](TzpServerConfig& c) { c.legacyFileLogin = true; });
  auto a = Online(alice);
  const std::string token = fileTokens[alice.userID];
  Check({
      {"no token, the address of her messaging login", alice.userID, "", nullptr, true},
      {"no token, another address", alice.userID, "", "127.0.0.2", false},
      {"a wrong token", alice.userID, OneDigitOff(token), nullptr, false},
      {"her token, another address", alice.userID, token, "127.0.0.2", true},
      {"no token, a user not online", bob.userID, "", nullptr, false},
  });
}

TEST_F(FileLoginTest, FileSessionEndsWithItsMessagingLogin) {
  StartServer([](TzpServerConfig& c) { c.loginEndGraceMs = 200; });
  std::unique_ptr<ZpRawClient> elsewhere;
  struct Case {
    const char* what;
    std::function<void(Party&)> end;
  } cases[] = {
      {"logout", [](Party& p) { p.msg->Close(); }},
      {"logged in elsewhere", [&](Party& p) { elsewhere = Online(p.user); }},
      {"a new login on the same connection",
       [&](Party& p) { ASSERT_TRUE(SendLogin(*p.msg, p.user)->p->Succeeded()); }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Party a = Join(alice);
    auto second = ConnectFile();
    ASSERT_TRUE(FileLogin(*second, alice.userID));
    const std::string token = fileTokens[alice.userID];
    k.end(a);
    EXPECT_TRUE(a.file->WaitClosed());
    EXPECT_TRUE(second->WaitClosed());
    ASSERT_TRUE(WaitFileConnections(0));
    Check({{"the ended login's token", alice.userID, token, nullptr, false}});
    elsewhere.reset();
  }
}

TEST_F(FileServerTest, SessionGlobalsTellTheRealFileAndDatagramPorts) {
  ASSERT_NE(host->FilePort(), TzpServerConfig::kDefaultFilePort);
  auto c = Connect();
  c->Send(ZpCommand::cmdSessionGlobals);
  PacketPtr globals = c->WaitFor(ZpCommand::cmdSessionGlobals);
  ASSERT_TRUE(globals);
  std::map<std::string, std::string> values;
  for (uint32_t n = globals->p->ReadUInt32(); n > 0; --n) {
    std::string key = globals->Text();
    values[key] = globals->Text();
  }
  EXPECT_EQ(values["FilePort"], std::to_string(host->FilePort()));
  EXPECT_EQ(values["UdpPort"], std::to_string(host->UdpPort()));
}

TEST_F(FileServerTest, DatagramRegistrationAnswersWithRegisteredPeers) {
  Datagrams aliceUdp, bobUdp;
  std::vector<std::tuple<std::string, std::string, uint16_t>> peers;
  auto a = Online(alice);
  auto b = Online(bob);
  // Carol is not online: no answer at all. The answer to alice's registration, sent after it
  // from the same socket, proves it was handled; nothing came before that answer.
  aliceUdp.Register(host->UdpPort(), carol.userID, {bob.userID});
  aliceUdp.Register(host->UdpPort(), alice.userID, {bob.userID, carol.userID});
  ASSERT_TRUE(aliceUdp.Answer(peers, kWaitMs));
  EXPECT_TRUE(peers.empty());  // nobody asked about has registered
  EXPECT_FALSE(aliceUdp.Answer(peers, 0));
  bobUdp.Register(host->UdpPort(), bob.userID, {alice.userID, carol.userID});
  ASSERT_TRUE(bobUdp.Answer(peers, kWaitMs));
  ASSERT_EQ(peers.size(), 1u);
  EXPECT_EQ(std::get<0>(peers[0]), alice.userID);
  EXPECT_EQ(std::get<1>(peers[0]), "127.0.0.1");
  EXPECT_EQ(std::get<2>(peers[0]), aliceUdp.Port());

  // A logged-out user is no longer told to others.
  a.reset();
  ASSERT_TRUE(b->WaitFor(ZpCommand::cmdUserStatus));
  bobUdp.Register(host->UdpPort(), bob.userID, {alice.userID});
  ASSERT_TRUE(bobUdp.Answer(peers, kWaitMs));
  EXPECT_TRUE(peers.empty());
}

}  // namespace
