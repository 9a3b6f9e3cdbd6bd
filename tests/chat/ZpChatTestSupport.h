#pragma once
// Helpers of the chat tests: bytes in and out of streams, a packet "received" from recorded
// bytes, and a sender that records what the client queues for the server.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "chat/TzpMsgContent.h"
#include "foundation/TzpNetPacket.h"
#include "ports/TzpPacketSender.h"

using ZpBytes = std::vector<uint8_t>;

inline ZpBytes StreamBytes(const TzpEnhanceStream& s) { return ZpBytes(s.Memory(), s.Memory() + s.Size()); }

inline TzpEnhanceStream StreamOf(const ZpBytes& b) {
  TzpEnhanceStream s;
  s.Write(b.data(), b.size());
  s.SetPosition(0);
  return s;
}

// A packet as the receiving side gets it: the frame's bytes, header parsed.
inline std::unique_ptr<TzpNetPacket> ReceivedPacket(const std::string& frame) {
  auto p = std::make_unique<TzpNetPacket>(nullptr, kDefaultChunkSize);
  p->Stream().Write(frame.data(), frame.size());
  p->ParseHeader(0);
  return p;
}

// A packet of `command` whose body `write` fills, as the receiving side gets it.
template <typename F>
std::unique_ptr<TzpNetPacket> MakeReceived(uint32_t command, F write) {
  TzpNetPacket p(nullptr, kDefaultChunkSize);
  p.SetCommand(command);
  p.BeginWrite(1);
  write(p.Stream());
  p.Finish();
  return ReceivedPacket(std::string(reinterpret_cast<const char*>(p.Memory()), p.Size()));
}

// Keeps the finished bytes of every packet queued for the server.
class ZpChatRecordingSender : public TzpPacketSender {
 public:
  struct Sent {
    uint32_t command;
    std::string frame;
  };
  void Send(TzpNetPacket* p, bool addRef) override {
    p->Finish();
    sent.push_back({p->Command(), std::string(reinterpret_cast<const char*>(p->Memory()), p->Size())});
    if (addRef) return;
    if (p->Owner()) {
      p->Release();
    } else {
      delete p;
    }
  }
  std::vector<uint32_t> Commands() const {
    std::vector<uint32_t> c;
    for (const Sent& s : sent) c.push_back(s.command);
    return c;
  }
  std::unique_ptr<TzpNetPacket> Received(size_t i) const { return ReceivedPacket(sent.at(i).frame); }

  std::vector<Sent> sent;
};

// The kinds of a list of elements.
inline std::vector<TzpMsgItemKind> Kinds(const TzpMsgItemVector& items) {
  std::vector<TzpMsgItemKind> k;
  for (const auto& i : items) k.push_back(i->Kind());
  return k;
}
