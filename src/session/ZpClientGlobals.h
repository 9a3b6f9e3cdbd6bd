#pragma once
// The client's process-wide pointers, for the program's entry point, its forms and what they
// call: one per long-lived object of the session, published by the client manager while the
// object lives (ZpPublished). The core below the session never reads them; it gets its
// collaborators through constructors. UI thread.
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

extern TzpClientMgr* gClientMgr;
extern TzpClientConfig* gClientConfig;
extern TzpClientData* gClientData;
extern TzpClientLog* gClientLog;
extern TzpGlobalVars* gGlobalVars;
extern TzpDepartMgr* gDepartMgr;
extern TzpUserMgr* gUserMgr;
extern TzpContactMgr* gContactMgr;
extern TzpTeamMgr* gTeamMgr;
extern TzpNetPacketAllocator* gPacketAllocator;
extern TzpClientSocket* gClientSocket;
extern TzpFileSocket* gFileSocket;
extern TzpUDPFileSocket* gUDPFileSocket;
