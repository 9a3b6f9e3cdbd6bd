/*
 * Tests TzpNetPacket's framing, header parsing, splitting and receive buffers, the pool in
 * TzpNetPacketAllocator, and the order list that hands packets out by sequence number. A packet is
 * written between BeginWrite and Finish, which wrap the payload in start and end markers and a
 * header. ParseHeader reads that header back and leaves the position at the payload. Pooled
 * packets go back to their pool on Release, while packets made with a null owner delete themselves
 * at their last release, returning their large stream blocks to the block cache then.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "foundation/TzpNetPacket.h"
#include "foundation/TzpNetPacketAllocator.h"
#include "foundation/ZpBlockCache.h"

class PacketTest : public ::testing::Test {
 protected:
  TzpLockMgr locks;
  TzpNetPacketAllocator alloc{&locks};
};

TEST_F(PacketTest, HeaderLayoutAndFinishOnce) {
  TzpNetPacket* p = alloc.Get();
  p->SetCommand(152);
  p->BeginWrite(1).WriteInt32(0x01020304);
  p->Finish();
  p->Finish();
  // 8 bytes of start marker, a 16-byte header, the byte passed to BeginWrite, the 4-byte int and
  // the 9-byte end marker; the second Finish added nothing.
  ASSERT_EQ(p->Size(), 8u + 16 + 1 + 4 + 9);
  const uint8_t* m = p->Memory();
  EXPECT_EQ(0, std::memcmp(m, "<pm_msg ", 8));
  uint32_t cmd;
  // The command is the third 4-byte header word, at offset 8 + 8.
  std::memcpy(&cmd, m + 16, 4);
  EXPECT_EQ(cmd, 152u);
  EXPECT_EQ(m[24], 1);
  EXPECT_EQ(0, std::memcmp(m + p->Size() - 9, "</pm_msg>", 9));
  // Finish leaves the position at 0.
  EXPECT_EQ(p->Position(), 0u);
  p->Release();
}

TEST_F(PacketTest, FailedReplyExposesErrorTextAndPayloadFollows) {
  TzpNetPacket* p = alloc.Get();
  TzpEnhanceStream& s = p->Stream();
  s.Write("<pm_msg ", 8);
  // Four header words with the command third, then a zero status byte and the error text.
  s.WriteUInt32(1).WriteUInt32(2).WriteUInt32(152).WriteUInt32(3).WriteByte(0).WriteText("密码错误");
  s.WriteInt32(77);
  s.Write("</pm_msg>", 9);
  p->ParseHeader();
  // A zero status byte makes Succeeded false, and ErrorText gives the text that follows it.
  EXPECT_FALSE(p->Succeeded());
  EXPECT_EQ(p->ErrorText(), "密码错误");
  EXPECT_EQ(p->Command(), 152u);
  EXPECT_EQ(p->HeaderA(), 1u);
  EXPECT_EQ(p->HeaderC(), 3u);
  // The payload is read after the error text.
  EXPECT_EQ(p->ReadInt32(), 77);
  p->Release();
}

TEST_F(PacketTest, DateTimeTravelsAsWholeDays) {
  TzpNetPacket* p = alloc.Get();
  p->BeginWrite().WriteDateTime(41612.75).WriteDateTime(-1.5);
  p->Finish();
  p->ParseHeader();
  EXPECT_EQ(p->ReadDateTime(), 41612.0);
  // -1.5 gives -1.0, so the fraction is cut toward zero, not rounded down.
  EXPECT_EQ(p->ReadDateTime(), -1.0);
  p->Release();
}

TEST_F(PacketTest, SplitOffAtChunkSize) {
  struct Case {
    size_t size;
    std::vector<size_t> pieces;
  };
  const size_t chunk = kDefaultChunkSize;
  for (const Case& c :
       {Case{chunk, {chunk}}, Case{chunk + 1, {chunk, 1}}, Case{2 * chunk + 5, {chunk, chunk, 5}}}) {
    TzpNetPacket* p = alloc.Get();
    p->SetSize(c.size);
    // One marked byte per 4096 lets the joined pieces be checked for order.
    for (size_t i = 0; i < c.size; i += 4096) p->Memory()[i] = static_cast<uint8_t>(i / 4096);
    p->Memory()[c.size - 1] = 0xAB;
    p->SetPosition(0);
    std::vector<size_t> got;
    std::vector<uint8_t> joined;
    // SplitOff takes a chunk off the front only while more than one chunk remains, so a packet of
    // exactly one chunk yields nothing and keeps its bytes.
    while (TzpRef<TzpNetPacket> head = p->SplitOff()) {
      got.push_back(head->Size());
      joined.insert(joined.end(), head->Memory(), head->Memory() + head->Size());
    }
    got.push_back(p->Size());
    joined.insert(joined.end(), p->Memory(), p->Memory() + p->Size());
    EXPECT_EQ(got, c.pieces) << c.size;
    ASSERT_EQ(joined.size(), c.size);
    EXPECT_EQ(joined[c.size - 1], 0xAB);
    // joined[4096] holds the mark written for i = 4096, so the pieces were joined in order.
    EXPECT_EQ(joined[4096], 1);
    p->Release();
  }
}

TEST_F(PacketTest, PeerAddress) {
  TzpNetPacket* p = alloc.Get();
  // A new packet has no peer: empty address and port 0.
  EXPECT_EQ(p->PeerAddress(), "");
  EXPECT_EQ(p->PeerPort(), 0);
  p->SetPeer("192.168.1.20", 8688);
  EXPECT_EQ(p->PeerAddress(), "192.168.1.20");
  EXPECT_EQ(p->PeerPort(), 8688);
  p->Release();
}

TEST_F(PacketTest, PrepareReceiveGrowsToChunkAndRecycleReleasesMemory) {
  TzpNetPacket* p = alloc.Get();
  p->PrepareReceive();
  EXPECT_EQ(p->Buffer().len, kDefaultChunkSize);
  EXPECT_NE(p->Buffer().buf, nullptr);
  // PrepareZeroRead offers a buffer of length 0.
  p->PrepareZeroRead();
  EXPECT_EQ(p->Buffer().len, 0u);
  p->Release();
  // The released packet waits in the pool's free list.
  ASSERT_EQ(alloc.FreeCount(), 1u);
  TzpNetPacket* again = alloc.Get();
  EXPECT_EQ(again, p);                        // the same object comes back ...
  EXPECT_EQ(again->Stream().Capacity(), 0u);  // ... without its stream memory
  again->Release();
}

TEST(TzpNetPacketAllocator, PoolLimitDeletesSurplus) {
  TzpLockMgr locks;
  // The second argument bounds the free list: after five releases only 2 packets are kept and the
  // other 3 are deleted.
  TzpNetPacketAllocator alloc(&locks, 2, 1024, 0);
  std::vector<TzpNetPacket*> ps;
  for (int i = 0; i < 5; ++i) ps.push_back(alloc.Get());
  EXPECT_EQ(alloc.InUseCount(), 5u);
  for (auto* p : ps) p->Release();
  EXPECT_EQ(alloc.InUseCount(), 0u);
  EXPECT_EQ(alloc.FreeCount(), 2u);
}

TEST(TzpNetPacketAllocator, BoundedGetRefusedAboveInUseLimit) {
  TzpLockMgr locks;
  TzpNetPacketAllocator alloc(&locks);
  std::vector<TzpNetPacket*> ps;
  // Get(false) ignores the in-use limit; Get(true) is refused with 128001 packets out.
  for (int i = 0; i < 128001; ++i) ps.push_back(alloc.Get(false));
  EXPECT_EQ(alloc.Get(true), nullptr);
  EXPECT_EQ(alloc.FreeCount(), 0u);
  EXPECT_EQ(alloc.InUseCount(), 128001u);
  ps.back()->Release();
  ps.pop_back();
  TzpNetPacket* ok = alloc.Get(true);  // exactly 128000 in use: allowed
  ASSERT_NE(ok, nullptr);
  ok->Release();
  for (auto* p : ps) p->Release();
}

TEST(TzpNetPacketOrderList, PutsCompletionsBackInSequence) {
  TzpLockMgr locks;
  TzpNetPacketAllocator alloc(&locks);
  TzpNetPacketOrderList list(&locks);
  TzpNetPacket* p[5];
  for (int i = 1; i <= 4; ++i) {
    p[i] = alloc.Get();
    p[i]->SetSequence(i);
  }
  // Adopt hands the test's reference over to the list without adding one.
  auto take = [](TzpNetPacket* q) { return TzpRef<TzpNetPacket>::Adopt(q); };
  // Sequence 3 is ahead of the expected 1, so it is stored and nothing comes back.
  EXPECT_EQ(list.Offer(take(p[3])), nullptr);
  EXPECT_EQ(p[3]->RefCount(), 1);  // the list keeps it
  // Offer returns the packet whose number is the one expected, and the expected number moves on.
  EXPECT_EQ(list.Offer(take(p[1])), p[1]);
  EXPECT_EQ(list.Next(), nullptr);  // 2 not there yet
  EXPECT_EQ(list.Offer(take(p[2])), p[2]);
  // After 2 was offered, Next hands out the stored 3.
  EXPECT_EQ(list.Next(), p[3]);
  EXPECT_EQ(list.Next(), nullptr);
  EXPECT_EQ(list.Offer(take(p[4])), p[4]);  // expected is 4
  EXPECT_EQ(list.Next(), nullptr);
  // Every packet handed out went back to the pool with its handle.
  EXPECT_EQ(alloc.InUseCount(), 0u);
  // A second packet with a stored number is dropped; Reset releases what is stored.
  TzpNetPacket* nine = alloc.Get();
  nine->SetSequence(9);
  TzpNetPacket* dup = alloc.Get();
  dup->SetSequence(9);
  EXPECT_EQ(list.Offer(take(nine)), nullptr);
  EXPECT_EQ(list.Offer(take(dup)), nullptr);
  EXPECT_EQ(list.StoredCount(), 1u);
  EXPECT_EQ(alloc.InUseCount(), 1u);
  list.Reset();
  // Reset also sets the expected number back to 1.
  EXPECT_EQ(list.Expected(), 1);
  EXPECT_EQ(alloc.InUseCount(), 0u);
}

// A packet made without a pool is deleted by its last Release: its mapped stream block goes back
// to the block cache then, and not before.
TEST(TzpNetPacketOwnerless, DeletedAtItsLastRelease) {
  constexpr size_t kMapped = 2u << 20;  // large enough for a mapped, cached block
  zp::ReleaseCachedBlocks();
  auto* p = new TzpNetPacket(nullptr, 1024);
  p->SetSize(kMapped);
  {
    TzpRef<TzpNetPacket> a = TzpRef<TzpNetPacket>::Adopt(p);
    TzpRef<TzpNetPacket> b = a;  // a second owner
    EXPECT_EQ(p->RefCount(), 2);
    // Dropping one of two handles leaves the packet alive, so its block is not cached yet.
    a.Reset();
    EXPECT_EQ(p->RefCount(), 1);
    EXPECT_EQ(zp::CachedBlockCount(), 0u);
  }
  // The block reaches the cache when b, the last handle, goes out of scope.
  EXPECT_EQ(zp::CachedBlockCount(), 1u);
  zp::ReleaseCachedBlocks();
}

// Split and cloned pieces of an ownerless packet are ownerless too and go the same way.
TEST(TzpNetPacketOwnerless, PiecesAreOwnerlessToo) {
  zp::ReleaseCachedBlocks();
  auto whole = TzpRef<TzpNetPacket>::Adopt(new TzpNetPacket(nullptr, 2u << 20));
  whole->SetSize((2u << 20) + 10);
  whole->SetPosition(0);
  // The constructor's second argument sets the split size: with 2 MiB plus 10 bytes, SplitOff
  // takes 2 MiB and leaves 10.
  TzpRef<TzpNetPacket> head = whole->SplitOff();
  ASSERT_TRUE(head);
  EXPECT_EQ(head->Owner(), nullptr);
  EXPECT_EQ(head->Size(), 2u << 20);
  EXPECT_EQ(whole->Size(), 10u);
  // The clone is a new ownerless packet with a block of its own.
  TzpNetPacket* clone = head->CloneFinished();
  EXPECT_EQ(clone->Owner(), nullptr);
  EXPECT_EQ(clone->Size(), head->Size());  // a split piece is finished already
  clone->Release();
  EXPECT_EQ(zp::CachedBlockCount(), 1u);  // the clone's block
  head.Reset();
  // Resetting head gives back its block too, making two cached.
  EXPECT_EQ(zp::CachedBlockCount(), 2u);
  zp::ReleaseCachedBlocks();
}
