/*
 * Admits or refuses the connections of one port under a total cap and a per-address cap, all under
 * one mutex. admitted_ maps each unit to its address, and perAddress_ counts the open units of
 * each address; Admit and Release keep the two maps in step.
 */
#include "server/TzpConnectionAdmission.h"

#include "platform/ZpSystem.h"
#include "server/TzpServerLog.h"

bool TzpConnectionAdmission::Admit(const TzpCommUnit* unit, const std::string& address) {
  std::lock_guard<std::mutex> lk(mutex_);
  if (maxTotal_ != 0 && admitted_.size() >= maxTotal_) {
    NoteRefusal(inAll_, address, "connections in all");
    return false;
  }
  // operator[] creates a zero count for a new address, and the count is raised only once the unit
  // is admitted.
  uint32_t& from = perAddress_[address];
  if (maxPerAddress_ != 0 && from >= maxPerAddress_) {
    if (from == 0) perAddress_.erase(address);
    NoteRefusal(fromAddress_, address, "connections from one address");
    return false;
  }
  ++from;
  admitted_.emplace(unit, address);
  return true;
}

bool TzpConnectionAdmission::Release(const TzpCommUnit* unit) {
  std::lock_guard<std::mutex> lk(mutex_);
  auto it = admitted_.find(unit);
  if (it == admitted_.end()) return false;
  auto from = perAddress_.find(it->second);
  // An address leaves the map when its last unit goes, so CountFrom gives 0 for it and the map
  // does not keep every past peer.
  if (from != perAddress_.end() && --from->second == 0) perAddress_.erase(from);
  admitted_.erase(it);
  return true;
}

size_t TzpConnectionAdmission::Count() const {
  std::lock_guard<std::mutex> lk(mutex_);
  return admitted_.size();
}

size_t TzpConnectionAdmission::CountFrom(const std::string& address) const {
  std::lock_guard<std::mutex> lk(mutex_);
  auto it = perAddress_.find(address);
  return it == perAddress_.end() ? 0 : it->second;
}

void TzpConnectionAdmission::NoteRefusal(Refusals& r, const std::string& address, const char* why) {
  ++r.count;
  const uint64_t now = zp::TickCount64();
  // Runs with mutex_ held by Admit. The first refusal logs at once because lastLogTick is 0; later
  // ones within kRefusalLogMs are only counted. For example, if a line was logged at 5000 ms,
  // refusals at 5200 and 5600 are counted, and a refusal at 6000 logs "3".
  if (r.lastLogTick != 0 && now - r.lastLogTick < kRefusalLogMs) return;
  auto from = perAddress_.find(address);
  zpserver::Log(portName_ + " port: refused " + std::to_string(r.count) + " connection(s), last from " +
                address + ": too many " + why + " (" + std::to_string(admitted_.size()) + " open, " +
                std::to_string(from == perAddress_.end() ? 0 : from->second) + " from that address)");
  r.count = 0;
  r.lastLogTick = now;
}
