/*
 * Runs one thread around a message loop that lives on that thread's stack. Start blocks until the
 * thread has published its loop pointer. Post and Call reach the loop through that pointer under
 * the mutex, so once the pointer is cleared they become no-ops. Stop sets the flag, wakes the loop
 * with an empty call and joins. The thread then clears the pointer and drains what was already
 * queued.
 */
#include "server/TzpServerLoop.h"

#include <future>

#include "platform/ZpSystem.h"

TzpServerLoop::~TzpServerLoop() { Stop(); }

void TzpServerLoop::Start(std::function<void()> onTick, uint32_t tickMs) {
  std::unique_lock<std::mutex> lk(mutex_);
  thread_ = std::thread(&TzpServerLoop::Run, this, std::move(onTick), tickMs);
  ready_.wait(lk, [this] { return loop_ != nullptr; });
}

void TzpServerLoop::Run(std::function<void()> onTick, uint32_t tickMs) {
  zp::TzpPlainMessageLoop loop;
  {
    std::lock_guard<std::mutex> lk(mutex_);
    loop_ = &loop;
  }
  ready_.notify_all();
  uint64_t nextTick = zp::TickCount64() + tickMs;
  while (!stopping_) {
    // RunUntil returns once stopping is set or the tick is due, so the tick runs between posted
    // calls rather than during one.
    loop.RunUntil([&] { return stopping_.load() || zp::TickCount64() >= nextTick; }, tickMs);
    if (!stopping_ && zp::TickCount64() >= nextTick) {
      onTick();
      nextTick = zp::TickCount64() + tickMs;
    }
  }
  {
    std::lock_guard<std::mutex> lk(mutex_);
    loop_ = nullptr;  // later posts are dropped; what is queued still runs
  }
  // Draining repeats until a pass runs nothing, so calls queued by drained calls still run.
  while (loop.ProcessPending() != 0) {
  }
}

void TzpServerLoop::Post(std::function<void()> fn) {
  std::lock_guard<std::mutex> lk(mutex_);
  if (loop_) loop_->PostCall(std::move(fn));
}

// fn runs on the loop thread, and any exception it throws is rethrown here. Capturing by reference
// is safe because this thread waits. If the loop has stopped, fn does not run and Call returns at
// once. Called from the loop thread itself, it would wait forever for a call queued behind the
// current one.
void TzpServerLoop::Call(const std::function<void()>& fn) {
  std::promise<void> done;
  std::future<void> f = done.get_future();
  bool posted = false;
  {
    std::lock_guard<std::mutex> lk(mutex_);
    if (loop_) {
      loop_->PostCall([&] {
        try {
          fn();
          done.set_value();
        } catch (...) {
          done.set_exception(std::current_exception());
        }
      });
      posted = true;
    }
  }
  if (posted) f.get();
}

void TzpServerLoop::Stop() {
  if (!thread_.joinable()) return;
  stopping_ = true;
  Post([] {});  // wakes the loop
  thread_.join();
}
