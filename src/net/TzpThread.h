#pragma once
// A thread object with an overridable body. Start runs Run on a new thread; exceptions escaping
// Run are swallowed. Terminate cannot kill a thread safely here: it abandons it instead (Wait and
// the owner stop waiting for it; the thread finishes its current work on its own).
#include <cstdint>
#include <memory>
#include <thread>

class TzpThread {
 public:
  TzpThread() = default;
  virtual ~TzpThread();
  TzpThread(const TzpThread&) = delete;
  TzpThread& operator=(const TzpThread&) = delete;

  virtual void Run() {}

  void Start();
  // True when the thread has ended (or was never started, or was abandoned); false on time-out.
  bool Wait(uint32_t timeoutMs);
  void Terminate(uint32_t exitCode = 0);
  bool Started() const { return state_ != nullptr; }
  bool Abandoned() const { return abandoned_; }
  // True while the thread body runs.
  bool Running() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
  std::thread thread_;
  bool abandoned_ = false;
};
