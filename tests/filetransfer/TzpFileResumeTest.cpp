// A transfer whose connection drops completes after it is back, or ends with a notice.
#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "ZpFileTransferFixture.h"
#include "ZpRawFilePeer.h"

namespace {

using namespace std::chrono_literals;
// Offsets and sizes below are multiples of kChunk: a file of 2*kChunk+5 bytes has chunks 0 and 1
// full and chunk 2 of 5 bytes.
constexpr int64_t kChunk = TzpNetFile::kChunkSize;

// Writes a file-offer reply as the messaging peer delivers it: sender, receiver, id, then two 1
// bytes (accepted, by TCP). With missing empty that is the whole answer; otherwise a count and the
// chunk indexes follow, the form that asks for chunks again.
void Accepted(TzpNetPacket& p, const std::string& id, const std::vector<int32_t>& missing = {}) {
  p.WriteText("u-alice").WriteText("u-bob").WriteText(id).WriteByte(1).WriteByte(1);
  if (missing.empty()) return;
  p.WriteInt32(int32_t(missing.size()));
  for (int32_t i : missing) p.WriteInt32(i);
}

// The chunk indexes a 271 asks for again after its five usual fields.
std::vector<int32_t> AskedAgain(const RecordedEvent& e) {
  TzpEnhanceStream s;
  s.Write(e.payload.data(), e.payload.size());
  s.SetPosition(0);
  for (int i = 0; i < 3; ++i) s.ReadText();
  s.ReadByte();
  s.ReadByte();
  // The count after the two bytes sizes the result; std::max turns a negative count into an empty
  // list, and the indexes are then read in order.
  std::vector<int32_t> out(size_t(std::max(0, s.ReadInt32())));
  for (auto& i : out) i = s.ReadInt32();
  return out;
}

TEST_F(ZpFileTransferTest, AReceiveAsksForWhatItLacksOnceTheFileConnectionIsBack) {
  LogIn();
  const std::string bytes = RandomBytes(size_t(2 * kChunk) + 5, 31);
  Reply(ZpCommand::cmdFileOffer, [&](TzpNetPacket& p) {
    p.WriteText("u-alice").WriteText("u-bob").WriteText("f-1").WriteText("r.bin").WriteInt64(
        int64_t(bytes.size()));
  });
  ASSERT_TRUE(Run([&] { return sink.offers.size() == 1; }));
  files->Accept("f-1");
  ASSERT_TRUE(WaitPeer(ZpCommand::cmdFileOfferReply, 1));
  SendChunk(ZpCommand::cmdFileChunk, "u-alice", "f-1", 0, bytes.substr(0, size_t(kChunk)));
  SendChunk(ZpCommand::cmdFileChunk, "u-alice", "f-1", 2, bytes.substr(size_t(2 * kChunk)));
  // 66 shows the percent counts chunks, not bytes: two of three chunks give 66, while the bytes
  // received, kChunk+5 of 2*kChunk+5, are about half.
  ASSERT_TRUE(Run([&] { return files->FindItem("f-1")->percent == 66; }));

  // The file server goes away and comes back.
  TzpCommUnit* lost = filePeer.Unit();
  filePeer.rec.Clear();
  lost->AbortiveClose();
  // The reconnect logs in again; the receive then sends a second offer reply on the messaging
  // connection, sender and receiver swapped to bob then alice, asking only for chunk 1, the one
  // gap.
  AcceptFileLogin(1);
  ASSERT_TRUE(WaitPeer(ZpCommand::cmdFileOfferReply, 2));
  auto again = peer.Got(ZpCommand::cmdFileOfferReply)[1];
  EXPECT_EQ(Texts(again, 3), (std::vector<std::string>{"u-bob", "u-alice", "f-1"}));
  EXPECT_EQ(AskedAgain(again), std::vector<int32_t>{1});

  // Chunk 1 fills the gap, so the receive completes and the file on disk matches byte for byte.
  SendChunk(ZpCommand::cmdFileChunk, "u-alice", "f-1", 1, bytes.substr(size_t(kChunk), size_t(kChunk)));
  ASSERT_TRUE(Run([&] { return !sink.notices.empty(); }));
  EXPECT_EQ(sink.notices[0].kind, TzpFileNoticeKind::kSuccess);
  EXPECT_TRUE(ReadFile(RecvDir() + "r.bin") == bytes);
}

// An accept while the file login is still missing is answered at once with the five fields of
// the answer; the login that follows asks for nothing again (the offline download goes once).
TEST_F(ZpFileTransferTest, AnAcceptBeforeTheFileLoginIsAnsweredAtOnceAndOnlyOnce) {
  LogIn(0, false);
  const std::string bytes = RandomBytes(size_t(kChunk) + 9, 33);
  Reply(ZpCommand::cmdFileOffer, [&](TzpNetPacket& p) {
    p.WriteText("u-alice").WriteText("u-bob").WriteText("f-2").WriteText("e.bin").WriteInt64(
        int64_t(bytes.size()));
  });
  Reply(ZpCommand::cmdOfflineFileOffer, [&](TzpNetPacket& p) {
    p.WriteText("u-alice").WriteText("u-bob").WriteText("o-1").WriteText("o.bin").WriteInt64(4);
  });
  ASSERT_TRUE(Run([&] { return sink.offers.size() == 2; }));
  files->Accept("f-2");
  // o-1 is an offline offer: its accept sends no offer reply, and its download goes to the file
  // server once that is logged in.
  files->Accept("o-1");
  ASSERT_TRUE(WaitPeer(ZpCommand::cmdFileOfferReply, 1));
  auto answer = peer.Got(ZpCommand::cmdFileOfferReply)[0];
  TzpEnhanceStream rest;
  EXPECT_EQ(Texts(answer, 3, &rest), (std::vector<std::string>{"u-bob", "u-alice", "f-2"}));
  EXPECT_EQ(rest.ReadByte(), 1);  // accepted
  EXPECT_EQ(rest.ReadByte(), 1);  // by TCP
  EXPECT_EQ(rest.Remaining(), 0u);

  AcceptFileLogin(1);
  ASSERT_TRUE(FileProbe());
  ASSERT_TRUE(Probe());
  // Still one offer reply and one offline download after the file login: neither went out twice.
  EXPECT_EQ(peer.Got(ZpCommand::cmdFileOfferReply).size(), 1u);
  EXPECT_EQ(filePeer.Got(ZpCommand::cmdOfflineDownload).size(), 1u);

  // A later loss of the file connection asks for what is missing, as for any receive.
  TzpCommUnit* lost = filePeer.Unit();
  filePeer.rec.Clear();
  lost->AbortiveClose();
  AcceptFileLogin(1);
  ASSERT_TRUE(WaitPeer(ZpCommand::cmdFileOfferReply, 2));
  // Neither of e.bin's two chunks (kChunk+9 bytes) arrived, so both are asked for; the offline
  // download goes again on the new connection.
  EXPECT_EQ(AskedAgain(peer.Got(ZpCommand::cmdFileOfferReply)[1]), (std::vector<int32_t>{0, 1}));
  ASSERT_TRUE(WaitFile(ZpCommand::cmdOfflineDownload, 1));
}

TEST_F(ZpFileTransferTest, ARepeatedAnswerStartsAnOfferWhoseFirstAnswerWasLost) {
  LogIn();
  const std::string bytes = RandomBytes(size_t(kChunk) + 3, 35);
  WriteFile(Local("l.bin"), bytes);
  const std::string id = files->SendFile("u-bob", Local("l.bin"), "");
  // With no five-field answer before it, this reply listing 0 and 1 alone starts the send of both
  // chunks of the kChunk+3-byte file.
  Reply(ZpCommand::cmdFileOfferReply, [&](TzpNetPacket& p) { Accepted(p, id, {0, 1}); });
  ASSERT_TRUE(WaitFile(ZpCommand::cmdFileChunk, 2));
  ASSERT_TRUE(Run([&] { return !sink.notices.empty(); }));
  EXPECT_EQ(sink.notices[0].kind, TzpFileNoticeKind::kSuccess);
  EXPECT_TRUE(peer.Got(ZpCommand::cmdFileSendCancel).empty());
}

// The chunks of `raw`'s frames by index.
std::map<int32_t, std::string> ChunksOf(const RawFilePeer& raw, const std::string& id) {
  std::map<int32_t, std::string> out;
  for (auto& f : raw.frames) {
    if (f.command != Code(ZpCommand::cmdFileChunk)) continue;
    TzpEnhanceStream s;
    s.Write(f.payload.data(), f.payload.size());
    s.SetPosition(0);
    s.ReadText();
    // Each frame holds target, id, index and byte count, then the bytes; frames for other ids are
    // skipped.
    if (s.ReadText() != id) continue;
    const int32_t index = s.ReadInt32();
    const int32_t count = s.ReadInt32();
    // count bytes are taken from the current read position; a negative count gives an empty chunk,
    // and a repeated index keeps the latest frame's bytes.
    out[index] = f.payload.substr(s.Position(), size_t(std::max(0, count)));
  }
  return out;
}

TEST_F(ZpFileTransferTest, ASendGoesOnAfterTheFileConnectionIsBackAndSendsWhatTheReceiverLacks) {
  RawFilePeer raw;
  LogIn(raw.Port());
  // serve accepts a fresh connection, drops earlier frames and answers the file login with a bare
  // header, which logs the socket in.
  auto serve = [&] {
    ASSERT_TRUE(raw.Accept(kWaitMs));
    raw.frames.clear();
    ASSERT_TRUE(raw.ReadUntil([&] { return raw.Count(ZpCommand::cmdFileLogin) == 1; }, kWaitMs));
    raw.SendHeaderOnly(ZpCommand::cmdFileLogin);
  };
  serve();
  ASSERT_TRUE(Run([&] { return mgr->FileSocket().IsLoggedIn(); }));

  const int chunks = 8;
  const std::string bytes = RandomBytes(size_t(chunks * kChunk), 41);
  WriteFile(Local("s.bin"), bytes);
  const std::string id = files->SendFile("u-bob", Local("s.bin"), "");
  Reply(ZpCommand::cmdFileOfferReply, [&](TzpNetPacket& p) { Accepted(p, id); });
  // The server takes two chunks and dies; the rest sits in buffers, in flight or unsent.
  ASSERT_TRUE(raw.ReadUntil([&] { return raw.Count(ZpCommand::cmdFileChunk) == 2; }, kWaitMs,
                            [&] { loop.ProcessPending(); }));
  std::map<int32_t, std::string> got = ChunksOf(raw, id);
  raw.Reset();
  ASSERT_TRUE(Run([&] { return !mgr->FileSocket().IsConnected(); }));
  EXPECT_FALSE(got.count(chunks - 1));

  // Back again: without being asked, the sender sends what may not have arrived.
  serve();
  size_t seen = 0;
  ASSERT_TRUE(raw.ReadUntil(
      [&] {
        // Re-parse only when new frames came in; the send is whole once all 8 indexes are in got.
        if (raw.frames.size() == seen) return false;
        seen = raw.frames.size();
        for (auto& [i, b] : ChunksOf(raw, id)) got[i] = b;
        return got.size() == size_t(chunks);
      },
      kWaitMs, [&] { loop.ProcessPending(); }));
  for (int32_t i = 0; i < chunks; ++i)
    EXPECT_TRUE(got[i] == bytes.substr(size_t(i * kChunk), size_t(kChunk))) << i;
  ASSERT_TRUE(Run([&] { return !sink.notices.empty(); }));
  // The pause and pending work let any second notice show up before the count is checked.
  std::this_thread::sleep_for(200ms);
  loop.ProcessPending();
  ASSERT_EQ(sink.notices.size(), 1u);  // one result, however often chunks went out
  EXPECT_EQ(sink.notices[0].kind, TzpFileNoticeKind::kSuccess);

  // After the send finished, a chunk the receiver still lacks goes out again when it asks.
  raw.frames.clear();
  // An answer listing only index 5, after success, makes the sender send that one chunk again.
  Reply(ZpCommand::cmdFileOfferReply, [&](TzpNetPacket& p) { Accepted(p, id, {5}); });
  ASSERT_TRUE(raw.ReadUntil([&] { return raw.Count(ZpCommand::cmdFileChunk) == 1; }, kWaitMs,
                            [&] { loop.ProcessPending(); }));
  auto again = ChunksOf(raw, id);
  ASSERT_EQ(again.size(), 1u);
  EXPECT_TRUE(again[5] == bytes.substr(size_t(5 * kChunk), size_t(kChunk)));

  // A transfer we know nothing of is ended on the receiver's side.
  Reply(ZpCommand::cmdFileOfferReply, [&](TzpNetPacket& p) { Accepted(p, "f-unknown", {0}); });
  // The cancel goes on the messaging connection with the reply's first two fields swapped.
  ASSERT_TRUE(WaitPeer(ZpCommand::cmdFileSendCancel, 1));
  EXPECT_EQ(Texts(peer.Got(ZpCommand::cmdFileSendCancel)[0], 3),
            (std::vector<std::string>{"u-bob", "u-alice", "f-unknown"}));
}

// 30 000 ms of quiet triggers an ask, and two asks are allowed before the receive fails.
class ZpFileIdleTest : public ZpFileTransferTest {
  void Configure() override {
    fileOptions.receiveIdleMs = 30000;
    fileOptions.maxIdleResumes = 2;
  }
};

TEST_F(ZpFileIdleTest, AQuietReceiveAsksAgainAndThenFails) {
  LogIn();
  Reply(ZpCommand::cmdFileOffer, [&](TzpNetPacket& p) {
    // kChunk+1 bytes make two chunks; chunk 1 (one byte) alone gives 50 percent.
    p.WriteText("u-alice").WriteText("u-bob").WriteText("f-1").WriteText("q.bin").WriteInt64(kChunk + 1);
  });
  ASSERT_TRUE(Run([&] { return sink.offers.size() == 1; }));
  files->Accept("f-1");
  ASSERT_TRUE(WaitPeer(ZpCommand::cmdFileOfferReply, 1));
  SendChunk(ZpCommand::cmdFileChunk, "u-alice", "f-1", 1, "z");
  ASSERT_TRUE(Run([&] { return files->FindItem("f-1")->percent == 50; }));

  // 29 999 ms is one below receiveIdleMs, so the check asks for nothing.
  now += 29999;
  mgr->FileSocket().CheckIdleReceives();
  loop.ProcessPending();
  ASSERT_TRUE(Probe());
  EXPECT_EQ(peer.Got(ZpCommand::cmdFileOfferReply).size(), 1u);  // not quiet long enough
  // Each further 30 000 ms of quiet makes one ask for chunk 0, the only missing one: offer replies
  // 2 and 3.
  for (size_t asked = 2; asked <= 3; ++asked) {
    now += 30000;
    mgr->FileSocket().CheckIdleReceives();
    ASSERT_TRUE(WaitPeer(ZpCommand::cmdFileOfferReply, asked));
    EXPECT_EQ(AskedAgain(peer.Got(ZpCommand::cmdFileOfferReply)[asked - 1]), std::vector<int32_t>{0});
  }
  // A third quiet period goes past maxIdleResumes of 2: the receive fails with the stalled text,
  // its file is deleted and its item removed.
  now += 30000;
  mgr->FileSocket().CheckIdleReceives();
  ASSERT_TRUE(Run([&] { return !sink.notices.empty(); }));
  EXPECT_EQ(sink.notices[0].kind, TzpFileNoticeKind::kFailure);
  EXPECT_EQ(sink.notices[0].text, std::string("接收文件[q.bin]失败:") + TzpFileSocket::kReceiveStalled);
  EXPECT_FALSE(Exists(RecvDir() + "q.bin"));  // no half file left looking whole
  EXPECT_EQ(files->FindItem("f-1"), nullptr);
}

}  // namespace
