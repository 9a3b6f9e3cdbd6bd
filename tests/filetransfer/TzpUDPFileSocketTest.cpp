/*
 * Checks the datagram side of file transfer. The manager answers file events through the session's
 * UI ports only while it exists. The UDP socket stays closed and refuses registration and direct
 * sends even after the server announces a UDP port, so an accepted direct offer goes over the file
 * connection. TzpUDPServer::Write on a closed server returns false or throws, depending on its
 * flag.
 */
#include "filetransfer/TzpUDPFileSocket.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "ZpFileTransferFixture.h"
#include "filetransfer/TzpUDPServer.h"
#include "foundation/TzpException.h"

namespace {

TEST_F(ZpFileTransferTest, TheTransferManagerIsTheFileHandlerForItsLifetime) {
  // A file result reaches the manager through the session's ports while it lives.
  EXPECT_TRUE(mgr->Ui().FileEvent(kMsgTcpProgress, "f-none", ""));
  files.reset();
  // Once the manager is destroyed, both ports answer false.
  EXPECT_FALSE(mgr->Ui().FileEvent(kMsgTcpProgress, "f-none", ""));
  EXPECT_FALSE(mgr->Ui().FilePacket(nullptr, nullptr));
  loop.ProcessPending();  // what was posted before is dropped with the manager's window
}

TEST_F(ZpFileTransferTest, TheDatagramPathStaysClosedAndSendsNothing) {
  // Something listens where the registration would go.
  int udp = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(udp, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  // Port 0 was bound, so getsockname returns the port the system chose.
  socklen_t len = sizeof a;
  ::getsockname(udp, reinterpret_cast<sockaddr*>(&a), &len);
  LogIn();
  // One global, UdpPort, set to the listening socket's port.
  Reply(ZpCommand::cmdSessionGlobals, [&](TzpNetPacket& p) {
    p.WriteUInt32(1).WriteText("UdpPort").WriteText(std::to_string(ntohs(a.sin_port)));
  });
  ASSERT_TRUE(Run([&] { return mgr->Globals().GetUdpPort() == ntohs(a.sin_port); }));

  EXPECT_FALSE(mgr->UdpSocket().IsOpen());
  EXPECT_FALSE(mgr->UdpSocket().Register(false));
  EXPECT_FALSE(mgr->UdpSocket().Register(true));
  TzpChatFile chatFile;
  chatFile.fileID = "f-1";
  chatFile.peerID = "u-bob";
  EXPECT_FALSE(mgr->UdpSocket().IsPeerReachable("u-bob"));
  EXPECT_FALSE(mgr->UdpSocket().TryStartSend(chatFile));
  pollfd p{udp, POLLIN, 0};
  // Nothing arrives within 300 ms.
  EXPECT_EQ(::poll(&p, 1, 300), 0);  // no datagram
  ::close(udp);

  // So a direct offer accepted by its receiver goes over the file connection.
  WriteFile(Local("d.bin"), "direct");
  const std::string id = files->SendFile("u-bob", Local("d.bin"), "");
  // The receiver accepts with a transport byte of 0, unlike the 1 that Accept sends, and chunks
  // still come over the file connection.
  Reply(ZpCommand::cmdFileOfferReply, [&](TzpNetPacket& p) {
    p.WriteText("u-alice").WriteText("u-bob").WriteText(id).WriteByte(1).WriteByte(0);
  });
  ASSERT_TRUE(WaitFile(ZpCommand::cmdFileChunk, 1));
}

TEST(TzpUDPServerTest, WritingToTheClosedEndpoint) {
  TzpLockMgr locks;
  TzpNetPacketAllocator packets(&locks);
  TzpUDPServer server(&locks, nullptr, &packets);
  TzpNetPacket* p = packets.Get();
  p->SetCommand(Code(ZpCommand::cmdUdpRegister));
  p->BeginWrite(1);
  // With false, a closed server refuses quietly; with true, it throws instead.
  EXPECT_FALSE(server.Write(p, "127.0.0.1", false, 8688));
  try {
    server.Write(p, "127.0.0.1", true, 8688);
    ADD_FAILURE() << "no exception";
  } catch (const TzpException& e) {
    EXPECT_EQ(e.Location(), "TzpUDPServer::Write()");
    EXPECT_EQ(e.Message(), "TzpUDPServer is closed");
  }
  EXPECT_EQ(p->RefCount(), 1);  // nothing was kept
  p->Release();
  server.StopSocket();
  EXPECT_FALSE(server.IsOpen());
}

}  // namespace
