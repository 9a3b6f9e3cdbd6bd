#pragma once
// One user of the organisation; owned by TzpUserMgr. UI thread.
#include <cstdint>
#include <string>

// Presence codes, as they travel in the status packets.
enum TzpUserStatus : uint8_t {
  usOffline = 0,
  usOnline = 1,
  usContactMe = 2,
  usAway = 3,
  usBusy = 4,
  usNoDisturb = 5,
  usInvisible = 6,  // others see the user offline
  usRemoved = 7,    // offline as chosen at login; lists take the user's item out
};

class TzpUser {
 public:
  std::string userID;
  std::string userName;
  std::string loginCode;  // not delivered by the organisation data
  std::string departID;
  std::string sign;
  std::string headName;  // picture used when headIndex is 0; not delivered by the organisation data
  int32_t headIndex = 0;
  int32_t sortIndex = 0;
  uint8_t status = usOffline;
  bool admin = false;

  // Status 1 to 5.
  bool IsOnline() const { return IsOnlineStatus(status); }
  static bool IsOnlineStatus(uint8_t s) { return s >= usOnline && s <= usNoDisturb; }
  // headName when headIndex is 0, else "Head." + headIndex: a PNG picture of the skin.
  std::string GetHeadName() const;
};
