#pragma once
// Event objects in place of the system's: manual- or auto-reset, waited on alone or together
// (wait-for-any, earliest signalled in the list wins) with a time-out in milliseconds.
#include <cstdint>
#include <vector>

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
  bool manual_;
  bool state_;
  std::vector<Waiter*> waiters_;
};

}  // namespace zp
