/*
 * Searches a team's members in order by user and returns the first match.
 */
#include "model/TzpTeam.h"

TzpTeamItem* TzpTeam::FindItemByUser(const std::string& userID) const {
  for (const auto& item : items)
    if (item->userID == userID) return item.get();
  return nullptr;
}
