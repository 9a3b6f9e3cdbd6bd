#include "filetransfer/TzpFileSocket.h"

#include <gtest/gtest.h>

#include <thread>

#include "ZpFileTransferFixture.h"
#include "ZpRawFilePeer.h"
#include "session/TzpClientThreadPool.h"

namespace {

using namespace std::chrono_literals;
constexpr int64_t kChunk = TzpNetFile::kChunkSize;

TEST_F(ZpFileTransferTest, FileLoginCarriesTheUserIDAndNothingGoesBeforeItIsAnswered) {
  LogIn(0, false);
  ASSERT_TRUE(WaitFile(ZpCommand::cmdFileLogin, 1));
  // The login reply carried no token: the user id alone, byte for byte.
  EXPECT_EQ(filePeer.Got(ZpCommand::cmdFileLogin)[0].payload, Text("u-alice"));
  ASSERT_TRUE(Run([&] { return mgr->FileSocket().IsConnected(); }));
  EXPECT_FALSE(mgr->FileSocket().IsLoggedIn());

  // Offline data asked for now waits until the file server answered the login.
  ASSERT_TRUE(mgr->RequestOfflineData());
  ASSERT_TRUE(WaitPeer(ZpCommand::cmdOfflineMessages, 1));
  EXPECT_TRUE(filePeer.Got(ZpCommand::cmdOfflineFileList).empty());
  EXPECT_EQ(mgr->FileSocket().QueuedCount(), 1u);

  // Any answer logs the connection in, one with success byte 0 too (a server refuses a login by
  // closing the connection): what waited goes out, and the login is not sent again.
  FileReply(ZpCommand::cmdFileLogin, nullptr, 0, "未登录");
  ASSERT_TRUE(WaitFile(ZpCommand::cmdOfflineFileList, 1));
  EXPECT_EQ(filePeer.Got(ZpCommand::cmdOfflineFileList)[0].payload, "");
  EXPECT_TRUE(mgr->FileSocket().IsLoggedIn());
  ASSERT_TRUE(FileProbe());
  EXPECT_EQ(filePeer.Got(ZpCommand::cmdFileLogin).size(), 1u);
}

TEST_F(ZpFileTransferTest, EveryFileLoginBringsTheTokenOfTheNewestLoginReply) {
  const std::string first = "00112233445566778899aabbccddeeff", second = "ffeeddccbbaa99887766554433221100";
  loginToken = first;
  LogIn();
  EXPECT_EQ(filePeer.Got(ZpCommand::cmdFileLogin)[0].payload, Text("u-alice") + Text(first));

  // The messaging connection is lost; the relogin's reply brings a new token …
  peer.Unit()->AbortiveClose();
  ASSERT_TRUE(WaitPeer(ZpCommand::cmdRelogin, 1));
  ReplyLoginOk(second, ZpCommand::cmdRelogin);
  ASSERT_TRUE(Echo());
  // … which the next file login brings.
  filePeer.Unit()->AbortiveClose();
  AcceptFileLogin(2);
  EXPECT_EQ(filePeer.Got(ZpCommand::cmdFileLogin)[1].payload, Text("u-alice") + Text(second));

  // A failed relogin, or one whose reply has no token, changes nothing.
  peer.Unit()->AbortiveClose();
  ASSERT_TRUE(WaitPeer(ZpCommand::cmdRelogin, 2));
  Reply(ZpCommand::cmdRelogin, nullptr, 0, "帐号或密码错误");
  peer.Unit()->AbortiveClose();
  ASSERT_TRUE(WaitPeer(ZpCommand::cmdRelogin, 3));
  ReplyLoginOk("", ZpCommand::cmdRelogin);
  ASSERT_TRUE(Echo());
  filePeer.Unit()->AbortiveClose();
  AcceptFileLogin(3);
  EXPECT_EQ(filePeer.Got(ZpCommand::cmdFileLogin)[2].payload, Text("u-alice") + Text(second));
}

TEST_F(ZpFileTransferTest, AConnectionClosedBeforeItsLoginWasAnsweredIsMadeAgainAfterAPause) {
  LogIn(0, false);
  ASSERT_TRUE(WaitFile(ZpCommand::cmdFileLogin, 1));
  // The server refuses the login: it closes the connection without an answer.
  filePeer.Unit()->AbortiveClose();
  ASSERT_TRUE(Run([&] { return mgr->FileSocket().ReconnectPending(); }));
  EXPECT_FALSE(mgr->FileSocket().IsConnected());
  EXPECT_EQ(filePeer.Got(ZpCommand::cmdFileLogin).size(), 1u);
  // The socket's clock stands still until the pause is over.
  now += TzpFileSocket::kRefusedReconnectMs;
  AcceptFileLogin(2);
  EXPECT_FALSE(mgr->FileSocket().ReconnectPending());
}

TEST_F(ZpFileTransferTest, DirectSendsStreamAfterTheAnswerOneFileAfterTheOther) {
  LogIn();
  const std::string a = RandomBytes(size_t(kChunk) + 1, 11);
  const std::string b = "short";
  WriteFile(Local("a.bin"), a);
  WriteFile(Local("b.bin"), b);
  const std::string idA = files->SendFile("u-bob", Local("a.bin"), "");
  const std::string idB = files->SendFile("u-bob", Local("b.bin"), "");
  ASSERT_TRUE(WaitPeer(ZpCommand::cmdFileOffer, 2));
  TzpEnhanceStream rest;
  EXPECT_EQ(Texts(peer.Got(ZpCommand::cmdFileOffer)[0], 4, &rest),
            (std::vector<std::string>{"u-bob", "u-alice", idA, "a.bin"}));
  EXPECT_EQ(rest.ReadInt64(), kChunk + 1);
  ASSERT_EQ(sink.added.size(), 2u);
  EXPECT_EQ(sink.added[0].kind, TzpFileItemKind::kOutgoing);
  EXPECT_EQ(sink.added[0].owner, "u-bob");
  EXPECT_EQ(sink.added[0].sizeText, "4M");
  EXPECT_EQ(files->CurrentOwner(), "u-bob");

  ASSERT_TRUE(FileProbe());
  EXPECT_TRUE(filePeer.Got(ZpCommand::cmdFileChunk).empty());  // nothing before the answer
  // The answer for a.bin without its by-TCP byte, as older peers send it: TCP.
  Reply(ZpCommand::cmdFileOfferReply,
        [&](TzpNetPacket& p) { p.WriteText("u-alice").WriteText("u-bob").WriteText(idA).WriteByte(1); });
  Reply(ZpCommand::cmdFileOfferReply, [&](TzpNetPacket& p) {
    p.WriteText("u-alice").WriteText("u-bob").WriteText(idB).WriteByte(1).WriteByte(1);
  });
  ASSERT_TRUE(WaitFile(ZpCommand::cmdFileChunk, 3));
  auto chunks = Chunks();
  ASSERT_EQ(chunks.size(), 3u);
  EXPECT_EQ(chunks[0].fileID, idA);
  EXPECT_EQ(chunks[0].target, "u-bob");
  EXPECT_EQ(chunks[0].index, 0);
  EXPECT_EQ(chunks[1].fileID, idA);
  EXPECT_EQ(chunks[1].index, 1);
  EXPECT_EQ(chunks[1].count, 1);
  EXPECT_EQ(chunks[2].fileID, idB);
  EXPECT_TRUE(chunks[0].bytes + chunks[1].bytes == a);
  EXPECT_EQ(chunks[2].bytes, b);

  ASSERT_TRUE(Run([&] { return sink.notices.size() == 2; }));
  for (auto& n : sink.notices) {
    EXPECT_EQ(n.kind, TzpFileNoticeKind::kSuccess);
    EXPECT_TRUE(n.sending);
    EXPECT_EQ(n.key, "u-bob");
  }
  auto a1 = std::find_if(sink.notices.begin(), sink.notices.end(), [&](auto& n) { return n.fileID == idA; });
  ASSERT_NE(a1, sink.notices.end());
  EXPECT_EQ(a1->text, "成功发送文件[a.bin]");
  EXPECT_EQ(a1->filePath, Local("a.bin"));
  EXPECT_TRUE(files->Items().empty());
  EXPECT_EQ(files->FindChatFile(idA), nullptr);
  EXPECT_EQ(sink.answers.size(), 2u);
}

class ZpFileWindowTest : public ZpFileTransferTest {
  void Configure() override { fileOptions.maxChunksInFlight = 2; }
};

TEST_F(ZpFileWindowTest, AStalledServerHoldsOnlyABoundedNumberOfChunks) {
  RawFilePeer raw;
  LogIn(raw.Port());
  ASSERT_TRUE(raw.Accept(kWaitMs));
  ASSERT_TRUE(raw.ReadUntil([&] { return raw.Count(ZpCommand::cmdFileLogin) == 1; }, kWaitMs));
  raw.SendHeaderOnly(ZpCommand::cmdFileLogin);
  ASSERT_TRUE(Run([&] { return mgr->FileSocket().IsLoggedIn(); }));

  const int chunks = 24;
  MakeSparse(Local("z.bin"), chunks * kChunk);
  const std::string id = files->SendFile("u-bob", Local("z.bin"), "");
  Reply(ZpCommand::cmdFileOfferReply, [&](TzpNetPacket& p) {
    p.WriteText("u-alice").WriteText("u-bob").WriteText(id).WriteByte(1).WriteByte(1);
  });
  // The server reads nothing: the window fills and stays full, no more.
  ASSERT_TRUE(Run([&] { return mgr->FileSocket().ChunksInFlight() == 2; }));
  for (int i = 0; i < 25; ++i) {
    loop.ProcessPending();
    EXPECT_LE(mgr->FileSocket().ChunksInFlight(), 2u);
    // Two chunks, the connections' reads and a heartbeat: far below one packet per chunk.
    EXPECT_LE(mgr->Packets().InUseCount(), 12u);
    std::this_thread::sleep_for(20ms);
  }
  EXPECT_TRUE(sink.notices.empty());
  ASSERT_NE(files->FindItem(id), nullptr);
  EXPECT_LT(files->FindItem(id)->percent, 100);

  // Reading again: every chunk arrives, in order.
  ASSERT_TRUE(raw.ReadUntil([&] { return raw.Count(ZpCommand::cmdFileChunk) == size_t(chunks); }, kWaitMs,
                            [&] {
                              loop.ProcessPending();
                              EXPECT_LE(mgr->FileSocket().ChunksInFlight(), 2u);
                            }));
  int expect = 0;
  for (auto& f : raw.frames) {
    if (f.command != Code(ZpCommand::cmdFileChunk)) continue;
    TzpEnhanceStream s;
    s.Write(f.payload.data(), f.payload.size());
    s.SetPosition(0);
    s.ReadText();
    EXPECT_EQ(s.ReadText(), id);
    EXPECT_EQ(s.ReadInt32(), expect++);
    EXPECT_EQ(s.ReadInt32(), kChunk);
  }
  ASSERT_TRUE(Run([&] { return !sink.notices.empty(); }));
  EXPECT_EQ(sink.notices[0].kind, TzpFileNoticeKind::kSuccess);
}

TEST_F(ZpFileTransferTest, AChunkOnlyTheFileServerMaySendIsIgnoredOnTheMessagingConnection) {
  LogIn();
  Reply(ZpCommand::cmdFileOffer, [](TzpNetPacket& p) {
    p.WriteText("u-alice").WriteText("u-bob").WriteText("f-9").WriteText("m.txt").WriteInt64(3);
  });
  ASSERT_TRUE(Run([&] { return sink.offers.size() == 1; }));
  files->Accept("f-9");
  ASSERT_TRUE(WaitPeer(ZpCommand::cmdFileOfferReply, 1));
  Reply(ZpCommand::cmdFileChunk, [](TzpNetPacket& p) {
    p.WriteText("u-alice").WriteText("f-9").WriteInt32(0).WriteInt32(3).WriteBytes("xyz", 3);
  });
  ASSERT_TRUE(Echo());
  EXPECT_TRUE(sink.notices.empty());
  SendChunk(ZpCommand::cmdFileChunk, "u-alice", "f-9", 0, "abc");
  ASSERT_TRUE(Run([&] { return !sink.notices.empty(); }));
  EXPECT_EQ(ReadFile(RecvDir() + "m.txt"), "abc");
}

TEST_F(ZpFileTransferTest, AFrameBeyondItsConnectionsLimitClosesThatConnection) {
  LogIn();
  // Each peer sends one frame a little larger than its connection takes: the client closes that
  // connection and, being online, connects again (a second file login, a relogin).
  struct Case {
    ZpScriptedPeer* from;
    size_t limit;
    ZpCommand command, again;
  };
  for (const Case& c :
       {Case{&filePeer, TzpClientBL::kMaxFileFrameBytes, ZpCommand::cmdFileChunk, ZpCommand::cmdFileLogin},
        Case{&peer, TzpClientBL::kMaxMessagingFrameBytes, ZpCommand::cmdChatMessage,
             ZpCommand::cmdRelogin}}) {
    const size_t before = c.from->Got(c.again).size();
    const std::string junk(c.limit + 1, 'x');
    c.from->Reply(c.command, [&](TzpNetPacket& p) { p.WriteBytes(junk.data(), junk.size()); });
    ASSERT_TRUE(WaitFor(*c.from, c.again, before + 1)) << CommandName(Code(c.command));
  }
  EXPECT_TRUE(sink.notices.empty());
}

}  // namespace
