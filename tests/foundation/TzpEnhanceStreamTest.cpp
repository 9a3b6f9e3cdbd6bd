/*
 * Checks the stream's typed writers and readers against each other and against the byte layout on
 * the wire. It also covers what reads do when too few bytes remain, and how a stream's memory
 * comes from and goes back to the block cache. Each test writes through one stream, rewinds with
 * SetPosition(0) and reads back, so writes and reads share one position. The last two tests empty
 * the block cache first, so counts start from zero and the receive buffer is a fresh mapping.
 */
#include "foundation/TzpEnhanceStream.h"
#include "foundation/TzpNetPacket.h"
#include "foundation/ZpBlockCache.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

TEST(TzpEnhanceStream, ValuesRoundTripInWireEncodings) {
  TzpEnhanceStream s;
  TzpFontRecord font;
  font.name = "宋体";
  font.bold = true;
  font.color = 0x00FF8000;
  TzpEnhanceStream inner;
  inner.Write("abc", 3);
  // The writers return the stream, so calls chain; the reads below must come in this same order
  // because each value sits right after the previous one.
  s.WriteInt32(-5).WriteByte(7).WriteInt64(1ll << 40).WriteDateTime(41612.75).WriteText("中文 text");
  s.WriteStream(inner).WriteFont(font).WriteText("");
  // Writing leaves the position at the end, where every read would find nothing, so the stream is
  // rewound first.
  s.SetPosition(0);
  TzpEnhanceStream out;
  TzpFontRecord f2;
  EXPECT_EQ(s.ReadInt32(), -5);
  EXPECT_EQ(s.ReadByte(), 7);
  EXPECT_EQ(s.ReadInt64(), 1ll << 40);
  // 41612.75 comes back as 41612.0: a date-time keeps only its whole-day part on the wire.
  EXPECT_EQ(s.ReadDateTime(), 41612.0);
  EXPECT_EQ(s.ReadText(), "中文 text");
  s.ReadStream(out).ReadFont(f2);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(out.Memory()), out.Size()), "abc");
  // ReadStream leaves the target positioned at its start, ready to be read.
  EXPECT_EQ(out.Position(), 0u);
  EXPECT_EQ(f2, font);
  EXPECT_EQ(s.ReadText(), "");
  // Zero remaining shows the reads consumed exactly what the writes produced, the empty text at
  // the end included.
  EXPECT_EQ(s.Remaining(), 0u);
}

TEST(TzpEnhanceStream, TextIsGbkOnTheWire) {
  TzpEnhanceStream s;
  s.WriteText("a中");
  // n = 3 bytes + NUL; "中" is D6 D0 in GBK.
  const uint8_t expect[] = {4, 0, 0, 0, 'a', 0xD6, 0xD0, 0};
  // Four bytes of length, then the text bytes and the terminator: 4 + 3 + 1 = 8.
  ASSERT_EQ(s.Size(), sizeof expect);
  EXPECT_EQ(0, std::memcmp(s.Memory(), expect, sizeof expect));
}

TEST(TzpEnhanceStream, ShortReadsGiveDefaults) {
  {  // 3 bytes: 32-bit reads 0 and consumes nothing; 64-bit target unchanged.
    TzpEnhanceStream s;
    s.Write("\x01\x02\x03", 3);
    s.SetPosition(0);
    // Three bytes are fewer than an int32 needs, so the read yields 0 and the position stays at 0.
    EXPECT_EQ(s.ReadInt32(), 0);
    EXPECT_EQ(s.Position(), 0u);
    int64_t v = 99;
    // The overload taking a reference leaves its target as it was on a short read, and it also
    // consumes nothing.
    s.ReadInt64(v);
    EXPECT_EQ(v, 99);
    EXPECT_EQ(s.Position(), 0u);
  }
  for (int32_t n : {0, -3, 100}) {  // bad text lengths: empty, only the length word consumed
    TzpEnhanceStream s;
    s.WriteInt32(n).Write("xyz", 3);
    s.SetPosition(0);
    EXPECT_EQ(s.ReadText(), "") << n;
    // Position 4 means only the length word was taken; the three bytes after it stay unread.
    EXPECT_EQ(s.Position(), 4u) << n;
  }
  for (int64_t n : {0ll, -1ll, 1000ll}) {  // bad stream lengths
    TzpEnhanceStream s, target;
    target.Write("old", 3);
    s.WriteInt64(n).Write("xyz", 3);
    s.SetPosition(0);
    s.ReadStream(target);
    // A bad length still empties the target, so its old three bytes are gone.
    EXPECT_EQ(target.Size(), 0u) << n;
    // Only the 8-byte length word is consumed.
    EXPECT_EQ(s.Position(), 8u) << n;
  }
}

