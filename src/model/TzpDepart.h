#pragma once
// One department of the company organisation; owned by TzpDepartMgr. UI thread.
#include <cstdint>
#include <string>
#include <vector>

class TzpDepart;
using TzpUserIDVector = std::vector<std::string>;
using TzpDepartVector = std::vector<TzpDepart*>;  // not owning

class TzpDepart {
 public:
  std::string departID;
  std::string departName;
  std::string parentID;  // empty for a top-level department
  std::string remark;
  int32_t sortIndex = 0;
  TzpUserIDVector userIDs;   // users of this department, arrival order, no duplicates
  TzpDepartVector children;  // child departments, arrival order

  // Appends this department's userIDs, then, when recursive, those of every descendant, depth
  // first in children order.
  void CollectUserIDs(TzpUserIDVector& out, bool recursive) const;
};
