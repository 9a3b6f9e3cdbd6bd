/*
 * Feeds byte streams through TzpPacketFramer and checks that it cuts them into the packets
 * PacketBytes produced, however the bytes are split between receives. Feed passes each piece to
 * Receive with a callback that records each delivered packet's command and first text. Bytes of an
 * unfinished frame stay in the framer, reported by PendingSize, until a later call completes them.
 * ReceivePacket takes a filled receive packet instead of raw bytes. Several tests end by checking
 * that every packet the allocator handed out has come back.
 */
#include "foundation/TzpFrameScanner.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "ZpTestPackets.h"

namespace {

struct Received {
  uint32_t command;
  std::string text;
};

class FramerTest : public ::testing::Test {
 protected:
  // The allocator takes the lock manager and the framer takes the allocator; declaration order
  // makes each one built before the member that uses it.
  TzpLockMgr locks;
  TzpNetPacketAllocator alloc{&locks};
  TzpPacketFramer framer{&alloc};
  std::vector<Received> got;

  void Feed(const std::string& bytes) {
    framer.Receive(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), [this](TzpNetPacket* p) {
      // ReadText reads the first text of the payload, which Pkt wrote.
      got.push_back({p->Command(), p->ReadText()});
    });
  }
  std::string Pkt(uint32_t cmd, const std::string& text) { return PacketBytes(alloc, cmd, text); }
};

TEST_F(FramerTest, TwoAndAHalfPacketsInOneReceive) {
  std::string a = Pkt(1, "first"), b = Pkt(2, "second"), c = Pkt(3, "third");
  // c.substr(0, 11) is a prefix of the third frame, so two packets are delivered and 11 bytes stay
  // pending.
  Feed(a + b + c.substr(0, 11));
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].text, "first");
  EXPECT_EQ(got[1].text, "second");
  EXPECT_EQ(framer.PendingSize(), 11u);
  EXPECT_EQ(framer.Scanner().state, 2);  // inside the third frame
  // The rest of the third frame completes it, and pending drops back to 0.
  Feed(c.substr(11));
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[2].command, 3u);
  EXPECT_EQ(got[2].text, "third");
  EXPECT_EQ(framer.PendingSize(), 0u);
}

TEST_F(FramerTest, MarkersSplitAcrossReceives) {
  std::string a = Pkt(7, "x");
  // Cuts at 3 and 8 fall inside and right after the 8-byte start marker; size-5 and size-1 fall
  // inside the 9-byte end marker.
  for (size_t cut : {3ul, 8ul, a.size() - 5, a.size() - 1}) {
    got.clear();
    Feed(a.substr(0, cut));
    // No packet may be delivered before its end marker is complete.
    EXPECT_TRUE(got.empty()) << cut;
    Feed(a.substr(cut));
    ASSERT_EQ(got.size(), 1u) << cut;
    EXPECT_EQ(got[0].text, "x");
  }
}

TEST_F(FramerTest, BrokenStartMarkerThenRealOne) {
  // "<pm_ms" then a complete marker: the mismatching '<' is examined again.
  Feed("junk<pm_ms" + Pkt(5, "after") + "tail<pm");
  // The trailing "tail<pm" begins a marker that never completes, so only one packet is delivered.
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].command, 5u);
  EXPECT_EQ(got[0].text, "after");
}

TEST_F(FramerTest, BytesBeforeStartMarkerAreDropped) {
  Feed("garbage bytes " + Pkt(9, "payload"));       // frame ends at the last byte
  Feed("<<<" + Pkt(10, "two") + Pkt(11, "three"));  // frame copied out
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].text, "payload");
  EXPECT_EQ(got[1].text, "two");
  EXPECT_EQ(got[2].text, "three");
}

TEST_F(FramerTest, BrokenEndMarkerDoesNotEndFrame) {
  TzpNetPacket* p = alloc.Get();
  p->SetCommand(4);
  // The text holds end-marker look-alikes that differ by one character; only the real end marker
  // after the payload ends the frame.
  p->BeginWrite().WriteText("a</pm_msgX</pm_msg<b");
  p->Finish();
  std::string bytes(reinterpret_cast<char*>(p->Memory()), p->Size());
  p->Release();
  Feed(bytes);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].text, "a</pm_msgX</pm_msg<b");
}

