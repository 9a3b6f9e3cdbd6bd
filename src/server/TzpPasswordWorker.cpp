/*
 * Runs posted jobs one at a time and in order on a single thread; mutex_ guards jobs_ and
 * running_, and cv_ wakes the thread for a new job or a stop. Start must come before Post for a
 * job to be kept.
 */
#include "server/TzpPasswordWorker.h"

#include "server/TzpServerLog.h"

void TzpPasswordWorker::Start() {
  std::lock_guard<std::mutex> lk(mutex_);
  if (running_) return;
  running_ = true;
  thread_ = std::thread(&TzpPasswordWorker::Run, this);
}

void TzpPasswordWorker::Post(std::function<void()> job) {
  {
    std::lock_guard<std::mutex> lk(mutex_);
    if (!running_) return;
    jobs_.push_back(std::move(job));
  }
  // Notifying after the lock is released lets the woken thread take it without waiting.
  cv_.notify_one();
}

void TzpPasswordWorker::Stop() {
  {
    std::lock_guard<std::mutex> lk(mutex_);
    if (!running_) return;
    running_ = false;
    jobs_.clear();
  }
  cv_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void TzpPasswordWorker::Run() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock<std::mutex> lk(mutex_);
      // The predicate covers spurious wakeups; a stop wins over jobs still queued.
      cv_.wait(lk, [this] { return !running_ || !jobs_.empty(); });
      if (!running_) return;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    try {
      job();
    } catch (const std::exception& e) {
      zpserver::Log(std::string("password job failed: ") + e.what());
    }
  }
}
