// One-to-one transfers: the offer and its answer relayed whole on the messaging port, chunks
// relayed from file connection to file connection once the receiver accepted, forged senders and
// chunks out of range dropped, a receiver that does not read holding back its sender.
#include <fcntl.h>

#include <atomic>
#include <thread>

#include "ZpFileServerTestSupport.h"

namespace {

using namespace zptest;

constexpr char kFileID[] = "0f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0";

std::string AnswerBody(const std::string& offerSender, const std::string& replier, const std::string& fileID,
                       bool accepted, const std::vector<int32_t>& missing = {}) {
  return Body([&](TzpNetPacket& p) {
    p.WriteText(offerSender).WriteText(replier).WriteText(fileID).WriteByte(accepted ? 1 : 0).WriteByte(1);
    if (!missing.empty()) {
      p.WriteInt32(int32_t(missing.size()));
      for (int32_t i : missing) p.WriteInt32(i);
    }
  });
}

std::string CancelBody(const std::string& other, const std::string& me, const std::string& fileID) {
  return Body([&](TzpNetPacket& p) { p.WriteText(other).WriteText(me).WriteText(fileID); });
}

class RelayTest : public FileServerTest {
 protected:
  // Alice offers the file to bob, who accepts.
  void OfferAccepted(Party& a, Party& b, const std::string& fileID, int64_t size) {
    const std::string offer = OfferBody(bob.userID, alice.userID, fileID, "报告.pdf", size);
    a.msg->SendBody(ZpCommand::cmdFileOffer, offer);
    PacketPtr got = b.msg->WaitFor(ZpCommand::cmdFileOffer);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->Body(), offer);
    b.msg->SendBody(ZpCommand::cmdFileOfferReply, AnswerBody(alice.userID, bob.userID, fileID, true));
    ASSERT_TRUE(a.msg->WaitFor(ZpCommand::cmdFileOfferReply));
  }
};

TEST_F(RelayTest, OfferAnswerAndChunksRelayed) {
  Party a = Join(alice), b = Join(bob);
  const std::string data = RandomBytes(size_t(kChunk) + 1000, 1);
  const std::string offer = OfferBody(bob.userID, alice.userID, kFileID, "报告.pdf", int64_t(data.size()));
  a.msg->SendBody(ZpCommand::cmdFileOffer, offer);
  PacketPtr got = b.msg->WaitFor(ZpCommand::cmdFileOffer);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->Body(), offer);

  // Before the answer no chunk passes.
  a.file->SendBody(ZpCommand::cmdFileChunk, ChunkBody(bob.userID, kFileID, 0, ChunkOf(data, 0)));
  SyncFile(*a.file);
  EXPECT_TRUE(b.file->Quiet(ZpCommand::cmdFileChunk));

  // The answer goes on whole, with the chunks the receiver still lacks appended.
  const std::string answer = AnswerBody(alice.userID, bob.userID, kFileID, true, {1, 0});
  b.msg->SendBody(ZpCommand::cmdFileOfferReply, answer);
  got = a.msg->WaitFor(ZpCommand::cmdFileOfferReply);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->Body(), answer);

  for (int32_t i : {1, 0}) {
    const std::string chunk = ChunkBody(bob.userID, kFileID, i, ChunkOf(data, i));
    a.file->SendBody(ZpCommand::cmdFileChunk, chunk);
    got = b.file->WaitFor(ZpCommand::cmdFileChunk);
    ASSERT_TRUE(got);
    EXPECT_EQ(got->Body(), chunk);
  }

  // A cancellation by the sender ends the offer: later chunks go nowhere.
  const std::string cancel = CancelBody(bob.userID, alice.userID, kFileID);
  a.msg->SendBody(ZpCommand::cmdFileSendCancel, cancel);
  got = b.msg->WaitFor(ZpCommand::cmdFileSendCancel);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->Body(), cancel);
  a.file->SendBody(ZpCommand::cmdFileChunk, ChunkBody(bob.userID, kFileID, 1, ChunkOf(data, 1)));
  SyncFile(*a.file);
  EXPECT_TRUE(b.file->Quiet(ZpCommand::cmdFileChunk));
}

