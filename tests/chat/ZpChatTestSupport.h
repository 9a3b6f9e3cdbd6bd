#pragma once
// Helpers of the chat tests: bytes in and out of streams and a packet "received" from written
// bytes; the recorders of the model tests (the sender records what the client queues for the
// server).
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "../model/ZpModelRecorders.h"
#include "chat/TzpMsgContent.h"
#include "foundation/TzpNetPacket.h"
#include "foundation/TzpRef.h"
#include "protocol/ZpCommand.h"

inline ZpBytes StreamBytes(const TzpEnhanceStream& s) { return ZpBytes(s.Memory(), s.Memory() + s.Size()); }

inline TzpEnhanceStream StreamOf(const ZpBytes& b) {
  TzpEnhanceStream s;
  s.Write(b.data(), b.size());
  s.SetPosition(0);
  return s;
}

// A packet of `command` whose body `write` fills, as the receiving side gets it.
template <typename F>
TzpRef<TzpNetPacket> MakeReceived(ZpCommand command, F write) {
  TzpNetPacket p(nullptr, kDefaultChunkSize);
  p.SetCommand(Code(command));
  p.BeginWrite(1);
  write(p.Stream());
  p.Finish();
  return ReceivedPacket(std::string(reinterpret_cast<const char*>(p.Memory()), p.Size()));
}

// The kinds of a list of elements.
inline std::vector<TzpMsgItemKind> Kinds(const TzpMsgItemVector& items) {
  std::vector<TzpMsgItemKind> k;
  for (const auto& i : items) k.push_back(i->Kind());
  return k;
}
