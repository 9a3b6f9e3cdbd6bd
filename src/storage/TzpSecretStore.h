#pragma once
// Where remembered login passwords are kept, keyed by login code. The program chooses one: the
// desktop client the Secret Service (TzpLibSecretStore), the headless client and tests
// TzpMemorySecretStore. Called on the UI thread.
#include <memory>
#include <string>

enum class TzpSecretResult {
  Ok,
  NotFound,     // lookup: nothing stored for the key
  Unavailable,  // no secret store reachable (no session bus, no service, time-out, refused)
};

class TzpSecretStore {
 public:
  virtual ~TzpSecretStore() = default;
  virtual TzpSecretResult Store(const std::string& loginCode, const std::string& password) = 0;
  virtual TzpSecretResult Lookup(const std::string& loginCode, std::string& password) = 0;
  // Ok also when nothing was stored.
  virtual TzpSecretResult Remove(const std::string& loginCode) = 0;
};
