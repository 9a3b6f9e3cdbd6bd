#pragma once
// The server's one logic thread: every session, every handler and the store run here, one call
// at a time in post order. A tick runs every `tickMs` between the posted calls.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

#include "platform/TzpMessageWindow.h"

class TzpServerLoop {
 public:
  TzpServerLoop() = default;
  ~TzpServerLoop();
  TzpServerLoop(const TzpServerLoop&) = delete;
  TzpServerLoop& operator=(const TzpServerLoop&) = delete;

  // Starts the thread; onTick runs on it.
  void Start(std::function<void()> onTick, uint32_t tickMs);
  // From any thread; a call posted after Stop never runs.
  void Post(std::function<void()> fn);
  // Runs fn on the loop thread and waits for it (from another thread only).
  void Call(const std::function<void()>& fn);
  // Runs what is queued, then ends the thread.
  void Stop();
  bool OnLoopThread() const { return std::this_thread::get_id() == thread_.get_id(); }

 private:
  void Run(std::function<void()> onTick, uint32_t tickMs);

  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable ready_;
  zp::TzpPlainMessageLoop* loop_ = nullptr;  // lives on the loop thread's stack
  std::atomic<bool> stopping_{false};
};
