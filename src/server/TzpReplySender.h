#pragma once
// Builds the server's packets from its outgoing pool and writes them to a connection. Shared by
// the handlers of both ports; logic thread.
#include <cstdint>
#include <string_view>

#include "foundation/TzpDataSet.h"
#include "foundation/TzpRef.h"
#include "protocol/ZpCommand.h"

class TzpCommUnit;
class TzpNetPacket;
class TzpNetPacketAllocator;
struct TzpSession;

// The success byte of a packet's header.
enum class TzpReplyResult : uint8_t { kFailed = 0, kOk = 1 };

class TzpReplySender {
 public:
  TzpReplySender(TzpNetPacketAllocator& outgoing, TzpRecordsetFormat format)
      : outgoing_(outgoing), format_(format) {}

  // A packet of the command with its header written, ready for the payload.
  TzpRef<TzpNetPacket> Begin(ZpCommand command, TzpReplyResult result = TzpReplyResult::kOk);
  // Writes the packet (its reference is handed over); false when the connection is closed.
  bool Send(TzpCommUnit& unit, TzpRef<TzpNetPacket> packet);
  bool Send(const TzpSession& s, TzpRef<TzpNetPacket> packet);
  // The command with the payload bytes as they are.
  bool SendBody(const TzpSession& s, ZpCommand command, std::string_view body);
  // A table in the recordset format the server speaks.
  void WriteTable(TzpNetPacket& p, const TzpDataSet& table);

 private:
  TzpNetPacketAllocator& outgoing_;
  const TzpRecordsetFormat format_;
};
