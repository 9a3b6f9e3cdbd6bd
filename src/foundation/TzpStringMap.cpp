#include "foundation/TzpStringMap.h"

#include "foundation/TzpNetPacket.h"

std::string TzpStringMap::LowerKey(const std::string& key) {
  std::string k = key;
  for (char& c : k)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return k;
}

std::string TzpStringMap::GetValue(const std::string& key) const {
  auto it = entries_.find(LowerKey(key));
  return it == entries_.end() ? std::string() : it->second;
}

void TzpStringMap::SetValue(const std::string& key, const std::string& value) {
  entries_[LowerKey(key)] = value;
}

void TzpStringMap::LoadFromPacket(TzpNetPacket& packet) {
  uint32_t count = packet.ReadUInt32();
  for (uint32_t i = 0; i < count; ++i) {
    const size_t before = packet.Position();
    std::string key = packet.ReadText();
    std::string value = packet.ReadText();
    SetValue(key, value);
    // A pair that consumed nothing will repeat identically for the rest of the count: stop
    // instead of spinning through a huge announced count.
    if (packet.Position() == before) break;
  }
}

bool TzpStringMap::Find(const std::string& key, std::string& value) const {
  auto it = entries_.find(key);
  if (it == entries_.end()) return false;
  value = it->second;
  return true;
}
