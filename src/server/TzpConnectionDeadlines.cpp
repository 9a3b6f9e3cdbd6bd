/*
 * Checks one connection per call: CloseIfOverdue is called for each unit with the current tick and
 * counts its closures by reason, and Report logs those counts and resets them.
 */
#include "server/TzpConnectionDeadlines.h"

#include "net/TzpCommUnit.h"
#include "server/TzpServerLog.h"

bool TzpConnectionDeadlines::CloseIfOverdue(TzpCommUnit& unit, bool loggedIn, uint64_t now) {
  if (loggedIn || !unit.IsValid()) return false;
  const uint64_t start = unit.AttachTick();
  // A tick earlier than the start gives an age of 0 rather than wrapping round to a huge age.
  const uint64_t age = now > start ? now - start : 0;
  size_t* count = nullptr;
  // The frame deadline comes first. With 5000 and 30000 ms, a silent connection closes at 5000 as
  // "no frame", while one that sent a frame lasts until 30000 and then closes as "no login".
  if (firstFrameMs_ != 0 && age >= firstFrameMs_ && unit.FramesReceived() == 0) {
    count = &noFrame_;
  } else if (loginMs_ != 0 && age >= loginMs_) {
    count = &noLogin_;
  }
  if (!count) return false;
  ++*count;
  zpserver::Debug(portName_ + " port: closing " + unit.PeerAddress() +
                  (count == &noFrame_ ? ": no complete frame" : ": no login"));
  unit.InternalClose();
  return true;
}

void TzpConnectionDeadlines::Report() {
  auto line = [this](size_t& n, uint32_t ms, const char* what) {
    if (n == 0) return;
    zpserver::Log(portName_ + " port: closed " + std::to_string(n) + " connection(s) that sent " + what +
                  " within " + std::to_string(ms) + " ms");
    n = 0;
  };
  line(noFrame_, firstFrameMs_, "no complete frame");
  line(noLogin_, loginMs_, "no login");
}
