#pragma once
// Large mapped memory blocks kept for reuse. A stream that gives up a block of a few MiB and one
// that needs a block moments later (receive buffers, packets being built) share it instead of
// mapping fresh pages, which the system must fault in and zero one by one. The cache is bounded
// and gives back, at its next use, every block that has waited longer than a moment, so a burst
// of traffic does not leave its memory behind. Any thread.
#include <cstddef>
#include <cstdint>

namespace zp {

constexpr size_t kBlockCacheMaxBlocks = 32;
constexpr size_t kBlockCacheMaxBytes = size_t(128) << 20;
constexpr uint64_t kBlockCacheIdleMs = 1000;

// The smallest cached block of at least `bytes`, or null.
// `capacity` receives its size.
void* TakeCachedBlock(size_t bytes, size_t& capacity);
// Keeps a mapped block for reuse, or unmaps it when the cache is full.
void ReturnBlock(void* block, size_t capacity);
// Gives every cached block back to the system now.
void ReleaseCachedBlocks();
// Blocks and bytes held now.
size_t CachedBlockCount();
size_t CachedBlockBytes();

}  // namespace zp
