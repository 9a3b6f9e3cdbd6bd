#pragma once
// The completion port in place of the system's: completions (key, byte count, overlapped pointer,
// error code) are posted from any thread and taken in order by waiting threads.
//
// As with the system's port, a completion posted while threads wait is handed straight to one of
// them: the one that began waiting last, which is the likeliest to be still running. A thread
// that begins to wait first keeps looking for a moment (yielding the processor between looks)
// before it sleeps, so that a steady flow of completions costs no sleep and wake-up per
// completion. A completion posted by a thread that is itself working through this queue stays
// queued for that thread, which takes it when it comes back, instead of waking another thread.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "platform/ZpMutex.h"

namespace zp {

struct ZpCompletion {
  uintptr_t key = 0;
  uint32_t bytes = 0;
  void* overlapped = nullptr;
  uint32_t error = 0;  // 0 = the operation succeeded; otherwise a Windows Sockets style code
  // Set for work of the socket layer that the port's threads perform: the thread that takes
  // the item runs work(key, bytes) and goes on waiting instead of returning it.
  void (*work)(uintptr_t key, uint32_t bytes) = nullptr;
};

class ZpCompletionQueue {
 public:
  // How long a thread that found nothing keeps looking before it sleeps.
  static constexpr uint32_t kSpinMicroseconds = 20;

  void Post(const ZpCompletion& c);
  // False when the time-out passed with nothing queued. Runs the work items it takes.
  bool Get(ZpCompletion& out, uint32_t timeoutMs);
  size_t Size() const;
  // Threads waiting in Get now.
  size_t WaitingCount() const;
  // Runs each time a completion (not a work item) is taken: when a waiting thread is handed one
  // (on the posting thread) or when a thread finds one queued. Runs under the queue's lock; set
  // before use.
  void SetTakeHook(std::function<void()> hook) { onTake_ = std::move(hook); }

 private:
  // A thread waiting in Get; lives on that thread's stack.
  struct Waiter {
    std::condition_variable cv;
    ZpCompletion item;
    std::atomic<bool> handed{false};
    bool spinning = true;  // guarded by the queue's mutex_
  };

  void SpinUntilHanded(Waiter& w, uint32_t timeoutMs);
  // Takes the next item, waiting until the deadline; false on time-out.
  bool Take(ZpCompletion& out, uint32_t timeoutMs, std::chrono::steady_clock::time_point deadline);

  mutable ZpMutex mutex_;
  std::deque<ZpCompletion> queue_ ZP_GUARDED_BY(mutex_);
  std::vector<Waiter*> waiters_ ZP_GUARDED_BY(mutex_);  // the last one began waiting last
  std::function<void()> onTake_;
};

}  // namespace zp
