#pragma once
// The hub and composition root of the client process: creates and owns every long-lived object of
// the session in a fixed order (and tears them down in the reverse of it), holds the session state,
// and turns everything the network threads report into calls on the UI thread through its hidden
// window: packets by command, log texts, closed and established connections. Its collaborators get
// what they use through their constructors; the process-wide pointers are published for the
// entry point and the forms only. UI thread, except the TzpNetEventSink and TzpPacketSender calls.
#include <cstdint>
#include <memory>
#include <string>

#include "filetransfer/TzpFileSocketOptions.h"
#include "foundation/TzpLock.h"
#include "model/ZpModels.h"
#include "net/TzpSocket.h"
#include "platform/TzpMessageWindow.h"
#include "platform/ZpThreadChecker.h"
#include "ports/TzpNetEventSink.h"
#include "ports/TzpPacketSender.h"
#include "ports/TzpUiPorts.h"
#include "session/ZpPublished.h"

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
class TzpClientThreadPool;
class TzpCommUnit;
class TzpNetPacket;
class TzpDataSet;
class TzpCompress;
class TzpEnhanceStream;
class TzpSecretStore;

enum TzpSessionState : uint8_t { ssOffline = 0, ssLoggingIn = 1, ssOnline = 2 };

// Whether a login request is the first one or the one after a reconnect while online.
enum class ZpLoginKind : uint8_t { kLogin, kRelogin };

struct TzpClientMgrOptions {
  std::string programDir;    // "" = the executable's folder (templates, sounds)
  std::string documentsDir;  // "" = the user's documents folder
  // Where remembered passwords go, chosen by the program; required.
  std::shared_ptr<TzpSecretStore> secrets;
  uint32_t heartbeatIdleMs = 10000;
  TzpFileSocketOptions fileSocket;
  // The loop the hidden window belongs to; null = the creating thread's current loop.
  zp::TzpMessageLoop* loop = nullptr;
  // Publish the process-wide pointers (ZpClientGlobals.h). Off for a second client in one process.
  bool publishGlobals = true;
};

class TzpClientMgr : public TzpNetEventSink, public TzpPacketSender {
 public:
  // Builds everything; throws (a database that cannot be opened, no secret store) with nothing
  // left behind: whatever was made is deleted and its pointer cleared.
  explicit TzpClientMgr(const TzpClientMgrOptions& options);
  ~TzpClientMgr() override;
  TzpClientMgr(const TzpClientMgr&) = delete;
  TzpClientMgr& operator=(const TzpClientMgr&) = delete;

  // Connects to the configured server (once at start, before any login).
  void Connect();
  // Stores trimmed credentials and the status in the session globals and sends the login (over a
  // new connection when the last one closed while offline).
  void Login(const std::string& loginCode, const std::string& password, int32_t status);
  // 152 (or 154 for a relogin) with the stored credentials: queued when connected, or written
  // straight on `unit` when given (the connect-time requests).
  void SendLogin(ZpLoginKind kind, TzpCommUnit* unit = nullptr);
  // Gives up a login that is waiting for its reply: the session is offline again and the server
  // connection is made anew, so that a late reply changes nothing here or at the server.
  void CancelLogin();
  bool IsOnline() const { return state_ == ssOnline; }
  TzpSessionState State() const { return state_; }
  // Ends the session for a program that is about to exit: no reconnection any more, and once
  // everything queued is written the send side of both connections is shut, so that the server
  // handles all it got before it closes them. Runs the hidden window's loop meanwhile (whatever
  // loop it is). True once the connections are closed, false after the time-out. Nothing logs
  // out inside a process that goes on.
  bool Logout(uint32_t timeoutMs);
  // Everything queued on both connections has been written.
  bool Flushed();

  // Asks for offline messages (163) and offline files (288); false unless both connections are
  // up and the session is online.
  bool RequestOfflineData();

