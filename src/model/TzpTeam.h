#pragma once
// One team ("讨论组") with its members; owned by TzpTeamMgr. UI thread.
#include <cstdint>
#include <string>
#include <vector>

#include "model/TzpTeamItem.h"

class TzpTeam {
 public:
  static constexpr const char* kDefaultHead = "HEAD.TEAM";

  std::string teamID;
  std::string teamName;  // may be empty; lists then show a default caption
  std::string remark;
  std::string headName;     // empty: the skin picture kDefaultHead
  uint32_t reserved = 0;    // carried in command 353; never set or read by the client
  double lastTime = 0;      // local date-time of the last message sent to the team; list sort key
  TzpTeamItemVector items;  // arrival order

  // headName, or kDefaultHead when it is empty.
  std::string GetHeadName() const { return headName.empty() ? kDefaultHead : headName; }
  // The first member with this user, or null.
  TzpTeamItem* FindItemByUser(const std::string& userID) const;
};

using TzpTeamList = std::vector<TzpTeam*>;  // not owning
