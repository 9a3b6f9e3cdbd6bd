/*
 * Linear searches over a group's members, by user ID or by object identity; -1 means not a member.
 */
#include "model/TzpContactGroup.h"

bool TzpContactGroup::ContainsUser(const std::string& userID) const {
  for (const auto& m : members)
    if (m->userID == userID) return true;
  return false;
}

int TzpContactGroup::IndexOf(const TzpContactInfo* member) const {
  for (size_t i = 0; i < members.size(); ++i)
    if (members[i].get() == member) return static_cast<int>(i);
  return -1;
}
