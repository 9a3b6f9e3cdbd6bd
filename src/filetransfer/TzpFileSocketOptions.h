#pragma once
// Timings and limits of the file socket; tests shorten them and inject a clock.
#include <cstdint>
#include <functional>

// Milliseconds of a steady clock.
using ZpClock = std::function<uint64_t()>;

struct TzpFileSocketOptions {
  uint32_t heartbeatIdleMs = 10000;
  // Chunks written and not yet completed at once; bounds the memory a transfer holds.
  uint32_t maxChunksInFlight = 4;
  // A receive that got no chunk for this long (while logged in) asks its source again …
  uint32_t receiveIdleMs = 30000;
  // … and fails after this many unanswered requests.
  uint32_t maxIdleResumes = 4;
  ZpClock clock;  // empty: the steady clock
};