TEST_F(FramerTest, RandomSplitsDeliverTheSameFrames) {
  std::mt19937 rng(42);
  std::string all;
  std::vector<std::string> texts;
  for (int i = 0; i < 200; ++i) {
    // Payloads of 0 to 299 characters drawn from marker characters; any that contain a full end
    // marker are left out, since that sequence inside a payload ends a frame.
    std::string t(rng() % 300, 'a');
    for (auto& ch : t) ch = "<>/pm_sg x"[rng() % 10];  // marker-like noise in payloads
    if (t.find("</pm_msg>") != std::string::npos) continue;
    texts.push_back(t);
    all += Pkt(100 + i, t);
  }
  for (int round = 0; round < 20; ++round) {
    got.clear();
    size_t pos = 0;
    while (pos < all.size()) {
      // Pieces of 1 to 700 bytes, so frames are cut at varying points over the 20 rounds.
      size_t n = 1 + rng() % 700;
      Feed(all.substr(pos, n));
      pos += n;
    }
    ASSERT_EQ(got.size(), texts.size());
    for (size_t i = 0; i < texts.size(); ++i) ASSERT_EQ(got[i].text, texts[i]);
  }
  // Zero in use shows every delivered packet went back to the pool.
  EXPECT_EQ(alloc.InUseCount(), 0u);
}

TEST_F(FramerTest, ReceivePacketAdoptsBufferWhenNothingPending) {
  std::string a = Pkt(1, "one"), b = Pkt(2, "two");
  TzpNetPacket* recv = alloc.Get();
  recv->PrepareReceive();
  // One whole frame plus the first 4 bytes of the next are written straight into the receive
  // buffer.
  std::memcpy(recv->Memory(), (a + b.substr(0, 4)).data(), a.size() + 4);
  auto deliver = [this](TzpNetPacket* p) { got.push_back({p->Command(), p->ReadText()}); };
  // Nothing is pending yet, so the framer can deliver the first frame from recv's buffer; the 4
  // trailing bytes stay pending.
  framer.ReceivePacket(recv, a.size() + 4, deliver);
  // recv is refilled with the remaining bytes of b for the second call.
  recv->Stream().SetSize(b.size() - 4);
  std::memcpy(recv->Memory(), b.data() + 4, b.size() - 4);
  framer.ReceivePacket(recv, b.size() - 4, deliver);
  recv->Release();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1].text, "two");
}

TEST_F(FramerTest, SmallFrameInLargeReceiveBufferIsCopiedAndTheBufferGivenBack) {
  std::string a = Pkt(1, "small");
  TzpNetPacket* recv = alloc.Get();
  recv->PrepareReceive();
  std::memcpy(recv->Memory(), a.data(), a.size());
  size_t capacity = 0;
  // The capacity is read inside the callback, while the delivered packet is still in hand.
  framer.ReceivePacket(recv, a.size(), [&](TzpNetPacket* p) {
    got.push_back({p->Command(), p->ReadText()});
    capacity = p->Stream().Capacity();
  });
  recv->Release();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].text, "small");
  // A capacity under 4096 shows the small frame was copied into a packet of its own size rather
  // than keeping the chunk-sized receive buffer.
  EXPECT_LT(capacity, 4096u);
  EXPECT_EQ(framer.PendingSize(), 0u);
  // The receive packet is back in the pool as well.
  EXPECT_EQ(alloc.InUseCount(), 0u);
}

TEST_F(FramerTest, LargeFrameInLargePiecesThenSmallOnes) {
  // Longer than a chunk, so the pending frame outgrows the room reserved for it.
  std::string big = Pkt(8, std::string(kDefaultChunkSize + 300000, 'q')) + Pkt(9, "after");
  // The first frame holds kDefaultChunkSize + 300000 payload characters, so it spans several
  // 300000-byte pieces.
  for (size_t pos = 0, piece = 300000; pos < big.size(); pos += piece) Feed(big.substr(pos, piece));
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].text, std::string(kDefaultChunkSize + 300000, 'q'));
  EXPECT_EQ(got[1].text, "after");
  EXPECT_EQ(framer.PendingSize(), 0u);
}

TEST_F(FramerTest, ExceptionInReceiverKeepsRestPending) {
  std::string a = Pkt(1, "one"), b = Pkt(2, "two");
  bool thrown = false;
  auto deliver = [&](TzpNetPacket* p) {
    if (p->Command() == 1 && !thrown) {
      thrown = true;
      throw std::runtime_error("handler failed");
    }
    got.push_back({p->Command(), p->ReadText()});
  };
  std::string both = a + b;
  // The callback throws on the first packet, and Receive lets the exception out to the caller.
  EXPECT_THROW(framer.Receive(reinterpret_cast<const uint8_t*>(both.data()), both.size(), deliver),
               std::runtime_error);
  Feed(Pkt(3, "three"));
  ASSERT_EQ(got.size(), 2u);  // "two" was still pending and is delivered with "three"
  EXPECT_EQ(got[0].text, "two");
  EXPECT_EQ(got[1].text, "three");
  // No packet is lost on the exception path.
  EXPECT_EQ(alloc.InUseCount(), 0u);
}

}  // namespace
