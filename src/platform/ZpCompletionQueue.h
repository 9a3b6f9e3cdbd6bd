#pragma once
// The completion port in place of the system's: completions (key, byte count, overlapped pointer,
// error code) are posted from any thread and taken in order by waiting threads.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

namespace zp {

struct ZpCompletion {
  uintptr_t key = 0;
  uint32_t bytes = 0;
  void* overlapped = nullptr;
  uint32_t error = 0;  // 0 = the operation succeeded; otherwise a Windows Sockets style code
};

class ZpCompletionQueue {
 public:
  void Post(const ZpCompletion& c);
  // False when the time-out passed with nothing queued.
  bool Get(ZpCompletion& out, uint32_t timeoutMs);
  size_t Size() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<ZpCompletion> queue_;
};

}  // namespace zp
