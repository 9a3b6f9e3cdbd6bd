#pragma once
// One membership of a user in a contact group; owned by its TzpContactGroup. UI thread.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TzpContactInfo {
 public:
  std::string memberID;  // key of the membership (list items are keyed by it)
  std::string groupID;
  std::string userID;
  int32_t sortIndex = 0;  // position inside the group
};

using TzpContactInfoVector = std::vector<std::unique_ptr<TzpContactInfo>>;  // owning
using TzpContactInfoList = std::vector<TzpContactInfo*>;                    // not owning
