/*
 * Keeps a mutex-guarded count of sessions per peer address. Removing an unknown address is
 * ignored, and a count reaching zero erases its entry, so Count returns 0.
 */
#include "server/TzpOnlineAddresses.h"

void TzpOnlineAddresses::Add(const std::string& address) {
  std::lock_guard<std::mutex> lk(mutex_);
  ++counts_[address];
}

void TzpOnlineAddresses::Remove(const std::string& address) {
  std::lock_guard<std::mutex> lk(mutex_);
  auto it = counts_.find(address);
  if (it != counts_.end() && --it->second == 0) counts_.erase(it);
}

uint32_t TzpOnlineAddresses::Count(const std::string& address) const {
  std::lock_guard<std::mutex> lk(mutex_);
  auto it = counts_.find(address);
  return it == counts_.end() ? 0 : it->second;
}
