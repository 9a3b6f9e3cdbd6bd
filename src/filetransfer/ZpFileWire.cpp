#include "filetransfer/ZpFileWire.h"

#include "filetransfer/TzpFileSocket.h"
#include "foundation/TzpNetPacket.h"
#include "ports/TzpGlobalVars.h"
#include "session/ZpClientGlobals.h"

namespace zp {

size_t PayloadLeft(TzpNetPacket& packet) {
  const size_t left = packet.Stream().Remaining();
  return left > kEndMarkerLen ? left - kEndMarkerLen : 0;
}

std::string MyUserID() { return gGlobalVars ? gGlobalVars->GetUserID() : std::string(); }

void QueueOnFileConnection(TzpNetPacket* packet) {
  if (gFileSocket) {
    gFileSocket->QueuePacket(packet, false);
  } else if (packet->Owner()) {
    packet->Release();
  } else {
    delete packet;
  }
}

}  // namespace zp
