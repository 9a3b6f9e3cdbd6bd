/*
 * Sends datagrams over an atomic socket handle, with completions handled by its own I/O pool.
 * Write takes an extra packet reference for each send in flight. HandleOperation drops that
 * reference when the send completes, and Write drops it itself when the send fails at once.
 * StopSocket swaps the handle to invalid, so only one caller closes it.
 */
#include "filetransfer/TzpUDPServer.h"

#include "foundation/TzpException.h"
#include "foundation/ZpCommon.h"
#include "platform/ZpSystem.h"

TzpUDPServer::TzpUDPServer(TzpLockMgr* lockMgr, TzpLogicThreadPool* pool, TzpNetPacketAllocator* packets)
    : pool_(pool), packets_(packets), ioPool_(this, 0), lock_(lockMgr->GetLock(this)) {}

TzpUDPServer::~TzpUDPServer() {
  StopSocket();
  ioPool_.Stop();
}

bool TzpUDPServer::Write(TzpNetPacket* packet, const std::string& address, bool raiseIfClosed,
                         uint16_t port) {
  // The handle is read once, so a concurrent StopSocket cannot swap it between the check and the
  // send.
  const zp::ZpSocket s = socket_.load();
  if (s == zp::kInvalidSocket) {
    if (raiseIfClosed) throw TzpException("TzpUDPServer::Write()", "TzpUDPServer is closed");
    return false;
  }
  TzpAutoLock guard(lock_);
  packet->Finish();
  packet->SetOperation(kOpSendCompleted);
  packet->PrepareSend();
  // This reference belongs to the pending send and is released in HandleOperation after
  // completion.
  packet->AddRef();
  packet->SetPeer(address, port);
  int32_t err = zp::SocketSendTo(s, packet->Overlapped(), packet->Buffer().buf, packet->Buffer().len,
                                 *packet->PeerSockAddr());
  // kErrIoPending means the send was queued; any other error is logged and the reference released.
  // Such an error still returns true.
  if (err != 0 && err != zp::kErrIoPending) {
    OnConnectionError(packet, uint32_t(err));
    packet->Release();
  }
  return true;
}

void TzpUDPServer::HandleOperation(TzpNetPacket* packet, uint32_t, uint32_t) {
  if (!packet) {
    zp::DebugOutput("TzpUDPServer::HandleOperation() - Unexpected - pBuffer is 0");
    return;
  }
  if (packet->Operation() == kOpSendCompleted) {
    packet->Release();
    return;
  }
  zp::DebugOutput("TzpUDPServer::HandleOperation() - Unexpected operation");
}

void TzpUDPServer::OnConnectionError(TzpNetPacket*, uint32_t error) {
  zp::DebugOutput("TzpUDPServer::OnConnectionError() - : " + SystemErrorText(int32_t(error)));
}

void TzpUDPServer::StopSocket() {
  // The exchange lets the destructor and Stop both call this, with the handle closed once.
  const zp::ZpSocket s = socket_.exchange(zp::kInvalidSocket);
  if (s == zp::kInvalidSocket) return;
  if (int32_t err = zp::SocketClose(s))
    zp::DebugOutput("TzpUDPServer::StopSocket()-closesocket - " + SystemErrorText(err));
}
