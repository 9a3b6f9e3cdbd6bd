/*
 * Builds TzpThread on std::thread with a State block shared by the object and the running lambda.
 * The thread marks itself ended under the mutex and notifies; Wait sleeps on the condition
 * variable until then and joins. Terminate and the destructor detach a thread that is still
 * running instead of blocking on it.
 */
#include "net/TzpThread.h"

#include <chrono>
#include <condition_variable>
#include <system_error>

#include "foundation/TzpException.h"
#include "platform/ZpEvent.h"
#include "platform/ZpMutex.h"

struct TzpThread::State {
  zp::ZpMutex mutex;
  std::condition_variable cv;
  bool ended ZP_GUARDED_BY(mutex) = false;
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
  // A second Start is ignored, since state_ is set only once the thread exists.
  if (state_) return;
  auto st = std::make_shared<State>();
  try {
    thread_ = std::thread([this, st] {
      try {
        Run();
      } catch (...) {
      }
      // The lambda holds its own copy of the block, so the flag can still be set after the object
      // has detached the thread.
      zp::ZpMutexLock lk(st->mutex);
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
  zp::ZpMutexLock lk(state_->mutex);
  return !state_->ended;
}

bool TzpThread::Wait(uint32_t timeoutMs) {
  if (!state_ || abandoned_) return true;
  State& st = *state_;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  zp::ZpMutexLock lk(st.mutex);
  while (!st.ended) {
    if (timeoutMs == zp::kInfinite) {
      lk.Wait(st.cv);
    } else if (!lk.WaitUntil(st.cv, deadline) && !st.ended) {
      return false;
    }
  }
  lk.Unlock();
  // The join is skipped on the thread itself, where std::thread::join would raise.
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
  return true;
}

void TzpThread::Terminate(uint32_t) {
  abandoned_ = true;
  if (thread_.joinable()) thread_.detach();
}
