#pragma once
// One remembered login of this computer (tbLoginHistory). In memory `loginPwd` carries the
// remembered password from the secret store; the table's column stays empty.
#include <cstdint>
#include <string>
#include <vector>

struct TzpLoginHistory {
  std::string loginCode;
  std::string loginPwd;
  int32_t status = 0;
  bool savePwd = false;
  bool autoLogin = false;
};

// Newest login first.
using TzpLoginHistoryVector = std::vector<TzpLoginHistory>;

// What became of a password the login window asked to keep.
enum class TzpPasswordMemo {
  Remembered,     // in the secret store
  NotAsked,       // nothing to keep (option off, empty password, unknown login code)
  NotRemembered,  // asked for, but no secret store was reachable
};
