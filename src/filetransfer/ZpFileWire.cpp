/*
 * Counts how many payload bytes in a packet are still unread.
 */
#include "filetransfer/ZpFileWire.h"

#include "foundation/TzpNetPacket.h"

namespace zp {

size_t PayloadLeft(TzpNetPacket& packet) {
  const size_t left = packet.Stream().Remaining();
  // Remaining counts include the trailing end marker; when no more than the marker remains, the
  // result is 0, not an underflow.
  return left > kEndMarkerLen ? left - kEndMarkerLen : 0;
}

}  // namespace zp
