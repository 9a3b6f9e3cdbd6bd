#pragma once
// A token bucket per source address. A source's allowance grows with its weight (the sessions
// behind it: an office behind one NAT address shares one source). The table of sources is
// bounded: buckets that have filled up again are forgotten first, and a new source finds no room
// while all are in use. One thread.
#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>

class TzpSourceRateLimit {
 public:
  // Per unit of weight: tokens a source may spend at once, and tokens added per second.
  TzpSourceRateLimit(double burstPerWeight, double perSecondPerWeight, size_t maxSources)
      : burst_(burstPerWeight), rate_(perSecondPerWeight), maxSources_(maxSources) {}

  // Spends a token of the source at `nowMs` (a steady tick); false when it has none left.
  bool Allow(const std::string& source, uint32_t weight, uint64_t nowMs);
  size_t Sources() const { return buckets_.size(); }

 private:
  struct Bucket {
    double tokens = 0;
    double capacity = 0;
    double perMs = 0;
    uint64_t tick = 0;
  };
  static void Refill(Bucket& b, uint64_t nowMs);

  const double burst_;
  const double rate_;
  const size_t maxSources_;
  std::unordered_map<std::string, Bucket> buckets_;
};
