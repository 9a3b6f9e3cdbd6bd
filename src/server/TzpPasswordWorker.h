#pragma once
// One background thread for password hashing and checking, so that a login's Argon2id work never
// stalls the logic thread. Jobs post their results back to the logic thread themselves.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class TzpPasswordWorker {
 public:
  TzpPasswordWorker() = default;
  ~TzpPasswordWorker() { Stop(); }
  TzpPasswordWorker(const TzpPasswordWorker&) = delete;
  TzpPasswordWorker& operator=(const TzpPasswordWorker&) = delete;

  void Start();
  // From any thread; dropped when the worker is not running.
  void Post(std::function<void()> job);
  // Lets the running job finish, drops the queued ones and ends the thread.
  void Stop();

 private:
  void Run();

  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
  bool running_ = false;
};
