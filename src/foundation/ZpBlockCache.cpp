/*
 * Keeps returned mapped blocks in one process-wide cache behind a mutex, so that TakeCachedBlock
 * can reuse a block instead of mapping a new one. Every take and return first evicts blocks that
 * have sat idle for kBlockCacheIdleMs or longer. Evicted blocks are gathered under the lock and
 * unmapped only after it is released. Takes pick the smallest block that fits. Returns are kept
 * only within the count and byte limits, and are otherwise unmapped at once.
 */
#include "foundation/ZpBlockCache.h"

#include <sys/mman.h>

#include <mutex>
#include <vector>

#include "platform/ZpSystem.h"

namespace zp {
namespace {

struct Block {
  void* memory;
  size_t capacity;
  uint64_t returnedAt;  // tick count
};

struct Cache {
  std::mutex mutex;
  std::vector<Block> blocks;
  size_t bytes = 0;

  // Moves the blocks that waited too long into `out`, to be unmapped outside the lock.
  void TakeStale(uint64_t now, std::vector<Block>& out) {
    for (size_t i = 0; i < blocks.size();) {
      // Unsigned tick difference: a block returned at tick 500 becomes stale at tick 1500 with a
      // 1000 ms idle limit.
      if (now - blocks[i].returnedAt < kBlockCacheIdleMs) {
        ++i;
        continue;
      }
      out.push_back(blocks[i]);
      bytes -= blocks[i].capacity;
      // Swap-with-last removal: i is not advanced, so the moved block is checked next, and block
      // order is not kept.
      blocks[i] = blocks.back();
      blocks.pop_back();
    }
  }
};

Cache& TheCache() {
  static Cache* c = new Cache();  // lives for the process: streams may be freed at exit
  return *c;
}

void Unmap(const std::vector<Block>& blocks) {
  for (const Block& b : blocks) munmap(b.memory, b.capacity);
}

}  // namespace

void* TakeCachedBlock(size_t bytes, size_t& capacity) {
  Cache& c = TheCache();
  std::vector<Block> stale;
  void* found = nullptr;
  {
    std::lock_guard<std::mutex> lk(c.mutex);
    c.TakeStale(TickCount64(), stale);
    size_t best = c.blocks.size();
    for (size_t i = 0; i < c.blocks.size(); ++i) {
      const size_t cap = c.blocks[i].capacity;
      // Best fit: with blocks of 4, 2 and 8 MiB and a 3 MiB request, the 4 MiB block wins. best ==
      // size() means no fit has been found yet.
      if (cap >= bytes && (best == c.blocks.size() || cap < c.blocks[best].capacity)) best = i;
    }
    if (best != c.blocks.size()) {
      found = c.blocks[best].memory;
      capacity = c.blocks[best].capacity;
      c.bytes -= capacity;
      c.blocks[best] = c.blocks.back();
      c.blocks.pop_back();
    }
  }
  Unmap(stale);
  return found;
}

void ReturnBlock(void* block, size_t capacity) {
  Cache& c = TheCache();
  std::vector<Block> stale;
  {
    std::lock_guard<std::mutex> lk(c.mutex);
    const uint64_t now = TickCount64();
    c.TakeStale(now, stale);
    if (c.blocks.size() < kBlockCacheMaxBlocks && c.bytes + capacity <= kBlockCacheMaxBytes) {
      c.blocks.push_back({block, capacity, now});
      c.bytes += capacity;
      // Cleared so that the munmap below runs only when the cache refused the block.
      block = nullptr;
    }
  }
  Unmap(stale);
  if (block) munmap(block, capacity);
}

void ReleaseCachedBlocks() {
  Cache& c = TheCache();
  std::vector<Block> all;
  {
    std::lock_guard<std::mutex> lk(c.mutex);
    all.swap(c.blocks);
    c.bytes = 0;
  }
  Unmap(all);
}

size_t CachedBlockCount() {
  Cache& c = TheCache();
  std::lock_guard<std::mutex> lk(c.mutex);
  return c.blocks.size();
}

size_t CachedBlockBytes() {
  Cache& c = TheCache();
  std::lock_guard<std::mutex> lk(c.mutex);
  return c.bytes;
}

}  // namespace zp
