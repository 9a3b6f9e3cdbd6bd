#pragma once
// The deadlines of a new connection on one port: a first complete frame soon after it opened,
// and a login some time later. Closes the connections past them and logs how many, one line
// per reason and tick. Logic thread.
#include <cstddef>
#include <cstdint>
#include <string>

class TzpCommUnit;

class TzpConnectionDeadlines {
 public:
  // Deadlines in ms from the connection's start; 0 = none.
  TzpConnectionDeadlines(std::string portName, uint32_t firstFrameMs, uint32_t loginMs)
      : portName_(std::move(portName)), firstFrameMs_(firstFrameMs), loginMs_(loginMs) {}

  // Closes the connection when it is past a deadline at `now` (tick ms); `loggedIn` is true for a
  // connection logged in or with its login being checked. True when it was closed.
  bool CloseIfOverdue(TzpCommUnit& unit, bool loggedIn, uint64_t now);
  // Writes what this tick closed, if anything.
  void Report();

 private:
  const std::string portName_;
  const uint32_t firstFrameMs_;
  const uint32_t loginMs_;
  size_t noFrame_ = 0;
  size_t noLogin_ = 0;
};
