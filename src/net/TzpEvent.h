#pragma once
// An event object: manual or auto reset, waited on alone or with others.
#include <cstdint>

#include "net/ZpNetFlags.h"
#include "platform/ZpEvent.h"

class TzpEvent {
 public:
  explicit TzpEvent(ZpEventReset reset, ZpEventInitially initially = ZpEventInitially::kClear)
      : event_(reset == ZpEventReset::kManual, initially == ZpEventInitially::kSet) {}
  void Set() { event_.Set(); }
  void Reset() { event_.Reset(); }
  bool IsSet() const { return event_.IsSet(); }
  // Waits without limit.
  void Wait();
  // True only when signalled within the time-out.
  bool Wait(uint32_t timeoutMs) { return event_.Wait(timeoutMs); }
  zp::ZpEvent* GetHandle() { return &event_; }

 private:
  zp::ZpEvent event_;
};
