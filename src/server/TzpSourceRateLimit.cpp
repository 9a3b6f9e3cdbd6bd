/*
 * Spends one token per datagram from a per-source bucket. The bucket's capacity and refill rate
 * scale with the weight, and it refills by the milliseconds elapsed.
 */
#include "server/TzpSourceRateLimit.h"

#include <algorithm>

void TzpSourceRateLimit::Refill(Bucket& b, uint64_t nowMs) {
  if (nowMs > b.tick) b.tokens = std::min(b.capacity, b.tokens + double(nowMs - b.tick) * b.perMs);
  // A clock earlier than the tick adds nothing and never moves the tick back.
  b.tick = std::max(b.tick, nowMs);
}

bool TzpSourceRateLimit::Allow(const std::string& source, uint32_t weight, uint64_t nowMs) {
  weight = std::max<uint32_t>(weight, 1);
  auto it = buckets_.find(source);
  if (it == buckets_.end()) {
    if (buckets_.size() >= maxSources_) {
      for (auto& [key, bucket] : buckets_) Refill(bucket, nowMs);
      // Only full buckets go: forgetting one loses nothing, since a new bucket starts full.
      std::erase_if(buckets_, [](const auto& e) { return e.second.tokens >= e.second.capacity; });
      if (buckets_.size() >= maxSources_) return false;
    }
    it = buckets_.emplace(source, Bucket{burst_ * weight, burst_ * weight, 0, nowMs}).first;
  }
  Bucket& b = it->second;
  // The weight may have changed since the last datagram.
  b.capacity = burst_ * weight;
  b.perMs = rate_ * weight / 1000.0;
  Refill(b, nowMs);
  // Clamps when the weight dropped, e.g. burst 5 with the weight going from 2 to 1 cuts 10 tokens
  // to 5.
  b.tokens = std::min(b.tokens, b.capacity);
  if (b.tokens < 1) return false;
  b.tokens -= 1;
  return true;
}
