#pragma once
// Event objects in place of the system's: manual- or auto-reset, waited on alone or together
// (wait-for-any, earliest signalled in the list wins) with a time-out in milliseconds.
#include <cstdint>
#include <vector>

#include "platform/ZpMutex.h"

namespace zp {

constexpr uint32_t kInfinite = 0xFFFFFFFFu;
constexpr int kWaitTimeout = -1;

class ZpEvent {
 public:
  explicit ZpEvent(bool manualReset, bool initialState = false);
  ~ZpEvent();
  ZpEvent(const ZpEvent&) = delete;
  ZpEvent& operator=(const ZpEvent&) = delete;

  void Set();
  void Reset();
  bool IsSet() const;
  // True when signalled within the time-out; an auto-reset event is consumed.
  bool Wait(uint32_t timeoutMs = kInfinite);

  // Index of the first signalled event of the list (auto-reset ones are consumed), or kWaitTimeout.
  static int WaitForAny(const std::vector<ZpEvent*>& events, uint32_t timeoutMs = kInfinite);

 private:
  struct Waiter;
  // The first signalled event of the list, consumed when auto-reset, or kWaitTimeout.
  static int Pick(const std::vector<ZpEvent*>& events) ZP_REQUIRES(mutex_);

  // One mutex guards the state of every event, so that a wait-for-any can test and consume a set
  // of events atomically. Events are signalled rarely compared to the work they gate.
  static ZpMutex mutex_;
  bool manual_;
  bool state_ ZP_GUARDED_BY(mutex_);
  std::vector<Waiter*> waiters_ ZP_GUARDED_BY(mutex_);
};

}  // namespace zp
