#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <thread>

#include "ZpNetTestSupport.h"
#include "ZpTestPackets.h"
#include "foundation/TzpException.h"
#include "net/TzpSocketServer.h"
#include "platform/ZpSystem.h"

namespace {

using namespace std::chrono_literals;

class EngineTest : public ::testing::Test {
 protected:
  TzpLockMgr locks;
  TzpNetPacketAllocator packets{&locks};
  EventRecorder listenRec, clientRec;
  RecordingPool listenPool{&locks, &listenRec};
  RecordingPool clientPool{&locks, &clientRec};
  RecordingServer listener{&locks, &listenPool, 50, &packets, 3};
  RecordingServer client{&locks, &clientPool, 50, &packets, 3};

  void SetUp() override { listener.Listen("127.0.0.1", 0, ZpWriteNotify::kSilent, 7); }
  // The logic pools stop first, then the connections (as the client does at exit).
  void TearDown() override {
    for (TzpCommUnit* u : held_) u->Release();
    listenPool.WaitForShutdownToComplete(zp::kInfinite, ZpOnTimeout::kKeepWaiting);
    clientPool.WaitForShutdownToComplete(zp::kInfinite, ZpOnTimeout::kKeepWaiting);
    client.WaitForShutdownToComplete();
    listener.WaitForShutdownToComplete();
  }

  std::string Pkt(uint32_t cmd, const std::string& text) { return PacketBytes(packets, cmd, text); }

  // The listening side's unit of the first accepted connection. The test holds a reference, as
  // an application keeps the units it serves (a unit nobody holds is closed when its reads end).
  TzpCommUnit* AcceptedUnit() {
    EXPECT_TRUE(listenRec.WaitCount(kLogicConnectionEstablished, 1));
    TzpCommUnit* u = listenRec.Snapshot()[0].unit;
    u->AddRef();
    held_.push_back(u);
    return u;
  }
  std::vector<TzpCommUnit*> held_;

