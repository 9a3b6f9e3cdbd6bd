#include "session/ZpClientGlobals.h"

#include "foundation/TzpNetPacketAllocator.h"
#include "session/TzpPacketSender.h"

TzpClientMgr* gClientMgr = nullptr;
TzpClientConfig* gClientConfig = nullptr;
TzpClientData* gClientData = nullptr;
TzpClientLog* gClientLog = nullptr;
TzpGlobalVars* gGlobalVars = nullptr;
TzpDepartMgr* gDepartMgr = nullptr;
TzpUserMgr* gUserMgr = nullptr;
TzpContactMgr* gContactMgr = nullptr;
TzpTeamMgr* gTeamMgr = nullptr;
TzpNetPacketAllocator* gPacketAllocator = nullptr;
TzpClientSocket* gClientSocket = nullptr;
TzpFileSocket* gFileSocket = nullptr;
TzpUDPFileSocket* gUDPFileSocket = nullptr;
TzpPacketSender* gServerSender = nullptr;
TzpMainUi* gMainUi = nullptr;
TzpChatUi* gChatUi = nullptr;
TzpFilePanel* gFilePanel = nullptr;

TzpNetPacket* NewRequest(unsigned command) {
  TzpNetPacket* p = gPacketAllocator ? gPacketAllocator->Get(false) : new TzpNetPacket(nullptr, kDefaultChunkSize);
  p->SetCommand(command);
  p->BeginWrite(1);
  return p;
}

void SendToServer(TzpNetPacket* packet) {
  if (gServerSender) {
    gServerSender->Send(packet, false);
  } else if (packet->Owner()) {
    packet->Release();
  } else {
    delete packet;
  }
}
