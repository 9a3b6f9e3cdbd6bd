#pragma once
// The per-user settings kept in tbParam: name, kind and default of each. Every value is stored
// as text; a missing row or unparsable text reads as the default.
#include <cstdint>

struct TzpBoolParam {  // stored "1" / "0"
  const char* name;
  bool def;
};
struct TzpIntParam {  // stored in decimal
  const char* name;
  int32_t def;
};
struct TzpLetterParam {  // one upper-case letter: Ctrl + Alt + letter
  const char* name;
  char def;
};
// Sound files fall back to the program's default sound when unset or missing on disk.
enum class TzpSoundParam { Online, System, Msg };

namespace zpParam {

inline constexpr TzpBoolParam kContactShowOffline{"contactShowOffline", true};
inline constexpr TzpBoolParam kCompanyShowOffline{"companyShowOffline", true};
inline constexpr TzpIntParam kCompanySortType{"companySortType", 0};
inline constexpr TzpIntParam kTeamSortType{"teamSortType", 0};
inline constexpr TzpIntParam kContactSortType{"contactSortType", 0};
// 0 no notice, 1 pop-up notice, 2 open the chat automatically.
inline constexpr TzpIntParam kMsgShowType{"msgShowType", 0};
inline constexpr TzpIntParam kTeamMsgShowType{"teamMsgShowType", 0};
inline constexpr TzpIntParam kMaxLastCount{"maxLastCount", 50};
inline constexpr TzpBoolParam kOpenSound{"openSound", true};
inline constexpr TzpBoolParam kClearFiles{"clearFiles", false};
inline constexpr TzpBoolParam kAutoClearFiles{"autoClearFiles", false};
inline constexpr TzpIntParam kClearFileMax{"clearFileMax", 1024};  // megabytes
inline constexpr TzpIntParam kClearFileMin{"clearFileMin", 200};   // megabytes
inline constexpr TzpBoolParam kRemindHotKey{"remindHotKey", true};
inline constexpr TzpLetterParam kMsgHotKey{"msgHotKey", 'M'};
inline constexpr TzpLetterParam kScreenHotKey{"screenHotKey", 'C'};
// 0: Ctrl + Enter sends; otherwise Enter sends.
inline constexpr TzpIntParam kSendMsgMean{"sendMsgMean", 0};
inline constexpr TzpBoolParam kHideOnScreen{"hideOnScreen", true};
inline constexpr TzpIntParam kLoginStatus{"loginStatus", 1};
inline constexpr TzpBoolParam kMouseIdle{"mouseIdle", false};
inline constexpr TzpIntParam kMouseIdleMinutes{"mouseIdleMinutes", 5};
inline constexpr TzpBoolParam kMouseIdleAutoLock{"mouseIdleAutoLock", false};
inline constexpr TzpIntParam kMouseIdleStatus{"mouseIdleStatus", 3};

}  // namespace zpParam

// Stored names of the sound parameters.
const char* SoundParamName(TzpSoundParam which);
