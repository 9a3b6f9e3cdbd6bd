#pragma once
// Where remembered login passwords are kept, keyed by login code. The system implementation uses
// the desktop's Secret Service; tests use TzpMemorySecretStore. Called on the UI thread.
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

  // The desktop's Secret Service, or a store that is always unavailable when the program was
  // built without it.
  static std::unique_ptr<TzpSecretStore> CreateSystem();
};
