#pragma once
// Presence statuses as the windows show them: the status picture and the menu captions.
#include <QString>
#include <cstdint>

namespace zp {

inline constexpr int32_t kStatusOffline = 0;
inline constexpr int32_t kStatusOnline = 1;
inline constexpr int32_t kStatusHidden = 7;  // "离线(&F)": logged in, out of every list

// "IMSTATUS." + the status word; 0, 7 and unknown values show the offline picture.
QString StatusPicture(int32_t status);

}  // namespace zp
