#pragma once
// An ordered text-to-text map. GetValue, SetValue and LoadFromPacket lower-case the key first;
// Item and Find use the key exactly as given. Used on one thread.
#include <map>
#include <string>

class TzpNetPacket;

class TzpStringMap {
 public:
  virtual ~TzpStringMap() = default;

  std::string GetValue(const std::string& key) const;
  void SetValue(const std::string& key, const std::string& value);
  // A 32-bit count, then count pairs of key and value texts; equal keys: the later one wins.
  void LoadFromPacket(TzpNetPacket& packet);

  std::string& Item(const std::string& key) { return entries_[key]; }
  bool Find(const std::string& key, std::string& value) const;

  size_t Count() const { return entries_.size(); }
  void Clear() { entries_.clear(); }
  const std::map<std::string, std::string>& Entries() const { return entries_; }

  // Lower-cases the ASCII letters of a UTF-8 key (other characters have no case in keys).
  static std::string LowerKey(const std::string& key);

 private:
  std::map<std::string, std::string> entries_;
};
