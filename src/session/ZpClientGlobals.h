#pragma once
// The client's process-wide pointers: one per long-lived object, set when the object is created
// and cleared when it is deleted (by the client manager, or by the user interface for the UI
// hooks). Read and written on the UI thread; network threads read only the ones noted.
#include <cstdint>
#include <string>

class TzpClientMgr;
class TzpClientConfig;
class TzpClientData;
class TzpClientLog;
class TzpGlobalVars;
class TzpDepartMgr;
class TzpUserMgr;
class TzpContactMgr;
class TzpTeamMgr;
class TzpNetPacketAllocator;
class TzpClientSocket;
class TzpFileSocket;
class TzpUDPFileSocket;
class TzpPacketSender;
class TzpMainUi;
class TzpChatUi;
class TzpFilePanel;
class TzpNetPacket;
class TzpCommUnit;

extern TzpClientMgr* gClientMgr;
extern TzpClientConfig* gClientConfig;
extern TzpClientData* gClientData;
extern TzpClientLog* gClientLog;
extern TzpGlobalVars* gGlobalVars;  // network workers read the login fields on connect
extern TzpDepartMgr* gDepartMgr;     // network workers read Loaded on connect
extern TzpUserMgr* gUserMgr;
extern TzpContactMgr* gContactMgr;
extern TzpTeamMgr* gTeamMgr;
extern TzpNetPacketAllocator* gPacketAllocator;  // any thread
extern TzpClientSocket* gClientSocket;
extern TzpFileSocket* gFileSocket;
extern TzpUDPFileSocket* gUDPFileSocket;
// Where requests to the messaging server go (the client socket's send queue); any thread.
extern TzpPacketSender* gServerSender;
// The user interface's hooks; null where that part of the interface does not exist.
extern TzpMainUi* gMainUi;
extern TzpChatUi* gChatUi;
extern TzpFilePanel* gFilePanel;  // set through SetFilePanel; called through the two below

// Registers the file panel; null unregisters and returns once no call into the old one runs.
void SetFilePanel(TzpFilePanel* panel);
// Calls into the registered file panel from any thread; false when there is none.
bool FilePanelPacket(TzpCommUnit* unit, TzpNetPacket* packet);
bool FilePanelEvent(uint32_t message, const std::string& fileID, const std::string& text);

// A new packet for a request: command set, header written with success byte 1.
TzpNetPacket* NewRequest(unsigned command);
// Queues a request on the messaging server connection, which takes over the reference; without a
// sender the packet is released.
void SendToServer(TzpNetPacket* packet);
