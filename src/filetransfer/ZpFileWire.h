#pragma once
// Reading received file-transfer packets.
#include <cstddef>

class TzpNetPacket;

namespace zp {

// Payload bytes left to read in a received or finished packet (its end marker excluded).
size_t PayloadLeft(TzpNetPacket& packet);

}  // namespace zp