  // Received frames in delivery order: the logic pool's workers may record them in any order,
  // the engine numbers them as they arrive.
  std::vector<RecordedEvent> Reads(EventRecorder& r) {
    std::vector<RecordedEvent> out;
    for (auto& e : r.Snapshot())
      if (e.type == kLogicReadCompleted) out.push_back(e);
    std::sort(out.begin(), out.end(), [](auto& a, auto& b) { return a.sequence < b.sequence; });
    return out;
  }
};

// Waits (generously) until the condition holds.
bool WaitUntil(const std::function<bool()>& f) {
  const auto end = std::chrono::steady_clock::now() + 20s;
  while (!f()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

TEST_F(EngineTest, FrameOverThreeReadsDeliveredOnceAndTwoInOneReadInOrder) {
  ZpRawClient raw(listener.ListenPort());
  ASSERT_TRUE(raw.Connected());
  TzpCommUnit* u = AcceptedUnit();
  EXPECT_EQ(u->PeerAddress(), "127.0.0.1");
  EXPECT_EQ(u->UserTag(), 7u);
  std::string a = Pkt(162, "split in three");
  const std::string first = "noise before " + a.substr(0, 5);
  raw.SendRaw(first);
  // Each piece has arrived once the unit holds it all as the frame in the making: no frame was
  // cut from it.
  ASSERT_TRUE(WaitUntil([&] { return u->PendingBytes() == first.size(); }));
  raw.SendRaw(a.substr(5, 20));
  ASSERT_TRUE(WaitUntil([&] { return u->PendingBytes() == first.size() + 20; }));
  EXPECT_EQ(listenRec.Count(kLogicReadCompleted), 0u);
  raw.SendRaw(a.substr(25));
  ASSERT_TRUE(listenRec.WaitCount(kLogicReadCompleted, 1));
  raw.SendRaw(Pkt(1, "one") + "x<y" + Pkt(2, "two <b>"));
  // A probe frame after them: delivered as the fourth, so nothing else was cut before it.
  raw.SendRaw(Pkt(3, "probe"));
  ASSERT_TRUE(listenRec.WaitCount(kLogicReadCompleted, 4));
  auto reads = Reads(listenRec);
  ASSERT_EQ(reads.size(), 4u);
  EXPECT_EQ(reads[0].text, "split in three");
  EXPECT_EQ(reads[1].command, 1u);
  EXPECT_EQ(reads[2].text, "two <b>");
  EXPECT_EQ(reads[3].text, "probe");
  EXPECT_EQ(reads[3].sequence, 4);
}

TEST_F(EngineTest, GracefulPeerCloseGivesOneClientClose) {
  ZpRawClient raw(listener.ListenPort());
  TzpCommUnit* u = AcceptedUnit();
  raw.ShutdownSend();
  ASSERT_TRUE(listenRec.WaitCount(kLogicClientClose, 1));
  // Every outstanding read and every dispatched event holds a reference on the unit: once only the
  // test's is left, the other reads have seen the end too and their events were handled.
  ASSERT_TRUE(WaitUntil([&] { return u->RefCount() == 1; }));
  EXPECT_EQ(listenRec.Count(kLogicClientClose), 1u);
  EXPECT_EQ(listenRec.Count(kLogicConnectionClosed), 0u);
  EXPECT_FALSE(u->IsOpen(0));
  EXPECT_TRUE(u->IsOpen(1));
}

TEST_F(EngineTest, ResetClosesTheUnit) {
  ZpRawClient raw(listener.ListenPort());
  TzpCommUnit* u = AcceptedUnit();
  raw.Reset();
  ASSERT_TRUE(listenRec.WaitCount(kLogicConnectionClosed, 1));
  EXPECT_FALSE(u->IsValid());
  EXPECT_FALSE(u->IsOpen(2));
  TzpNetPacket* p = u->NewPacket();
  EXPECT_FALSE(u->Write(p, ZpIfClosed::kReturnFalse));
  p->Release();
}

TEST_F(EngineTest, WriteOnShutSendSide) {
  ZpRawClient raw(listener.ListenPort());
  TzpCommUnit* u = AcceptedUnit();
  u->Shutdown(zp::kSdSend);
  TzpNetPacket* p = u->NewPacket();
  p->BeginWrite();
  EXPECT_FALSE(u->Write(p, ZpIfClosed::kReturnFalse));
  try {
    u->Write(p, ZpIfClosed::kRaise);
    ADD_FAILURE() << "no exception";
  } catch (const TzpException& e) {
    EXPECT_EQ(e.Location(), "TzpCommUnit::Write()");
    EXPECT_EQ(e.Message(), "TzpCommUnit is shutdown");
  }
  p->Release();
}

TEST_F(EngineTest, BigSplitPacketArrivesWholeAndSendShutdownWaitsForIt) {
  client.Connect("127.0.0.1", listener.ListenPort(), ZpWriteNotify::kSilent, 1);
  ASSERT_TRUE(clientRec.WaitCount(kLogicConnectionEstablished, 1));
  ASSERT_TRUE(listenRec.WaitCount(kLogicConnectionEstablished, 1));
  TzpCommUnit* u = client.GetCurrentUnit();
  ASSERT_NE(u, nullptr);
  TzpNetPacket* p = packets.Get();
  p->SetCommand(276);
  std::string big(10u << 20, 'z');
  big[12345] = '<';
  p->BeginWrite().WriteText(big);
  ASSERT_TRUE(u->Write(p, ZpIfClosed::kRaise, ZpSplit::kPieces));
  p->Release();
  // Writes are outstanding: the send side shuts after the last one. Shutting it earlier would
  // cut the frame short, and it would never be delivered.
  u->Shutdown(zp::kSdSend);
  EXPECT_TRUE(u->IsValid());
  ASSERT_TRUE(listenRec.WaitCount(kLogicClientClose, 1, 60000));
  ASSERT_TRUE(listenRec.WaitCount(kLogicReadCompleted, 1, 60000));
  auto reads = Reads(listenRec);
  ASSERT_EQ(reads.size(), 1u);
  EXPECT_EQ(reads[0].command, 276u);
  EXPECT_EQ(reads[0].text, big);
}

TEST_F(EngineTest, ManyPacketsBothWaysKeepTheirOrder) {
  client.Connect("127.0.0.1", listener.ListenPort(), ZpWriteNotify::kSilent, 1);
  ASSERT_TRUE(listenRec.WaitCount(kLogicConnectionEstablished, 1));
  ASSERT_TRUE(clientRec.WaitCount(kLogicConnectionEstablished, 1));
  TzpCommUnit* server = AcceptedUnit();
  TzpCommUnit* cu = client.GetCurrentUnit();
  const int n = 300;
  std::thread back([&] {
    for (int i = 0; i < n; ++i) {
      TzpNetPacket* p = packets.Get();
      p->SetCommand(1000 + i);
      p->BeginWrite().WriteText(std::string(size_t(i) * 97 % 70000, 'b'));
      server->Write(p);
      p->Release();
    }
  });
  for (int i = 0; i < n; ++i) {
    TzpNetPacket* p = packets.Get();
    p->SetCommand(i);
    p->BeginWrite().WriteText(std::string(size_t(i) * 131 % 50000, 'a'));
    cu->Write(p);
    p->Release();
  }
  back.join();
  ASSERT_TRUE(listenRec.WaitCount(kLogicReadCompleted, n));
  ASSERT_TRUE(clientRec.WaitCount(kLogicReadCompleted, n));
  auto in = Reads(listenRec), out = Reads(clientRec);
  ASSERT_EQ(in.size(), size_t(n));
  ASSERT_EQ(out.size(), size_t(n));
  for (int i = 0; i < n; ++i) {
    EXPECT_EQ(in[i].command, uint32_t(i));
    EXPECT_EQ(in[i].sequence, i + 1);
    EXPECT_EQ(in[i].text.size(), size_t(i) * 131 % 50000);
    EXPECT_EQ(out[i].command, uint32_t(1000 + i));
    EXPECT_EQ(out[i].text.size(), size_t(i) * 97 % 70000);
  }
}

TEST_F(EngineTest, AUnitWithABacklogLimitStopsReadingWhileItsFramesWait) {
  ZpRawClient raw(listener.ListenPort());
  TzpCommUnit* u = AcceptedUnit();
  u->SetMaxBacklogBytes(size_t(1) << 20);
  listenRec.HoldReads(true);
  // 96 MiB of frames: far more than the reads in flight and the socket buffers hold.
  const int frames = 384;
  const std::string frame = Pkt(5, std::string(256 * 1024, 'f'));
  std::atomic<int> sent{0};
  std::thread writer([&] {
    for (int i = 0; i < frames; ++i, ++sent) raw.SendRaw(frame);
  });
  std::this_thread::sleep_for(1500ms);
  EXPECT_LT(sent.load(), frames / 2) << "the unit kept reading for a consumer that did not take its frames";
  listenRec.HoldReads(false);
  writer.join();
  ASSERT_TRUE(listenRec.WaitCount(kLogicReadCompleted, size_t(frames)));
  auto reads = Reads(listenRec);
  for (int i = 0; i < frames; ++i) EXPECT_EQ(reads[size_t(i)].sequence, i + 1);
}

TEST_F(EngineTest, FrameLimitCountsEachFrameOfAReadOnItsOwn) {
  ZpRawClient raw(listener.ListenPort());
  TzpCommUnit* u = AcceptedUnit();
  // Far more small frames in one send than the limit, each well within it.
  const size_t limit = 1024;
  u->SetMaxPendingBytes(limit);
  std::string burst;
  const int frames = 400;
  for (int i = 0; i < frames; ++i) burst += Pkt(5, std::string(100, 's'));
  ASSERT_GT(burst.size(), limit * 10);
  // The head of one more frame behind them: the framer hands the last whole frame over in the
  // packet that also holds the frames before it.
  const std::string last = Pkt(5, std::string(100, 't'));
  raw.SendRaw(burst + last.substr(0, 10));
  ASSERT_TRUE(listenRec.WaitCount(kLogicReadCompleted, size_t(frames)));
  raw.SendRaw(last.substr(10));
  ASSERT_TRUE(listenRec.WaitCount(kLogicReadCompleted, size_t(frames) + 1));
  EXPECT_TRUE(u->IsValid());
  // One frame beyond the limit still closes the unit.
  raw.SendRaw(Pkt(6, std::string(limit + 1, 'l')));
  ASSERT_TRUE(listenRec.WaitCount(kLogicConnectionClosed, 1));
  EXPECT_EQ(listenRec.Count(kLogicReadCompleted), size_t(frames) + 1);
}

TEST_F(EngineTest, AttachTickAndFramesReceivedTellWhatAConnectionHasSent) {
  const uint64_t before = zp::TickCount64();
  ZpRawClient raw(listener.ListenPort());
  TzpCommUnit* u = AcceptedUnit();
  EXPECT_GE(u->AttachTick(), before);
  EXPECT_LE(u->AttachTick(), zp::TickCount64());
  // A frame in the making is not a received frame.
  const std::string frame = Pkt(5, "one");
  raw.SendRaw(frame.substr(0, frame.size() - 1));
  ASSERT_TRUE(WaitUntil([&] { return u->PendingBytes() == frame.size() - 1; }));
  EXPECT_EQ(u->FramesReceived(), 0);
  raw.SendRaw(frame.substr(frame.size() - 1) + Pkt(6, "two"));
  ASSERT_TRUE(listenRec.WaitCount(kLogicReadCompleted, 2));
  EXPECT_EQ(u->FramesReceived(), 2);
}

TEST_F(EngineTest, QueuedWriteBytesFallAsSendsCompleteAndACapClosesForAPeerThatDoesNotRead) {
  ZpRawClient raw(listener.ListenPort());
  TzpCommUnit* u = AcceptedUnit();
  // A reading peer: every queued byte is sent, and the count goes back to nothing.
  TzpNetPacket* p = u->NewPacket();
  p->SetCommand(7);
  p->BeginWrite().WriteText(std::string(300000, 'r'));
  ASSERT_TRUE(u->Write(p, ZpIfClosed::kReturnFalse));
  p->Release();
  ASSERT_TRUE(raw.WaitMatching(zptest::kWaitMs, [](zptest::Packet& r) { return r.p->Command() == 7; }));
  ASSERT_TRUE(WaitUntil([&] { return u->QueuedWriteBytes() == 0; }));

  // A peer that stops reading: once the socket buffers are full the sends queue up to the cap
  // (and one packet); the write made beyond it closes the unit.
  const size_t cap = size_t(1) << 20;
  u->SetMaxQueuedWriteBytes(cap);
  const std::string chunk(64 * 1024, 'q');
  constexpr int kMaxWrites = 4000;  // 256 MiB: far beyond what loopback buffers hold
  int writes = 0;
  bool refused = false;
  for (; writes < kMaxWrites && !refused; ++writes) {
    TzpNetPacket* q = u->NewPacket();
    q->SetCommand(8);
    q->BeginWrite().WriteText(chunk);
    refused = !u->Write(q, ZpIfClosed::kReturnFalse);
    q->Release();
    if (!refused) {
      EXPECT_LE(u->QueuedWriteBytes(), cap + chunk.size() + 64);
    }
  }
  ASSERT_TRUE(refused) << "the unit queued " << writes << " writes for a peer that reads nothing";
  EXPECT_FALSE(u->IsValid());
  ASSERT_TRUE(listenRec.WaitCount(kLogicConnectionClosed, 1));
  const auto errors = listener.Errors();
  EXPECT_TRUE(std::any_of(errors.begin(), errors.end(), [](const std::string& e) {
    return e.find("queued for a peer") != std::string::npos;
  }));
  // The dropped sends complete with errors and give their bytes back.
  ASSERT_TRUE(WaitUntil([&] { return u->QueuedWriteBytes() == 0; }));
  EXPECT_TRUE(raw.WaitClosed());
}

TEST_F(EngineTest, UnreachablePortRetriesUntilStopSocket) {
  // A port that was just free: bind, note, close.
  uint16_t dead;
  {
    RecordingServer probe(&locks, &clientPool, 50, &packets, 1);
    probe.Listen("127.0.0.1", 0, ZpWriteNotify::kSilent, 0);
    dead = probe.ListenPort();
  }
  client.Connect("127.0.0.1", dead, ZpWriteNotify::kSilent, 1);
  auto until = std::chrono::steady_clock::now() + 20s;
  while (client.ErrorCount() < 4 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(20ms);
  ASSERT_GE(client.ErrorCount(), 4u);
  EXPECT_NE(client.Errors()[0].find("refused"), std::string::npos) << client.Errors()[0];
  client.StopSocket();
  std::this_thread::sleep_for(300ms);  // at most an attempt in flight finishes
  size_t after = client.ErrorCount();
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(client.ErrorCount(), after);
  EXPECT_EQ(clientRec.Count(kLogicConnectionEstablished), 0u);
}

TEST_F(EngineTest, FreeUnitsBeyondFiftyAreDeleted) {
  std::vector<std::unique_ptr<ZpRawClient>> raws;
  for (int i = 0; i < 60; ++i) raws.push_back(std::make_unique<ZpRawClient>(listener.ListenPort()));
  ASSERT_TRUE(listenRec.WaitCount(kLogicConnectionEstablished, 60));
  EXPECT_EQ(listener.Units()->ActiveCount(), 60u);
  for (auto& r : raws) r->Reset();
  ASSERT_TRUE(listenRec.WaitCount(kLogicConnectionClosed, 60));
  auto until = std::chrono::steady_clock::now() + 20s;
  while (listener.Units()->ActiveCount() != 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(20ms);
  EXPECT_EQ(listener.Units()->ActiveCount(), 0u);
  EXPECT_EQ(listener.Units()->FreeCount(), 50u);
}

}  // namespace
