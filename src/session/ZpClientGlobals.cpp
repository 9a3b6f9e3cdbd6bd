#include "session/ZpClientGlobals.h"

#include <condition_variable>
#include <mutex>

#include "foundation/TzpNetPacketAllocator.h"
#include "session/TzpClientUi.h"
#include "ports/TzpFileConnection.h"
#include "ports/TzpPacketSender.h"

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
TzpFileConnection* gFileConnection = nullptr;

namespace {
// Calls into the file panel come from worker and socket threads; unregistering waits for them.
struct FilePanelGate {
  std::mutex mutex;
  std::condition_variable idle;
  int active = 0;
};
FilePanelGate& Gate() {
  static FilePanelGate gate;
  return gate;
}

template <class Fn>
bool WithFilePanel(Fn&& fn) {
  FilePanelGate& g = Gate();
  TzpFilePanel* panel;
  {
    std::lock_guard<std::mutex> lk(g.mutex);
    panel = gFilePanel;
    if (!panel) return false;
    ++g.active;
  }
  struct Leave {
    FilePanelGate& g;
    ~Leave() {
      std::lock_guard<std::mutex> lk(g.mutex);
      if (--g.active == 0) g.idle.notify_all();
    }
  } leave{g};
  fn(*panel);
  return true;
}
}  // namespace

void SetFilePanel(TzpFilePanel* panel) {
  FilePanelGate& g = Gate();
  std::unique_lock<std::mutex> lk(g.mutex);
  gFilePanel = panel;
  g.idle.wait(lk, [&] { return g.active == 0; });
}

bool FilePanelPacket(TzpCommUnit* unit, TzpNetPacket* packet) {
  return WithFilePanel([&](TzpFilePanel& p) { p.OnFilePacket(unit, packet); });
}

bool FilePanelEvent(uint32_t message, const std::string& fileID, const std::string& text) {
  return WithFilePanel([&](TzpFilePanel& p) { p.PostFileEvent(message, fileID, text); });
}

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