TEST_F(RelayTest, ForgedSendersAndForeignChunksDropped) {
  Party a = Join(alice), b = Join(bob), c = Join(carol);
  const std::string data = RandomBytes(3000, 2);
  // Carol cannot offer in alice's name, nor answer an offer that was not made to her.
  c.msg->SendBody(ZpCommand::cmdFileOffer, OfferBody(bob.userID, alice.userID, kFileID, "x.txt", 3000));
  Sync(*c.msg);
  EXPECT_TRUE(b.msg->Quiet(ZpCommand::cmdFileOffer));
  ASSERT_NO_FATAL_FAILURE(OfferAccepted(a, b, kFileID, 3000));
  c.msg->SendBody(ZpCommand::cmdFileOfferReply, AnswerBody(alice.userID, carol.userID, kFileID, true));
  Sync(*c.msg);
  EXPECT_TRUE(a.msg->Quiet(ZpCommand::cmdFileOfferReply));
  // Nor can she offer a new file under the id of alice's offer.
  c.msg->SendBody(ZpCommand::cmdFileOffer, OfferBody(bob.userID, carol.userID, kFileID, "x.txt", 3000));
  Sync(*c.msg);
  EXPECT_TRUE(b.msg->Quiet(ZpCommand::cmdFileOffer));

  struct Case {
    const char* what;
    Party* from;
    std::string body;
  } dropped[] = {
      {"chunk from a third user", &c, ChunkBody(bob.userID, kFileID, 0, data)},
      {"chunk to another receiver", &a, ChunkBody(carol.userID, kFileID, 0, data)},
      {"index past the file", &a, ChunkBody(bob.userID, kFileID, 1, data)},
      {"negative index", &a, ChunkBody(bob.userID, kFileID, -1, data)},
      {"short chunk", &a, ChunkBody(bob.userID, kFileID, 0, data.substr(1))},
      {"count beyond its bytes", &a, ChunkBody(bob.userID, kFileID, 0, data.substr(1), 3000)},
  };
  for (const Case& k : dropped) {
    k.from->file->SendBody(ZpCommand::cmdFileChunk, k.body);
    SyncFile(*k.from->file);
    EXPECT_TRUE(b.file->Quiet(ZpCommand::cmdFileChunk)) << k.what;
    EXPECT_TRUE(c.file->Quiet(ZpCommand::cmdFileChunk)) << k.what;
  }
  const std::string good = ChunkBody(bob.userID, kFileID, 0, data);
  a.file->SendBody(ZpCommand::cmdFileChunk, good);
  PacketPtr got = b.file->WaitFor(ZpCommand::cmdFileChunk);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->Body(), good);

  // The receiver cancels: it is told to the sender, and the offer is over.
  b.msg->SendBody(ZpCommand::cmdFileRecvCancel, CancelBody(alice.userID, bob.userID, kFileID));
  ASSERT_TRUE(a.msg->WaitFor(ZpCommand::cmdFileRecvCancel));
  a.file->SendBody(ZpCommand::cmdFileChunk, good);
  SyncFile(*a.file);
  EXPECT_TRUE(b.file->Quiet(ZpCommand::cmdFileChunk));
}

TEST_F(RelayTest, CancellationsOfOffersNotKnownAreDropped) {
  LogCapture log;
  Party a = Join(alice), b = Join(bob);
  constexpr char kUnknownID[] = "9a8b7c6d-0000-4000-8000-00000000dead";
  struct Case {
    ZpCommand command;
    Party* from;
    std::string body;
  } cases[] = {
      {ZpCommand::cmdFileSendCancel, &a, CancelBody(bob.userID, alice.userID, kUnknownID)},
      {ZpCommand::cmdFileToOffline, &a, CancelBody(bob.userID, alice.userID, kUnknownID)},
      {ZpCommand::cmdFileRecvCancel, &b, CancelBody(alice.userID, bob.userID, kUnknownID)},
  };
  for (const Case& k : cases) {
    k.from->msg->SendBody(k.command, k.body);
    Sync(*k.from->msg);
    Party& other = k.from == &a ? b : a;
    EXPECT_TRUE(other.msg->Quiet(k.command)) << k.command;
    EXPECT_TRUE(log.Contains("dropped command " + std::to_string(Code(k.command)) + " from " +
                             k.from->user.login + "@127.0.0.1: cancels no offer " + kUnknownID))
        << k.command;
  }
  // A known offer is still cancelled by its party.
  ASSERT_NO_FATAL_FAILURE(OfferAccepted(a, b, kFileID, 3000));
  const std::string cancel = CancelBody(bob.userID, alice.userID, kFileID);
  a.msg->SendBody(ZpCommand::cmdFileSendCancel, cancel);
  PacketPtr got = b.msg->WaitFor(ZpCommand::cmdFileSendCancel);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->Body(), cancel);
}

