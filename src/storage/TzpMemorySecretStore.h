#pragma once
// A secret store held in memory for the life of the object; `SetAvailable(false)` makes it
// behave like a desktop without a Secret Service.
#include <map>

#include "storage/TzpSecretStore.h"

class TzpMemorySecretStore : public TzpSecretStore {
 public:
  TzpSecretResult Store(const std::string& loginCode, const std::string& password) override;
  TzpSecretResult Lookup(const std::string& loginCode, std::string& password) override;
  TzpSecretResult Remove(const std::string& loginCode) override;

  void SetAvailable(bool available) { available_ = available; }
  size_t Count() const { return secrets_.size(); }

 private:
  std::map<std::string, std::string> secrets_;
  bool available_ = true;
};
