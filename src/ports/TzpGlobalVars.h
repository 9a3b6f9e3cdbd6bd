#pragma once
// The current session's values: login credentials, the logged-in user's identity and profile, the
// presence status and the settings the server sends on connect (reply to 151). Keys are matched
// without regard to case; integer values are kept as decimal text. UI thread, except that the
// network event worker reads LoginCode, Password, UserStatus and UserID on connect.
#include <cstdint>
#include <string>

#include "foundation/TzpStringMap.h"

class TzpGlobalVars : public TzpStringMap {
 public:
  static constexpr int32_t kDefaultUserStatus = 0;
  static constexpr int32_t kDefaultHeadIndex = 1;
  static constexpr int32_t kDefaultFilePort = 8687;
  static constexpr int32_t kDefaultUdpPort = 8688;

  // True once a reply to 151 was loaded; stays true.
  bool Loaded() const { return loaded_; }
  // The keys a reply to 151 may set.
  static constexpr const char* kServerKeys[] = {"Company", "IsAdmin", "FilePort", "UdpPort"};

  // Loads the reply to 151 (count, then key/value text pairs) over the present values; keys other
  // than kServerKeys are ignored.
  void LoadFromPacket(TzpNetPacket& packet);

  std::string GetLoginCode() const { return GetValue("LoginCode"); }
  void SetLoginCode(const std::string& v) { SetValue("LoginCode", v); }
  std::string GetPassword() const { return GetValue("Password"); }
  void SetPassword(const std::string& v) { SetValue("Password", v); }
  int32_t GetUserStatus() const;
  void SetUserStatus(int32_t v);
  std::string GetUserID() const { return GetValue("UserID"); }
  void SetUserID(const std::string& v) { SetValue("UserID", v); }
  std::string GetUserName() const { return GetValue("UserName"); }
  void SetUserName(const std::string& v) { SetValue("UserName", v); }
  std::string GetUserSign() const { return GetValue("UserSign"); }
  void SetUserSign(const std::string& v) { SetValue("UserSign", v); }
  int32_t GetHeadIndex() const;
  void SetHeadIndex(int32_t v);
  std::string GetDepartID() const { return GetValue("DepartID"); }
  void SetDepartID(const std::string& v) { SetValue("DepartID", v); }
  std::string GetDepartName() const { return GetValue("DepartName"); }
  void SetDepartName(const std::string& v) { SetValue("DepartName", v); }

  // Written only by the reply to 151.
  std::string GetCompany() const { return GetValue("Company"); }
  bool GetIsAdmin() const;
  int32_t GetFilePort() const;
  int32_t GetUdpPort() const;

 private:
  bool loaded_ = false;
};