TEST_F(RelayTest, ReceiverThatDoesNotReadHoldsBackItsSender) {
  Party a = Join(alice), b = Join(bob);
  constexpr int kChunks = 48;  // 192 MiB: far more than the server may hold for one receiver
  const std::string chunk = RandomBytes(size_t(kChunk), 3);
  ASSERT_NO_FATAL_FAILURE(OfferAccepted(a, b, kFileID, kChunks * kChunk));
  int small = 64 * 1024;
  setsockopt(b.file->Fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  setsockopt(a.file->Fd(), SOL_SOCKET, SO_SNDBUF, &small, sizeof small);

  // Bob reads nothing: alice's sends stop being taken long before the whole file went.
  const int flags = fcntl(a.file->Fd(), F_GETFL);
  fcntl(a.file->Fd(), F_SETFL, flags | O_NONBLOCK);
  TzpNetPacket frame(nullptr, kDefaultChunkSize);
  std::string wire;
  for (int i = 0; i < kChunks; ++i) {
    const std::string body = ChunkBody(bob.userID, kFileID, i, chunk);
    frame.SetCommand(Code(ZpCommand::cmdFileChunk));
    frame.BeginWrite(1).WriteBytes(body.data(), body.size());
    frame.Finish();
    wire.append(reinterpret_cast<const char*>(frame.Memory()), frame.Size());
  }
  size_t sent = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
  // Blocked once nothing more is taken for a while.
  auto lastProgress = std::chrono::steady_clock::now();
  while (sent < wire.size() && std::chrono::steady_clock::now() < deadline) {
    const ssize_t n = send(a.file->Fd(), wire.data() + sent, wire.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += size_t(n);
      lastProgress = std::chrono::steady_clock::now();
    } else if (std::chrono::steady_clock::now() - lastProgress > std::chrono::milliseconds(1500)) {
      break;
    } else {
      usleep(10000);
    }
  }
  EXPECT_LT(sent, wire.size() / 2) << "the server kept reading for a receiver that did not";

  // Bob reads: everything arrives, in order, and alice's remaining sends go through.
  fcntl(a.file->Fd(), F_SETFL, flags);
  std::thread rest([&] { a.file->SendRaw(wire.substr(sent)); });
  int arrived = 0;
  for (; arrived < kChunks; ++arrived) {
    PacketPtr got = b.file->WaitFor(ZpCommand::cmdFileChunk);
    if (!got) break;
    ReceivedChunk c = ReadChunk(*got);
    EXPECT_EQ(c.index, arrived);
    EXPECT_TRUE(c.bytes == chunk) << arrived;
  }
  rest.join();
  EXPECT_EQ(arrived, kChunks);
}

TEST_F(RelayTest, ChunksWrittenJustBeforeTheSenderEndsItsConnectionAreRelayed) {
  // The end of the stream may complete on one I/O thread while another still holds the last
  // data: it must not close the connection before those chunks went on. Repeated to meet it.
  Party a = Join(alice), b = Join(bob);
  constexpr int kChunks = 4;
  const std::string data = RandomBytes(size_t(kChunks * kChunk), 7);
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    if (round > 0) {
      a.file = ConnectFile();
      PacketPtr reply = FileLogin(*a.file, alice.userID);
      ASSERT_TRUE(reply && reply->p->Succeeded());
    }
    const std::string fileID = "0f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f" + std::to_string(round);
    ASSERT_NO_FATAL_FAILURE(OfferAccepted(a, b, fileID, int64_t(data.size())));
    for (int32_t i = 0; i < kChunks; ++i)
      a.file->SendBody(ZpCommand::cmdFileChunk, ChunkBody(bob.userID, fileID, i, ChunkOf(data, i)));
    shutdown(a.file->Fd(), SHUT_WR);
    for (int32_t i = 0; i < kChunks; ++i) {
      PacketPtr got = b.file->WaitFor(ZpCommand::cmdFileChunk);
      ASSERT_TRUE(got) << "chunk " << i << " lost";
      EXPECT_EQ(ReadChunk(*got).index, i);
    }
  }
}