  // TzpNetEventSink: network threads; each post takes the references it hands over.
  void PostPacket(TzpCommUnit* unit, TzpNetPacket* packet) override;
  void PostLog(const std::string& text) override;
  void PostClosed(TzpCommUnit* unit) override;
  void PostEstablished(TzpCommUnit* unit) override;
  void FileConnected(TzpCommUnit* unit) override;
  void FileWriteCompleted(TzpCommUnit* unit, TzpNetPacket* packet) override;

  // TzpPacketSender: requests on the server connection; any thread.
  TzpRef<TzpNetPacket> NewRequest(ZpCommand command) override;
  void Send(TzpRef<TzpNetPacket> packet) override;

  // The session's parts, for whoever runs the session (the GUI's forms, the headless client).
  TzpClientConfig& Config() { return *config_; }
  TzpClientData& Data() { return *data_; }
  TzpClientLog& Log() { return *log_; }
  TzpGlobalVars& Globals() { return *globals_; }
  ZpModels& Models() { return *models_; }
  TzpDepartMgr& Departs() { return *departs_; }
  TzpUserMgr& Users() { return *users_; }
  TzpContactMgr& Contacts() { return *contacts_; }
  TzpTeamMgr& Teams() { return *teams_; }
  TzpClientSocket& ClientSocket() { return *clientSocket_; }
  TzpFileSocket& FileSocket() { return *fileSocket_; }
  TzpUDPFileSocket& UdpSocket() { return *udpSocket_; }
  TzpNetPacketAllocator& Packets() { return *allocator_; }
  TzpUiPorts& Ui() { return ui_; }
  TzpSecretStore& Secrets() { return *secrets_; }
  zp::TzpMessageLoop* Loop() const { return loop_; }
  TzpLockMgr& LockMgr() { return lockMgr_; }

 private:
  template <class T>
  using Owned = ZpPublished<T>;

  // A packet that cannot be handled (a damaged dataset, say) is dropped: the failure goes to the
  // error log and the session goes on.
  void HandlePacket(TzpNetPacket& packet);
  void DispatchPacket(TzpNetPacket& packet);
  void DispatchModelPacket(TzpNetPacket& packet);
  void OnLog(const std::string& text);
  void OnClosed(TzpCommUnit* unit, bool serverConnection);
  void OnEstablished(TzpCommUnit* unit);
  void OnLoginReply(bool success, const std::string& message, TzpNetPacket* packet);
  void OnReloginReply(TzpNetPacket& packet);
  void OnPasswordReply(TzpNetPacket& packet);

  // Declared in the order of construction, so that an exception in the constructor unwinds what
  // was made in reverse.
  TzpUseSocket2 useSocket_;
  TzpLockMgr lockMgr_;
  bool publish_;
  ZpPublication<TzpClientMgr> self_;
  TzpSessionState state_ = ssOffline;
  // A relogin went out on a new connection and its answer has not come: the queue waits.
  bool awaitingRelogin_ = false;
  bool connectAtLogin_ = false;  // the server connection closed while offline
  TzpUiPorts ui_;
  std::shared_ptr<TzpSecretStore> secrets_;
  Owned<TzpClientConfig> config_;
  Owned<TzpClientData> data_;
  Owned<TzpClientLog> log_;
  std::unique_ptr<TzpEnhanceStream> scratchStream_;
  Owned<TzpGlobalVars> globals_;
  Owned<TzpDepartMgr> departs_;
  Owned<TzpUserMgr> users_;
  Owned<TzpContactMgr> contacts_;
  Owned<TzpTeamMgr> teams_;
  std::unique_ptr<ZpModels> models_;
  std::unique_ptr<TzpDataSet> scratchDataSet_;
  std::unique_ptr<TzpCompress> compress_;
  zp::TzpMessageLoop* loop_ = nullptr;
  std::unique_ptr<zp::TzpMessageWindow> window_;
  Owned<TzpNetPacketAllocator> allocator_;
  std::unique_ptr<TzpClientThreadPool> pool_;
  Owned<TzpClientSocket> clientSocket_;
  Owned<TzpFileSocket> fileSocket_;
  Owned<TzpUDPFileSocket> udpSocket_;
  zp::ZpThreadChecker thread_{"TzpClientMgr"};  // the UI thread
};
