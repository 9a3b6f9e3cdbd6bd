/*
 * Holds passwords in a map keyed by login code; while available_ is false every call returns
 * Unavailable and leaves the map untouched.
 */
#include "storage/TzpMemorySecretStore.h"

TzpSecretResult TzpMemorySecretStore::Store(const std::string& loginCode, const std::string& password) {
  if (!available_) return TzpSecretResult::Unavailable;
  secrets_[loginCode] = password;
  return TzpSecretResult::Ok;
}

TzpSecretResult TzpMemorySecretStore::Lookup(const std::string& loginCode, std::string& password) {
  if (!available_) return TzpSecretResult::Unavailable;
  auto it = secrets_.find(loginCode);
  if (it == secrets_.end()) return TzpSecretResult::NotFound;
  password = it->second;
  return TzpSecretResult::Ok;
}

TzpSecretResult TzpMemorySecretStore::Remove(const std::string& loginCode) {
  if (!available_) return TzpSecretResult::Unavailable;
  // Erasing a missing key changes nothing, so Remove still answers Ok.
  secrets_.erase(loginCode);
  return TzpSecretResult::Ok;
}
