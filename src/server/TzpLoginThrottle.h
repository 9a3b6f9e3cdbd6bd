#pragma once
// Back-off of failed logins, per account and per client address. A few failures are free; each
// one after them doubles the wait before the next attempt is checked, up to a bound. An account
// also has only as many checks running at once as it has free failures left, so that parallel
// guesses count too. Records are forgotten after a quiet while, and there are at most
// kMaxRecords of each kind. Logic thread.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>

// The limits; tests shorten them and turn a clock of their own.
struct TzpLoginLimits {
  static constexpr uint32_t kAccountFreeFailures = 5;
  // An office behind one address mistypes more often than one person.
  static constexpr uint32_t kAddressFreeFailures = 30;
  static constexpr uint32_t kFirstDelayMs = 1000;
  static constexpr uint32_t kMaxDelayMs = 5 * 60 * 1000;
  // A record without a failure for this long (and not backed off) is forgotten.
  static constexpr uint32_t kForgetAfterMs = 15 * 60 * 1000;

  uint32_t accountFreeFailures = kAccountFreeFailures;
  uint32_t addressFreeFailures = kAddressFreeFailures;
  uint32_t firstDelayMs = kFirstDelayMs;
  uint32_t maxDelayMs = kMaxDelayMs;
  uint32_t forgetAfterMs = kForgetAfterMs;
  std::function<uint64_t()> clock;  // milliseconds of a steady clock; empty: the system's
};

class TzpLoginThrottle {
 public:
  static constexpr size_t kMaxRecords = 65536;

  explicit TzpLoginThrottle(TzpLoginLimits limits);

  // Whether a login of the account from the address may be checked now. When it may, the check
  // counts as running until Finish or Abandon.
  bool Admit(const std::string& account, const std::string& address);
  // Whether the account or the address is backed off now (checks running aside): a check that
  // waited for its turn asks again before it starts.
  bool BackedOff(const std::string& account, const std::string& address);
  // The admitted check ended: a failure counts against the account and the address, a success
  // clears the account's failures.
  void Finish(const std::string& account, const std::string& address, bool ok);
  // The admitted check did not run.
  void Abandon(const std::string& account);

  // How long the next attempt must wait after `failures` failures with `free` of them free.
  uint64_t DelayAfter(uint32_t failures, uint32_t free) const;

 private:
  struct Record {
    uint32_t failures = 0;
    uint32_t checking = 0;
    uint64_t lastFailure = 0;
    uint64_t until = 0;  // backed off until then
  };
  using Records = std::unordered_map<std::string, Record>;

  uint64_t Now() const;
  void Fail(Records& records, const std::string& key, uint32_t free, uint64_t now);
  Record& Get(Records& records, const std::string& key, uint64_t now);
  // Drops forgotten records; when none is, one that no check uses.
  void MakeRoom(Records& records, uint64_t now);
  bool Forgotten(const Record& r, uint64_t now) const;

  TzpLoginLimits limits_;
  Records accounts_;
  Records addresses_;
};