// Counts resident pages of [p, p+n) with mincore.
static size_t ResidentPages(const void* p, size_t n) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  // mincore needs a page-aligned start, so the start is rounded down and the length widened by the
  // bytes skipped.
  uintptr_t start = reinterpret_cast<uintptr_t>(p) & ~(page - 1);
  size_t len = reinterpret_cast<uintptr_t>(p) + n - start;
  std::vector<unsigned char> vec((len + page - 1) / page);
  // SIZE_MAX on failure makes the EXPECT_LE checks fail rather than pass.
  if (mincore(reinterpret_cast<void*>(start), len, vec.data()) != 0) return SIZE_MAX;
  size_t r = 0;
  // Only the low bit of each entry marks a resident page.
  for (unsigned char c : vec) r += c & 1;
  return r;
}

TEST(TzpEnhanceStream, ReceiveBufferIsNotTouchedBeyondReceivedBytes) {
  zp::ReleaseCachedBlocks();  // a fresh mapping, not a reused block
  TzpNetPacket p(nullptr, kDefaultChunkSize);
  p.PrepareReceive();
  ASSERT_EQ(p.Buffer().len, kDefaultChunkSize);
  // At most one resident page after PrepareReceive shows the chunk was neither filled nor cleared.
  EXPECT_LE(ResidentPages(p.Buffer().buf, p.Buffer().len), 1u);  // not zero-filled
  std::memset(p.Buffer().buf, 1, 10000);                         // "received" 10000 bytes
  // With 4096-byte pages, 10000 bytes cover three pages, or four when the start is not
  // page-aligned.
  EXPECT_LE(ResidentPages(p.Buffer().buf, p.Buffer().len), 4u);
  p.Stream().Clear();
  // Clear gives the memory up entirely: capacity 0 and a null Memory pointer.
  EXPECT_EQ(p.Stream().Capacity(), 0u);
  EXPECT_EQ(p.Memory(), nullptr);
}

TEST(TzpEnhanceStream, LargeBlockGivenUpServesTheNextLargeStream) {
  zp::ReleaseCachedBlocks();
  TzpEnhanceStream a;
  a.SetSize(kDefaultChunkSize);
  std::memset(a.Memory(), 7, 5000);
  const uint8_t* block = a.Memory();
  // Clearing a chunk-sized stream puts its block into the cache instead of unmapping it.
  a.Clear();
  EXPECT_EQ(zp::CachedBlockCount(), 1u);
  TzpEnhanceStream small;
  small.SetSize(1000);  // small streams stay on the heap
  EXPECT_EQ(zp::CachedBlockCount(), 1u);
  TzpEnhanceStream b;
  b.Write("xy", 2);
  // Growing to a size the cached block can hold takes that block, so Memory equals the old pointer
  // and the cache is empty again.
  b.SetSize(kDefaultChunkSize - 100);
  EXPECT_EQ(b.Memory(), block);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(b.Memory()), 2), "xy");  // kept across the move
  EXPECT_EQ(zp::CachedBlockCount(), 0u);
}
