#pragma once
// Remembered passwords in the desktop's Secret Service (libsecret), default collection, one item
// per login code. Every call is bounded by kCallTimeoutMs; without a session bus no call is made.
// After a time-out or a missing bus the store reports Unavailable for the rest of the process
// rather than stall the UI thread again.
#include "storage/TzpSecretStore.h"

class TzpLibSecretStore : public TzpSecretStore {
 public:
  static constexpr int kCallTimeoutMs = 3000;

  TzpSecretResult Store(const std::string& loginCode, const std::string& password) override;
  TzpSecretResult Lookup(const std::string& loginCode, std::string& password) override;
  TzpSecretResult Remove(const std::string& loginCode) override;

  // True when a session bus address is known (environment or the per-user runtime socket).
  static bool SessionBusPresent();

 private:
  bool Reachable();

  bool givenUp_ = false;
};
