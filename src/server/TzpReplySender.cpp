/*
 * Builds reply packets from the shared outgoing allocator and writes them to a connection's unit;
 * the session overloads forward to the session's unit.
 */
#include "server/TzpReplySender.h"

#include "foundation/TzpCompress.h"
#include "foundation/TzpNetPacket.h"
#include "foundation/TzpNetPacketAllocator.h"
#include "net/TzpCommUnit.h"
#include "server/TzpSession.h"

TzpRef<TzpNetPacket> TzpReplySender::Begin(ZpCommand command, TzpReplyResult result) {
  // Adopt takes over the reference that Get returns without adding another.
  TzpRef<TzpNetPacket> p = TzpRef<TzpNetPacket>::Adopt(outgoing_.Get(false));
  p->SetCommand(Code(command));
  p->BeginWrite(static_cast<uint8_t>(result));
  return p;
}

bool TzpReplySender::Send(TzpCommUnit& unit, TzpRef<TzpNetPacket> packet) {
  // kReturnFalse makes a closed connection come back as false instead of another outcome.
  return unit.Write(packet.get(), ZpIfClosed::kReturnFalse);
}

bool TzpReplySender::Send(const TzpSession& s, TzpRef<TzpNetPacket> packet) {
  return Send(*s.unit, std::move(packet));
}

bool TzpReplySender::SendBody(const TzpSession& s, ZpCommand command, std::string_view body) {
  TzpRef<TzpNetPacket> p = Begin(command);
  p->WriteBytes(body.data(), body.size());
  return Send(s, std::move(p));
}

void TzpReplySender::WriteTable(TzpNetPacket& p, const TzpDataSet& table) {
  // format_ is fixed at construction, so every table written by this sender uses one recordset
  // format.
  TzpCompress::WriteDataSet(p, table, format_);
}
