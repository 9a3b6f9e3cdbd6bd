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
    ZpMutexLock lk(mutex_);
    queue_.push_back(std::move(fn));
  }
  cv_.notify_one();
}

std::function<void()> TzpPlainMessageLoop::TakeOne() {
  if (queue_.empty()) return nullptr;
  auto fn = std::move(queue_.front());
  queue_.pop_front();
  return fn;
}

// Each call runs with the lock let go and is destroyed before the lock is taken again, so what it
// holds may post from its destructor.
void TzpPlainMessageLoop::Run() {
  ZP_ASSERT_ON_THREAD(thread_);
  ZpMutexLock lk(mutex_);
  quit_ = false;
  while (!quit_) {
    while (Idle()) lk.Wait(cv_);
    while (!quit_) {
      auto fn = TakeOne();
      if (!fn) break;
      lk.Unlock();
      fn();
      fn = nullptr;
      lk.Lock();
    }
  }
}

bool TzpPlainMessageLoop::RunUntil(const std::function<bool()>& done, uint32_t timeoutMs) {
  ZP_ASSERT_ON_THREAD(thread_);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  ZpMutexLock lk(mutex_);
  quit_ = false;
  for (;;) {
    for (auto fn = TakeOne(); fn; fn = TakeOne()) {
      lk.Unlock();
      fn();
      fn = nullptr;
      const bool d = done();
      lk.Lock();
      if (d) return true;
    }
    lk.Unlock();
    bool d = done();
    lk.Lock();
    if (d) return true;
    if (quit_) return false;
    if (std::chrono::steady_clock::now() >= deadline) {
      lk.Unlock();
      return done();
    }
    // `done` may turn true through other threads without a post: look again now and then.
    auto slice = std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(kPollMs));
    while (Idle() && lk.WaitUntil(cv_, slice)) {
    }
  }
}

size_t TzpPlainMessageLoop::ProcessPending() {
  ZP_ASSERT_ON_THREAD(thread_);
  ZpMutexLock lk(mutex_);
  size_t n = queue_.size(), ran = 0;
  for (; ran < n; ++ran) {
    auto fn = TakeOne();
    if (!fn) break;
    lk.Unlock();
    fn();
    fn = nullptr;
    lk.Lock();
  }
  return ran;
}

void TzpPlainMessageLoop::Quit() {
  {
    ZpMutexLock lk(mutex_);
    quit_ = true;
  }
  cv_.notify_all();
}

TzpMessageWindow::TzpMessageWindow(Handler handler, TzpMessageLoop* loop)
    : state_(std::make_shared<State>()), loop_(loop) {
  state_->handler = std::move(handler);
}

TzpMessageWindow::~TzpMessageWindow() { Close(); }

void TzpMessageWindow::Close() {
  std::deque<std::function<void()>> dropped;
  {
    ZpMutexLock lk(state_->mutex);
    state_->alive = false;
    dropped.swap(state_->calls);
  }
}

bool TzpMessageWindow::Open() {
  ZpMutexLock lk(state_->mutex);
  return state_->alive && loop_;
}

bool TzpMessageWindow::Post(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  if (!Open()) return false;
  auto st = state_;
  loop_->PostCall([st, msg, wParam, lParam] {
    {
      ZpMutexLock lk(st->mutex);
      if (!st->alive) return;
    }
    // The window is destroyed only on this thread, so it stays alive during the call.
    st->handler(msg, wParam, lParam);
  });
  return true;
}

bool TzpMessageWindow::PostCall(std::function<void()> call) {
  {
    ZpMutexLock lk(state_->mutex);
    if (!state_->alive || !loop_) return false;
    state_->calls.push_back(std::move(call));
  }
  // One loop entry per call: each takes the oldest call of this window, so post order holds.
  auto st = state_;
  loop_->PostCall([st] {
    std::function<void()> next;
    {
      ZpMutexLock lk(st->mutex);
      if (!st->alive || st->calls.empty()) return;
      next = std::move(st->calls.front());
      st->calls.pop_front();
    }
    next();
  });
  return true;
}

}  // namespace zp
