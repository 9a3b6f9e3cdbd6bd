/*
 * Keeps two maps of records, one keyed by account and one by address, and updates them around each
 * password check. Admit reserves a running check on the account, and Finish or Abandon releases
 * it. A failed Finish counts against both maps and sets a back-off deadline. A record that has
 * gone quiet is reset when Get next finds it, and MakeRoom prunes a map only when it is full.
 */
#include "server/TzpLoginThrottle.h"

#include <algorithm>

#include "platform/ZpSystem.h"

namespace {

// Doublings beyond this make no difference to any sensible bound.
constexpr uint32_t kMaxDoublings = 20;

}  // namespace

TzpLoginThrottle::TzpLoginThrottle(TzpLoginLimits limits) : limits_(std::move(limits)) {}

// An injected clock takes precedence, so tests can step time without waiting.
uint64_t TzpLoginThrottle::Now() const { return limits_.clock ? limits_.clock() : zp::TickCount64(); }

// With firstDelayMs 1000 and free 5, failures 5 gives 1000 ms, 7 gives 4000 ms, and 14 gives
// 512000 ms, which the bound cuts to 300000 ms.
uint64_t TzpLoginThrottle::DelayAfter(uint32_t failures, uint32_t free) const {
  if (failures < free) return 0;
  const uint64_t delay = uint64_t(limits_.firstDelayMs) << std::min(failures - free, kMaxDoublings);
  return std::min<uint64_t>(delay, limits_.maxDelayMs);
}

// A record with a check running is never forgotten, so the running count that Abandon and Finish
// decrement cannot vanish under them.
bool TzpLoginThrottle::Forgotten(const Record& r, uint64_t now) const {
  return r.checking == 0 && now >= r.until && now - r.lastFailure >= limits_.forgetAfterMs;
}

// Forgotten records go first; only if the map is still full is one record with no running check
// dropped.
void TzpLoginThrottle::MakeRoom(Records& records, uint64_t now) {
  for (auto it = records.begin(); it != records.end();)
    it = Forgotten(it->second, now) ? records.erase(it) : std::next(it);
  if (records.size() < kMaxRecords) return;
  auto idle =
      std::find_if(records.begin(), records.end(), [](const auto& e) { return e.second.checking == 0; });
  if (idle != records.end()) records.erase(idle);
}

TzpLoginThrottle::Record& TzpLoginThrottle::Get(Records& records, const std::string& key, uint64_t now) {
  auto it = records.find(key);
  if (it != records.end()) {
    // A stale record is reset in place rather than erased, so the returned reference stays valid.
    if (Forgotten(it->second, now)) it->second = Record{};
    return it->second;
  }
  if (records.size() >= kMaxRecords) MakeRoom(records, now);
  return records[key];
}

bool TzpLoginThrottle::Admit(const std::string& account, const std::string& address) {
  if (BackedOff(account, address)) return false;
  const uint64_t now = Now();
  Record& a = Get(accounts_, account, now);
  const uint32_t free = limits_.accountFreeFailures;
  // Beyond the free failures, one check at a time.
  const uint32_t parallel = a.failures < free ? free - a.failures : 1;
  if (a.checking >= parallel) return false;
  ++a.checking;
  return true;
}

// Only looks records up and never creates them, so asking does not fill the maps.
bool TzpLoginThrottle::BackedOff(const std::string& account, const std::string& address) {
  const uint64_t now = Now();
  auto waiting = [now](const Records& records, const std::string& key) {
    auto it = records.find(key);
    return it != records.end() && now < it->second.until;
  };
  return waiting(accounts_, account) || waiting(addresses_, address);
}

void TzpLoginThrottle::Fail(Records& records, const std::string& key, uint32_t free, uint64_t now) {
  Record& r = Get(records, key, now);
  // The cap keeps failures minus free at most 21, so the shift in DelayAfter stays bounded and the
  // count cannot wrap.
  r.failures = std::min(r.failures + 1, free + kMaxDoublings + 1);
  r.lastFailure = now;
  if (r.failures >= free) r.until = now + DelayAfter(r.failures, free);
}

void TzpLoginThrottle::Finish(const std::string& account, const std::string& address, bool ok) {
  // The running check is released before the outcome is recorded, on both the success and the
  // failure path.
  Abandon(account);
  const uint64_t now = Now();
  if (ok) {
    auto it = accounts_.find(account);
    if (it == accounts_.end()) return;
    if (it->second.checking == 0) {
      accounts_.erase(it);
    } else {
      // Running checks are kept while failures, lastFailure and until are cleared, so those checks
      // can still be released.
      it->second = Record{0, it->second.checking, 0, 0};
    }
    return;
  }
  Fail(accounts_, account, limits_.accountFreeFailures, now);
  Fail(addresses_, address, limits_.addressFreeFailures, now);
}

void TzpLoginThrottle::Abandon(const std::string& account) {
  if (auto it = accounts_.find(account); it != accounts_.end() && it->second.checking > 0)
    --it->second.checking;
}
