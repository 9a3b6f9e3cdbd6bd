#include "platform/ZpCompletionQueue.h"

#include <chrono>

#include "platform/ZpEvent.h"

namespace zp {

void ZpCompletionQueue::Post(const ZpCompletion& c) {
  {
    std::lock_guard<std::mutex> lk(mutex_);
    queue_.push_back(c);
  }
  cv_.notify_one();
}

bool ZpCompletionQueue::Get(ZpCompletion& out, uint32_t timeoutMs) {
  std::unique_lock<std::mutex> lk(mutex_);
  auto ready = [this] { return !queue_.empty(); };
  if (timeoutMs == kInfinite) {
    cv_.wait(lk, ready);
  } else if (!cv_.wait_for(lk, std::chrono::milliseconds(timeoutMs), ready)) {
    return false;
  }
  out = queue_.front();
  queue_.pop_front();
  return true;
}

size_t ZpCompletionQueue::Size() const {
  std::lock_guard<std::mutex> lk(mutex_);
  return queue_.size();
}

}  // namespace zp
