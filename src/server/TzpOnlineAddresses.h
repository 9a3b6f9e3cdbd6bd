#pragma once
// The peer addresses of the logged-in messaging sessions, with how many sessions each has, for
// threads other than the logic thread (the datagram port checks its senders here). Written by
// the session registry on the logic thread; read from any thread.
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

class TzpOnlineAddresses {
 public:
  void Add(const std::string& address);
  void Remove(const std::string& address);
  // Logged-in sessions from the address (0: none).
  uint32_t Count(const std::string& address) const;

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::string, uint32_t> counts_;
};
