#pragma once
// Counts the open connections of one port, in all and per peer address, and refuses those beyond
// the caps; refusals are logged at most once a second for each cap, with their number. Any
// thread.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>

class TzpCommUnit;

class TzpConnectionAdmission {
 public:
  static constexpr uint64_t kRefusalLogMs = 1000;

  // Caps of 0 take any number.
  TzpConnectionAdmission(std::string portName, uint32_t maxTotal, uint32_t maxPerAddress)
      : portName_(std::move(portName)), maxTotal_(maxTotal), maxPerAddress_(maxPerAddress) {}

  // Counts the unit in when both caps allow it; false (and nothing counted) when not.
  bool Admit(const TzpCommUnit* unit, const std::string& address);
  // Counts an admitted unit out; false for a unit that was not admitted.
  bool Release(const TzpCommUnit* unit);
  size_t Count() const;
  size_t CountFrom(const std::string& address) const;

 private:
  // Refusals of one cap since its last log line.
  struct Refusals {
    uint64_t count = 0;
    uint64_t lastLogTick = 0;
  };
  void NoteRefusal(Refusals& r, const std::string& address, const char* why);

  const std::string portName_;
  const uint32_t maxTotal_;
  const uint32_t maxPerAddress_;
  mutable std::mutex mutex_;
  std::unordered_map<const TzpCommUnit*, std::string> admitted_;
  std::unordered_map<std::string, uint32_t> perAddress_;
  Refusals inAll_, fromAddress_;
};
