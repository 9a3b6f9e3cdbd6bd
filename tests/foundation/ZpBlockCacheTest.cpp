/*
 * Exercises the block cache's free functions with blocks mapped by hand through mmap. ReturnBlock
 * hands a mapping to the cache. TakeCachedBlock gives back the smallest cached block at least as
 * large as the request, along with its real size. The cache keeps at most kBlockCacheMaxBlocks
 * blocks and kBlockCacheMaxBytes bytes, and the fixture empties it before and after each test.
 */
#include <gtest/gtest.h>
#include <sys/mman.h>

#include <thread>
#include <vector>

#include "foundation/ZpBlockCache.h"

namespace {

constexpr size_t kMiB = size_t(1) << 20;

void* Map(size_t n) {
  void* p = mmap(nullptr, n, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  EXPECT_NE(p, MAP_FAILED);
  return p;
}

class BlockCacheTest : public ::testing::Test {
 protected:
  void SetUp() override { zp::ReleaseCachedBlocks(); }
  void TearDown() override { zp::ReleaseCachedBlocks(); }
};

TEST_F(BlockCacheTest, HandsOutTheSmallestBlockThatFits) {
  void* four = Map(4 * kMiB);
  void* six = Map(6 * kMiB);
  zp::ReturnBlock(six, 6 * kMiB);
  zp::ReturnBlock(four, 4 * kMiB);
  EXPECT_EQ(zp::CachedBlockBytes(), 10 * kMiB);
  size_t cap = 0;
  // 7 MiB fits neither block, so nothing is taken.
  EXPECT_EQ(zp::TakeCachedBlock(7 * kMiB, cap), nullptr);
  EXPECT_EQ(zp::TakeCachedBlock(3 * kMiB, cap), four);
  EXPECT_EQ(cap, 4 * kMiB);
  // Only the 6 MiB block is left, so a 4 MiB request gets it with capacity 6 MiB.
  EXPECT_EQ(zp::TakeCachedBlock(4 * kMiB, cap), six);
  EXPECT_EQ(cap, 6 * kMiB);
  EXPECT_EQ(zp::CachedBlockCount(), 0u);
  EXPECT_EQ(zp::CachedBlockBytes(), 0u);
  munmap(four, 4 * kMiB);
  munmap(six, 6 * kMiB);
}

TEST_F(BlockCacheTest, KeepsNoMoreThanItsBounds) {
  for (size_t i = 0; i < zp::kBlockCacheMaxBlocks + 5; ++i) zp::ReturnBlock(Map(kMiB), kMiB);
  EXPECT_EQ(zp::CachedBlockCount(), zp::kBlockCacheMaxBlocks);
  zp::ReleaseCachedBlocks();
  const size_t big = zp::kBlockCacheMaxBytes / 2 + kMiB;
  zp::ReturnBlock(Map(big), big);
  zp::ReturnBlock(Map(big), big);  // over the byte bound: unmapped
  EXPECT_EQ(zp::CachedBlockCount(), 1u);
  EXPECT_EQ(zp::CachedBlockBytes(), big);
}

TEST_F(BlockCacheTest, BlocksLeftWaitingAreGivenBackAtTheNextUse) {
  zp::ReturnBlock(Map(2 * kMiB), 2 * kMiB);
  // After waiting longer than kBlockCacheIdleMs, the next ReturnBlock first gives back the idle 2
  // MiB block.
  std::this_thread::sleep_for(std::chrono::milliseconds(zp::kBlockCacheIdleMs + 200));
  zp::ReturnBlock(Map(kMiB), kMiB);
  EXPECT_EQ(zp::CachedBlockCount(), 1u);
  EXPECT_EQ(zp::CachedBlockBytes(), kMiB);
}

}  // namespace
