/*
 * Defines the process-wide pointers; each stays null until its object is set here by its owner and
 * is cleared when that object goes, so readers check for null.
 */
#include "session/ZpClientGlobals.h"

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
