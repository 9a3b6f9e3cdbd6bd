/*
 * Holds the session values as text in the string map. The reply to 151 may set only the server's
 * keys, and the typed getters turn stored text back into numbers or flags, with the class defaults
 * as fallback.
 */
#include "ports/TzpGlobalVars.h"

#include "foundation/ZpTextConvert.h"

void TzpGlobalVars::LoadFromPacket(TzpNetPacket& packet) {
  TzpStringMap reply;
  reply.LoadFromPacket(packet);
  // Only the server's own settings are taken; the credentials and identity stay the client's.
  for (const char* key : kServerKeys) {
    std::string value;
    // The reply is searched under the lowercased key, but the value is stored under the key's own
    // spelling. A key absent from the reply keeps its present value.
    if (reply.Find(LowerKey(key), value)) SetValue(key, value);
  }
  // Set even when the reply held none of the keys, so Loaded tells that a reply arrived, not that
  // it changed anything.
  loaded_ = true;
}

int32_t TzpGlobalVars::GetUserStatus() const {
  return StrToIntDef(GetValue("UserStatus"), kDefaultUserStatus);
}

void TzpGlobalVars::SetUserStatus(int32_t v) { SetValue("UserStatus", std::to_string(v)); }

int32_t TzpGlobalVars::GetHeadIndex() const { return StrToIntDef(GetValue("HeadIndex"), kDefaultHeadIndex); }

void TzpGlobalVars::SetHeadIndex(int32_t v) { SetValue("HeadIndex", std::to_string(v)); }

bool TzpGlobalVars::GetIsAdmin() const { return StrToBoolDef(GetValue("IsAdmin"), false); }

int32_t TzpGlobalVars::GetFilePort() const { return StrToIntDef(GetValue("FilePort"), kDefaultFilePort); }

int32_t TzpGlobalVars::GetUdpPort() const { return StrToIntDef(GetValue("UdpPort"), kDefaultUdpPort); }
