#pragma once
// One member of a team; owned by its TzpTeam. UI thread.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TzpTeamItem {
 public:
  std::string itemID;  // a new UUID text for members added in this client; empty for members from the server
  std::string teamID;
  std::string userID;
  int32_t sortIndex = 0;
};

using TzpTeamItemVector = std::vector<std::unique_ptr<TzpTeamItem>>;  // owning
