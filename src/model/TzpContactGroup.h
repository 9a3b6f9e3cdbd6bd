#pragma once
// One personal contact group with its memberships; owned by TzpContactMgr. UI thread.
#include <cstdint>
#include <string>
#include <vector>

#include "model/TzpContactInfo.h"

class TzpContactGroup {
 public:
  std::string groupID;
  std::string groupName;  // may be empty; lists then show a default caption
  int32_t sortIndex = 0;
  TzpContactInfoVector members;  // stored order

  // Some member is this user.
  bool ContainsUser(const std::string& userID) const;
  // The member's place in members, or -1.
  int IndexOf(const TzpContactInfo* member) const;
};

using TzpContactGroupList = std::vector<TzpContactGroup*>;  // not owning
