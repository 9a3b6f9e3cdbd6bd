#include "platform/TzpMessageWindow.h"

#include <algorithm>
#include <chrono>

namespace zp {
namespace {
thread_local TzpMessageLoop* tCurrentLoop = nullptr;
}

TzpMessageLoop* TzpMessageLoop::Current() { return tCurrentLoop; }
void TzpMessageLoop::SetCurrent(TzpMessageLoop* loop) { tCurrentLoop = loop; }

TzpPlainMessageLoop::TzpPlainMessageLoop() { SetCurrent(this); }

TzpPlainMessageLoop::~TzpPlainMessageLoop() {
  if (Current() == this) SetCurrent(nullptr);
}

void TzpPlainMessageLoop::PostCall(std::function<void()> fn) {
  {
    std::lock_guard<std::mutex> lk(mutex_);
    queue_.push_back(std::move(fn));
  }
  cv_.notify_one();
}

bool TzpPlainMessageLoop::RunOne(std::unique_lock<std::mutex>& lk) {
  if (queue_.empty()) return false;
  auto fn = std::move(queue_.front());
  queue_.pop_front();
  lk.unlock();
  fn();
  lk.lock();
  return true;
}

void TzpPlainMessageLoop::Run() {
  ZP_ASSERT_ON_THREAD(thread_);
  std::unique_lock<std::mutex> lk(mutex_);
  quit_ = false;
  while (!quit_) {
    cv_.wait(lk, [this] { return quit_ || !queue_.empty(); });
    while (!quit_ && RunOne(lk)) {
    }
  }
}

bool TzpPlainMessageLoop::RunUntil(const std::function<bool()>& done, uint32_t timeoutMs) {
  ZP_ASSERT_ON_THREAD(thread_);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  std::unique_lock<std::mutex> lk(mutex_);
  quit_ = false;
  for (;;) {
    while (RunOne(lk)) {
      lk.unlock();
      bool d = done();
      lk.lock();
      if (d) return true;
    }
    lk.unlock();
    bool d = done();
    lk.lock();
    if (d) return true;
    if (quit_) return false;
    if (std::chrono::steady_clock::now() >= deadline) {
      lk.unlock();
      return done();
    }
    // `done` may turn true through other threads without a post: look again now and then.
    auto slice = std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(kPollMs));
    cv_.wait_until(lk, slice, [this] { return quit_ || !queue_.empty(); });
  }
}

size_t TzpPlainMessageLoop::ProcessPending() {
  ZP_ASSERT_ON_THREAD(thread_);
  std::unique_lock<std::mutex> lk(mutex_);
  size_t n = queue_.size(), ran = 0;
  while (ran < n && RunOne(lk)) ++ran;
  return ran;
}

void TzpPlainMessageLoop::Quit() {
  {
    std::lock_guard<std::mutex> lk(mutex_);
    quit_ = true;
  }
  cv_.notify_all();
}

TzpMessageWindow::TzpMessageWindow(Handler handler, TzpMessageLoop* loop)
    : state_(std::make_shared<State>()), loop_(loop) {
  state_->handler = std::move(handler);
}

TzpMessageWindow::~TzpMessageWindow() {
  std::lock_guard<std::mutex> lk(state_->mutex);
  state_->alive = false;
}

bool TzpMessageWindow::Post(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  {
    std::lock_guard<std::mutex> lk(state_->mutex);
    if (!state_->alive || !loop_) return false;
  }
  auto st = state_;
  loop_->PostCall([st, msg, wParam, lParam] {
    {
      std::lock_guard<std::mutex> lk(st->mutex);
      if (!st->alive) return;
    }
    // The window is destroyed only on this thread, so it stays alive during the call.
    st->handler(msg, wParam, lParam);
  });
  return true;
}

bool TzpMessageWindow::PostCall(std::function<void()> call) {
  {
    std::lock_guard<std::mutex> lk(state_->mutex);
    if (!state_->alive || !loop_) return false;
  }
  auto st = state_;
  loop_->PostCall([st, call = std::move(call)] {
    {
      std::lock_guard<std::mutex> lk(st->mutex);
      if (!st->alive) return;
    }
    call();
  });
  return true;
}

}  // namespace zp