TEST_F(RelayTest, ReceiverThatStopsReadingIsClosedAndItsSenderReadAgain) {
  LogCapture log;
  StartServer([](TzpServerConfig& c) { c.idleTimeoutMs = 3000; });
  Party a = Join(alice), b = Join(bob);
  constexpr int kChunks = 24;
  const std::string chunk = RandomBytes(size_t(kChunk), 4);
  ASSERT_NO_FATAL_FAILURE(OfferAccepted(a, b, kFileID, kChunks * kChunk));
  int small = 64 * 1024;
  setsockopt(b.file->Fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);

  // Bob keeps his connection alive without reading a byte; alice sends the whole file.
  std::atomic<bool> stop{false};
  std::thread heartbeats([&] {
    while (!stop) {
      b.file->Send(ZpCommand::cmdHeartbeat);
      usleep(100000);
    }
  });
  std::atomic<bool> sent{false};
  std::thread sender([&] {
    for (int i = 0; i < kChunks; ++i)
      a.file->SendBody(ZpCommand::cmdFileChunk, ChunkBody(bob.userID, kFileID, i, chunk));
    sent = true;
  });
  // Filling bob's buffers and the idle time take a while, longer under a sanitizer.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(3 * kWaitMs);
  while (!(sent && log.Contains("stopped reading")) && std::chrono::steady_clock::now() < deadline)
    usleep(20000);
  stop = true;
  heartbeats.join();
  EXPECT_TRUE(log.Contains("closing file connection that stopped reading")) << "bob was never closed";
  // The sender still held back: its send is ended (the socket stays open until the thread is done).
  if (!sent) shutdown(a.file->Fd(), SHUT_RDWR);
  sender.join();
  EXPECT_TRUE(sent) << "alice was not read again";
}

// A receiver that accepted before its file login: the first chunks wait for that login, and their
// sender is not read meanwhile; a receiver that never comes is given up after the wait.
class ReceiverWaitTest : public RelayTest {
 protected:
  void SetUp() override {
    RelayTest::SetUp();
    StartServer([&](TzpServerConfig& c) { c.receiverWaitMs = waitMs; });
    a = Join(alice);
    b = Party{bob, Online(bob), ConnectFile()};
    ASSERT_NO_FATAL_FAILURE(OfferAccepted(a, b, kFileID, int64_t(data.size())));
    for (int32_t i : {0, 1}) a.file->SendBody(ZpCommand::cmdFileChunk, Chunk(i));
    ASSERT_TRUE(HeldBecomes(2));
  }
  bool HeldBecomes(size_t n) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    while (Held() != n && std::chrono::steady_clock::now() < deadline) usleep(10000);
    return Held() == n;
  }
  std::string Chunk(int32_t i) const { return ChunkBody(bob.userID, kFileID, i, ChunkOf(data, i)); }
  size_t Held() {
    size_t held = 0;
    host->RunOnLoop([&] { held = host->Files().HeldChunkCount(); });
    return held;
  }

  uint32_t waitMs = TzpServerConfig::kDefaultReceiverWaitMs;
  const std::string data = RandomBytes(size_t(kChunk) + 77, 5);
  Party a, b;
};

class ReceiverGiveUpTest : public ReceiverWaitTest {
 protected:
  ReceiverGiveUpTest() { waitMs = 400; }
};

TEST_F(ReceiverWaitTest, ChunksWaitForTheReceiversFileLogin) {
  PacketPtr login = FileLogin(*b.file, bob.userID);
  ASSERT_TRUE(login && login->p->Succeeded());
  for (int32_t i : {0, 1}) {
    PacketPtr got = b.file->WaitFor(ZpCommand::cmdFileChunk);
    ASSERT_TRUE(got) << "chunk " << i;
    EXPECT_EQ(got->Body(), Chunk(i));
  }
  SyncFile(*a.file);  // the sender is read again
  EXPECT_EQ(Held(), 0u);
}

TEST_F(ReceiverGiveUpTest, AReceiverThatNeverComesIsGivenUpAfterTheWait) {
  ASSERT_TRUE(HeldBecomes(0));
  SyncFile(*a.file);  // the sender is read again
  PacketPtr login = FileLogin(*b.file, bob.userID);
  ASSERT_TRUE(login && login->p->Succeeded());
  SyncFile(*b.file);
  EXPECT_TRUE(b.file->Quiet(ZpCommand::cmdFileChunk));
}

}  // namespace
