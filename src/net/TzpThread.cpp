#include "net/TzpThread.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>

#include "foundation/TzpException.h"
#include "platform/ZpEvent.h"

struct TzpThread::State {
  std::mutex mutex;
  std::condition_variable cv;
  bool ended = false;
};

TzpThread::~TzpThread() {
  // Neither waits for nor stops the thread; a thread still running is left to finish alone.
  if (thread_.joinable()) {
    if (state_ && Running()) {
      thread_.detach();
    } else {
      thread_.join();
    }
  }
}

void TzpThread::Start() {
  if (state_) return;
  auto st = std::make_shared<State>();
  try {
    thread_ = std::thread([this, st] {
      try {
        Run();
      } catch (...) {
      }
      std::lock_guard<std::mutex> lk(st->mutex);
      st->ended = true;
      st->cv.notify_all();
    });
  } catch (const std::system_error& e) {
    throw TzpException("TzpThread::Start() - _beginthreadex", e.code().value());
  }
  state_ = st;
}

bool TzpThread::Running() const {
  if (!state_) return false;
  std::lock_guard<std::mutex> lk(state_->mutex);
  return !state_->ended;
}

bool TzpThread::Wait(uint32_t timeoutMs) {
  if (!state_ || abandoned_) return true;
  std::unique_lock<std::mutex> lk(state_->mutex);
  auto ended = [this] { return state_->ended; };
  if (timeoutMs == zp::kInfinite) {
    state_->cv.wait(lk, ended);
  } else if (!state_->cv.wait_for(lk, std::chrono::milliseconds(timeoutMs), ended)) {
    return false;
  }
  lk.unlock();
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
  return true;
}

void TzpThread::Terminate(uint32_t) {
  abandoned_ = true;
  if (thread_.joinable()) thread_.detach();
}
