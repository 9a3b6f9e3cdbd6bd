#pragma once
// Password work waiting for the password worker, taken in turns by client address, so that
// guessing from one address holds up only that address's logins. At most kMaxRunning jobs are
// with the worker at once, at most kMaxRunningPerAddress of one address; what waits beyond
// kMaxWaiting is refused. Logic thread; the worker's jobs report back through the loop.
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <string>

class TzpPasswordWorker;
class TzpServerLoop;

class TzpPasswordQueue {
 public:
  static constexpr size_t kMaxRunning = 4;
  static constexpr size_t kMaxRunningPerAddress = 2;
  static constexpr size_t kMaxWaiting = 4096;

  // Called on the logic thread when a job's turn comes: returns the work for the worker thread
  // (which posts its own result to the loop), or nothing when the job is no longer wanted.
  using Start = std::function<std::function<void()>()>;

  TzpPasswordQueue(TzpPasswordWorker& worker, TzpServerLoop& loop) : worker_(worker), loop_(loop) {}

  // Queues a job of the address; false when too many wait (nothing is queued then).
  bool Submit(const std::string& address, Start start);
  size_t Waiting() const { return waiting_; }
  size_t Running() const { return running_; }

 private:
  struct Line {
    std::deque<Start> jobs;
    size_t running = 0;
  };

  // Hands jobs to the worker while there is room, one address after the other.
  void Pump();
  void Finished(const std::string& address);

  TzpPasswordWorker& worker_;
  TzpServerLoop& loop_;
  std::map<std::string, Line> lines_;
  std::deque<std::string> turns_;  // addresses with jobs waiting, next turn first
  size_t waiting_ = 0;
  size_t running_ = 0;
  bool pumping_ = false;
};
