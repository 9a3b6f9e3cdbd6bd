#pragma once
// Hidden message windows in place of the system's: any thread posts (message, wParam, lParam);
// the window's handler runs on the thread of its message loop, one message at a time, in post
// order. The GUI runs the loop inside Qt's event loop; the CLI, the server and tests run the
// plain blocking loop below.
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>

#include "platform/ZpMutex.h"
#include "platform/ZpThreadChecker.h"

namespace zp {

// Delivers posted calls on one thread in post order.
class TzpMessageLoop {
 public:
  virtual ~TzpMessageLoop() = default;
  virtual void PostCall(std::function<void()> fn) = 0;
  // Runs the loop on its own thread until `done` returns true or the time-out passes; returns
  // done(). Used to wait for something the loop's own calls bring (a flush before exit).
  virtual bool RunUntil(const std::function<bool()>& done, uint32_t timeoutMs) = 0;
  // The loop of the calling thread (set by whoever runs it), or null.
  static TzpMessageLoop* Current();
  static void SetCurrent(TzpMessageLoop* loop);
};

// A blocking loop for programs without a GUI. Owned and run by one thread: the one that built it
// (Run, RunUntil and ProcessPending check it); PostCall and Quit from any thread.
class TzpPlainMessageLoop : public TzpMessageLoop {
 public:
  static constexpr int kPollMs = 10;
  TzpPlainMessageLoop();  // becomes the calling thread's current loop
  ~TzpPlainMessageLoop() override;
  void PostCall(std::function<void()> fn) override;
  // Runs until Quit.
  void Run();
  // Runs until `done` returns true (checked after every call, and every kPollMs) or the time-out
  // passes; returns done().
  bool RunUntil(const std::function<bool()>& done, uint32_t timeoutMs) override;
  // Runs every call already queued; returns how many ran.
  size_t ProcessPending();
  void Quit();  // from any thread

 private:
  // The first queued call, or an empty one.
  std::function<void()> TakeOne() ZP_REQUIRES(mutex_);
  bool Idle() const ZP_REQUIRES(mutex_) { return !quit_ && queue_.empty(); }
  ZpMutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> queue_ ZP_GUARDED_BY(mutex_);
  bool quit_ ZP_GUARDED_BY(mutex_) = false;
  ZpThreadChecker thread_{"TzpPlainMessageLoop"};
};

class TzpMessageWindow {
 public:
  using Handler = std::function<void(uint32_t msg, uintptr_t wParam, intptr_t lParam)>;
  // The window belongs to `loop` (by default the creating thread's); create and destroy it there.
  explicit TzpMessageWindow(Handler handler, TzpMessageLoop* loop = TzpMessageLoop::Current());
  ~TzpMessageWindow();  // closes the window
  TzpMessageWindow(const TzpMessageWindow&) = delete;
  TzpMessageWindow& operator=(const TzpMessageWindow&) = delete;

  // From any thread. False when the window has been destroyed or has no loop; the message is
  // then not delivered and the caller keeps what it would have handed over.
  bool Post(uint32_t msg, uintptr_t wParam = 0, intptr_t lParam = 0);
  // Runs `call` on the window's thread like a posted message, in post order with the others.
  // Calls not run when the window is destroyed are dropped unrun by its destructor, and what they
  // hold (a packet reference, a text) is freed there, on the window's thread. False when the window
  // has been destroyed or has no loop; the call is then dropped at once.
  bool PostCall(std::function<void()> call);
  // Takes no more posts and drops the calls not run yet (freeing what they hold). Window's thread.
  void Close();

 private:
  struct State {
    ZpMutex mutex;
    bool alive ZP_GUARDED_BY(mutex) = true;
    Handler handler;  // set before the first post, then only read
    std::deque<std::function<void()>> calls ZP_GUARDED_BY(mutex);  // posted by PostCall, not run yet
  };
  // False when the window is gone (or has no loop): nothing may be posted.
  bool Open();
  std::shared_ptr<State> state_;
  TzpMessageLoop* loop_;
};

}  // namespace zp
