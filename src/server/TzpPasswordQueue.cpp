/*
 * Runs on the logic thread: Submit adds a job to its address's line, and Pump hands jobs to the
 * worker round-robin, moving each served address to the back of turns_ and skipping addresses
 * already at kMaxRunningPerAddress. Each job's slot comes back through Finished, posted to the
 * loop when the work ends, which frees idle lines and pumps again.
 */
#include "server/TzpPasswordQueue.h"

#include <algorithm>

#include "server/TzpPasswordWorker.h"
#include "server/TzpServerLoop.h"

bool TzpPasswordQueue::Submit(const std::string& address, Start start) {
  if (waiting_ >= kMaxWaiting) return false;
  Line& line = lines_[address];
  // An address is in turns_ exactly while its line has waiting jobs, so it appears there at most
  // once.
  if (line.jobs.empty()) turns_.push_back(address);
  line.jobs.push_back(std::move(start));
  ++waiting_;
  Pump();
  return true;
}

void TzpPasswordQueue::Pump() {
  // A job's start may answer a login and so submit another job: that one waits for this loop.
  if (pumping_) return;
  pumping_ = true;
  while (running_ < kMaxRunning) {
    // The first address in turn order with a free per-address slot; e.g. with turns_ holding a
    // then b, and a already running two jobs, b is served while a keeps its place.
    auto turn = std::find_if(turns_.begin(), turns_.end(), [this](const std::string& a) {
      return lines_[a].running < kMaxRunningPerAddress;
    });
    if (turn == turns_.end()) break;
    const std::string address = *turn;
    turns_.erase(turn);
    Line& line = lines_[address];
    Start start = std::move(line.jobs.front());
    line.jobs.pop_front();
    --waiting_;
    if (!line.jobs.empty()) turns_.push_back(address);
    // start runs here on the logic thread; an empty result drops the job without taking a slot.
    std::function<void()> work = start();
    if (!work) {
      if (Line& l = lines_[address]; l.jobs.empty() && l.running == 0) lines_.erase(address);
      continue;
    }
    ++running_;
    ++lines_[address].running;
    worker_.Post([this, address, work = std::move(work)] {
      // The slot comes back after the work's own result, whatever the work does.
      struct Release {
        TzpPasswordQueue* q;
        std::string address;
        // The destructor runs when the work returns or throws, so Finished is posted to the logic
        // thread, which owns the counters.
        ~Release() {
          q->loop_.Post([q = q, address = address] { q->Finished(address); });
        }
      } release{this, address};
      work();
    });
  }
  pumping_ = false;
}

void TzpPasswordQueue::Finished(const std::string& address) {
  --running_;
  auto it = lines_.find(address);
  if (it != lines_.end() && --it->second.running == 0 && it->second.jobs.empty()) lines_.erase(it);
  Pump();
}
