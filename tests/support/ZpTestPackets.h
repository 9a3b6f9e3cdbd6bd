#pragma once
// Helpers for tests that build and cut packets.
#include <functional>
#include <string>
#include <vector>

#include "foundation/TzpNetPacket.h"
#include "foundation/TzpNetPacketAllocator.h"

// The finished bytes of a packet with the command and the payload `body` writes.
inline std::string PacketBytes(TzpNetPacketAllocator& alloc, uint32_t command,
                               const std::function<void(TzpNetPacket&)>& body) {
  TzpNetPacket* p = alloc.Get();
  p->SetCommand(command);
  p->BeginWrite(1);
  body(*p);
  p->Finish();
  std::string bytes(reinterpret_cast<const char*>(p->Memory()), p->Size());
  p->Release();
  return bytes;
}

// The finished bytes of a packet with the command and a text payload.
inline std::string PacketBytes(TzpNetPacketAllocator& alloc, uint32_t command, const std::string& text) {
  return PacketBytes(alloc, command, [&](TzpNetPacket& p) { p.WriteText(text); });
}
