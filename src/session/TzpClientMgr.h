#pragma once
// The hub of the client process: creates and owns every long-lived object of the session, holds
// the session state, and turns everything the network threads report into calls on the UI
// thread through its hidden window (packets by command code, log texts, closed and established
// connections). One instance; UI thread, except the Post* operations.
#include <cstdint>
#include <memory>
#include <string>

#include "filetransfer/TzpFileSocketOptions.h"
#include "foundation/TzpLock.h"
#include "net/TzpSocket.h"
#include "platform/TzpMessageWindow.h"

class TzpCommUnit;
class TzpNetPacket;
class TzpDataSet;
class TzpCompress;
class TzpEnhanceStream;
class TzpSecretStore;
class TzpClientThreadPool;

enum TzpSessionState : uint8_t { ssOffline = 0, ssLoggingIn = 1, ssOnline = 2 };

struct TzpClientMgrOptions {
  std::string programDir;    // "" = the executable's folder (templates, sounds)
  std::string documentsDir;  // "" = the user's documents folder
  // Where remembered passwords go; null = the desktop's secret service.
  std::shared_ptr<TzpSecretStore> secrets;
  uint32_t heartbeatIdleMs = 10000;
  TzpFileSocketOptions fileSocket;
  // The loop the hidden window belongs to; null = the creating thread's current loop.
  zp::TzpMessageLoop* loop = nullptr;
};

class TzpClientMgr {
 public:
  // Hidden-window messages.
  static constexpr uint32_t kMsgPacket = 1124;       // wParam unit, lParam packet (one reference each)
  static constexpr uint32_t kMsgLog = 1139;          // lParam: a heap copy of the text
  static constexpr uint32_t kMsgClosed = 1140;       // wParam 1 = server connection; lParam unit (ref)
  static constexpr uint32_t kMsgEstablished = 1141;  // lParam unit (ref): the server connection is up

  explicit TzpClientMgr(const TzpClientMgrOptions& options = {});
  ~TzpClientMgr();
  TzpClientMgr(const TzpClientMgr&) = delete;
  TzpClientMgr& operator=(const TzpClientMgr&) = delete;

  // Connects to the configured server (once at start, before any login).
  void Connect();
  // Stores trimmed credentials and the status in the session globals and sends the login.
  void Login(const std::string& loginCode, const std::string& password, int32_t status);
  // 152 (or 154 when relogin) with the stored credentials: queued when connected, or written
  // straight on `unit` when given (the connect-time requests).
  void SendLogin(bool relogin, TzpCommUnit* unit = nullptr);
  bool IsOnline() const { return state_ == ssOnline; }
  TzpSessionState State() const { return state_; }
  // Ends the session for a program that is about to exit (the headless client): no reconnection
  // any more, and once everything queued is written the send side of the server connection is
  // shut, so that the server handles all it got before it closes the connection. True once the
  // connection is closed, false after the time-out. The GUI never logs out inside a process.
  bool Logout(uint32_t timeoutMs);

  // Asks for offline messages (163) and offline files (288); false unless both connections are
  // up and the session is online.
  bool RequestOfflineData();

  // From network threads: each takes the references it hands over.
  void PostPacket(TzpCommUnit* unit, TzpNetPacket* packet);
  void PostLog(const std::string& text);
  void PostClosed(TzpCommUnit* unit);
  void PostEstablished(TzpCommUnit* unit);

  TzpSecretStore& Secrets() { return *secrets_; }
  zp::TzpMessageLoop* Loop() const { return loop_; }
  TzpLockMgr& LockMgr() { return lockMgr_; }

 private:
  void OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam);
  void DispatchPacket(TzpNetPacket& packet);
  void OnLog(const std::string& text);
  void OnClosed(TzpCommUnit* unit, bool serverConnection);
  void OnEstablished(TzpCommUnit* unit);
  void OnLoginReply(bool success, const std::string& message, TzpNetPacket* packet);
  void OnPasswordReply(TzpNetPacket& packet);

  TzpUseSocket2 useSocket_;
  TzpLockMgr lockMgr_;
  TzpSessionState state_ = ssOffline;
  std::shared_ptr<TzpSecretStore> secrets_;
  std::unique_ptr<TzpEnhanceStream> scratchStream_;
  std::unique_ptr<TzpDataSet> scratchDataSet_;
  std::unique_ptr<TzpCompress> compress_;
  std::unique_ptr<zp::TzpMessageWindow> window_;
  TzpClientThreadPool* pool_ = nullptr;
  zp::TzpMessageLoop* loop_ = nullptr;
};
