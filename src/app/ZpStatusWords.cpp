/*
 * Maps a status number to its picture name; values outside 1 to 6 fall back to OFFLINE.
 */
#include "app/ZpStatusWords.h"

namespace zp {

QString StatusPicture(int32_t status) {
  static const char* const kWords[] = {"OFFLINE", "ONLINE", "ME", "AWAY", "BUSY", "MUTE", "INVISIBLE"};
  const char* word = status > 0 && status < 7 ? kWords[status] : kWords[0];
  return QStringLiteral("IMSTATUS.") + QLatin1String(word);
}

}  // namespace zp
