// The file login (251): only for a user online on the messaging port from the same address;
// nothing else served before it. The ports the messaging port tells (151). The datagram
// registration of the peer-to-peer path.
#include "ZpFileServerTestSupport.h"

namespace {

using namespace zptest;

TEST_F(FileServerTest, FileLoginOnlyForUserOnlineFromTheSameAddress) {
  // Nobody online: refused with a text, and nothing but the login is served.
  auto f = ConnectFile();
  PacketPtr refused = FileLogin(*f, alice.userID);
  ASSERT_TRUE(refused);
  EXPECT_FALSE(refused->p->Succeeded());
  EXPECT_EQ(refused->p->ErrorText(), TzpFileReplies::kLoginRefusedText);
  f->Send(ZpCommand::cmdOfflineFileList);
  EXPECT_TRUE(f->Quiet(ZpCommand::cmdOfflineFileList));

  // Online on the messaging port, but that session comes from another address.
  auto elsewhere = std::make_unique<ZpRawClient>(host->Port(), &packets, "127.0.0.2");
  ASSERT_TRUE(elsewhere->Connected());
  PacketPtr login = SendLogin(*elsewhere, alice);
  ASSERT_TRUE(login && login->p->Succeeded());
  refused = FileLogin(*f, alice.userID);
  ASSERT_TRUE(refused);
  EXPECT_FALSE(refused->p->Succeeded());
  // … while a file connection from that address is taken.
  auto fromThere = ConnectFile("127.0.0.2");
  PacketPtr accepted = FileLogin(*fromThere, alice.userID);
  ASSERT_TRUE(accepted);
  EXPECT_TRUE(accepted->p->Succeeded());
  EXPECT_EQ(accepted->p->Size(), kPacketHeaderLen + kEndMarkerLen);  // header only

  // Logged in here too (the other session is evicted): asked again, the login is taken.
  auto a = Online(alice);
  accepted = FileLogin(*f, alice.userID);
  ASSERT_TRUE(accepted);
  EXPECT_TRUE(accepted->p->Succeeded());
  f->Send(ZpCommand::cmdOfflineFileList);
  EXPECT_TRUE(f->WaitFor(ZpCommand::cmdOfflineFileList));
  // The connection from the other address, asking again, is refused and served no more.
  refused = FileLogin(*fromThere, alice.userID);
  ASSERT_TRUE(refused);
  EXPECT_FALSE(refused->p->Succeeded());
  fromThere->Send(ZpCommand::cmdOfflineFileList);
  EXPECT_TRUE(fromThere->Quiet(ZpCommand::cmdOfflineFileList));
  // Another user online from here cannot be claimed by a connection logged in as alice.
  auto b = Online(bob);
  FileLogin(*f, bob.userID);
  EXPECT_TRUE(f->WaitClosed());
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
