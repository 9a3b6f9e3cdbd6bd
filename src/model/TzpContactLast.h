#pragma once
// One recent contact; owned by TzpContactMgr. UI thread.
#include <string>
#include <vector>

class TzpContactLast {
 public:
  std::string userID;
  double lastTime = 0;  // local date-time (days since 1899-12-30) of the last message sent to the user
};

using TzpContactLastList = std::vector<TzpContactLast*>;  // not owning
