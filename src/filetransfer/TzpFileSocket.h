#pragma once
// The connection to the file server: the engine in client mode, logged in with 251, whose thread
// writes queued control packets first and then streams the chunks of the files being sent, one
// file after another, with a bounded number of chunks in flight; a heartbeat after 10 s idle,
// also while the login waits for its reply. Any reply to 251 logs the connection in: a server
// refuses a login by closing the connection, and a connection closed before its login was
// answered is made again only after kRefusedReconnectMs.
// Chunks arriving from the server are written into the receiving records. Results go to the file
// handler (TzpUiPorts::FileEvent), which hands them to its own thread.
//
// When the connection drops, chunks that were in flight (and the last few completed) wait again
// and go out after the connection is back and logged in; a receiver asks again for what it lacks
// (ResendChunks on the sending side). One lock guards every record and list.
#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "filetransfer/TzpChatFile.h"
#include "filetransfer/TzpFileSocketOptions.h"
#include "filetransfer/TzpNetFile.h"
#include "foundation/TzpNetPacketAllocator.h"
#include "foundation/TzpRef.h"
#include "net/TzpSocketServer.h"
#include "ports/TzpFileConnection.h"
#include "protocol/ZpCommand.h"

class TzpClientConfig;
class TzpGlobalVars;
class TzpNetEventSink;
class TzpUiPorts;

// A receive that has not got all of its chunks yet.
struct TzpUnfinishedReceive {
  std::string fileID, peerID, teamID;
  bool offline = false;
  std::vector<int32_t> missing;
};

class TzpFileSocket : public TzpSocketServer, public TzpFileConnection {
 public:
  static constexpr uint32_t kMaxPooledUnits = 50;
  static constexpr uint32_t kPumpPauseMs = 1;
  static constexpr uint32_t kPacketRetryMs = 100;  // no bounded packet was available
  static constexpr uint32_t kIdleCheckMs = 1000;
  static constexpr uint32_t kRefusedReconnectMs = 1000;  // after a close before the login's answer
  static constexpr size_t kMaxLoginTokenBytes = 64;      // a longer token is not taken
  static constexpr size_t kFinishedSendsKept = 32;       // direct sends a receiver may still ask again
  static constexpr const char* kReceiveStalled = "传输中断,对方没有继续发送";

  // Connects to config.server on the file port of `globals` as the user of `globals`; errors go to
  // `sink`, results to the file handler registered in `ui`. All four must outlive the socket.
  TzpFileSocket(TzpLockMgr* lockMgr, TzpLogicThreadPool* pool, TzpNetPacketAllocator* packets,
                TzpFileSocketOptions options, const TzpClientConfig& config, const TzpGlobalVars& globals,
                TzpNetEventSink& sink, TzpUiPorts& ui);
  ~TzpFileSocket() override;

  // Connects to the configured server's host on the file port (after a login).
  void ConnectFileServer();
  void ReconnectFileServer();

  // TzpFileConnection.
  void OnConnected(TzpCommUnit* unit) override;
  void OnPacketSent(TzpCommUnit* unit, TzpNetPacket* packet) override;
  void OnClosed(TzpCommUnit* unit) override;
  bool IsConnected() const override { return connected_.load(); }
  void SendPacket(TzpRef<TzpNetPacket> packet) override { QueuePacket(std::move(packet)); }
  void ConnectToServer() override { ConnectFileServer(); }
  bool IsFlushed() override;
  void Finish() override;

  bool IsLoggedIn() const { return loggedIn_.load(); }
  // The token the messaging login's reply carried ("" when it carried none, or one too long); the
  // next file logins send it after the user id. UI thread.
  void SetLoginToken(const std::string& token);
  // A reply to 251 arrived on `unit` (worker thread): whatever it says, the connection is
  // logged in.
  void OnLoginReply(TzpCommUnit* unit);
  // A new connection waits for kRefusedReconnectMs: the last one closed before its login was
  // answered.
  bool ReconnectPending();
  // How long the socket thread may sleep when nothing happens: until the next heartbeat or the
  // pending reconnect.
  uint32_t IdleWaitMs();

  // Queues a control packet. Any thread.
  void QueuePacket(TzpRef<TzpNetPacket> packet);
  // A new control packet from the socket's pool: command set, header written with success byte 1.
  TzpRef<TzpNetPacket> NewPacket(ZpCommand command);
  // Starts sending an offered file (UI thread): direct files stream at once, offline and team
  // files after the server's 281 / 291. Raises the file's open errors.
  void StartSend(const TzpChatFile& chatFile);
  // 281 / 291 (worker thread).
  void OnUploadReady(TzpNetPacket& packet);
  // Creates the receiving record (UI thread); returns the local path it writes to.
  std::string StartReceive(const TzpChatFile& chatFile, bool overwrite);
  // 276 / 283 / 293 from the file server (worker thread).
  void OnChunkReceived(TzpNetPacket& packet);

  bool StopSend(const std::string& fileID);
  bool CancelReceive(const std::string& fileID);  // the partial file is deleted
  bool StopReceive(const std::string& fileID);    // the file stays
  bool GetProgress(const std::string& fileID, int& percent, std::string& speed);
  // Where a receive writes (its free name), or "".
  std::string ReceivePath(const std::string& fileID);

  // The receiver of a direct send lacks these chunks: they go out again, this file first. Works
  // for a running send and for one of the last finished ones; false when the file is unknown.
  bool ResendChunks(const std::string& fileID, const std::vector<int32_t>& indexes);
  // Receives not finished or failed. At a file login, without those started since the last login
  // was lost: the request that started them goes out with this login.
  std::vector<TzpUnfinishedReceive> UnfinishedReceives(bool atLogin);
  // Receives idle for too long are asked again (kMsgTcpRecvIdle) or failed; the socket thread
  // calls it now and then.
  void CheckIdleReceives();

  // Chunks written on the connection and not yet completed.
  uint32_t ChunksInFlight();
  size_t QueuedCount();

  void OnError(const std::string& text) override;

 protected:
  void Run() override;

 private:
  struct Entry {
    std::unique_ptr<TzpNetFile> file;
    bool failed = false;
    uint64_t lastActivity = 0;  // receiving: last chunk (or login)
    uint32_t idleResumes = 0;
    // Started while the file login was missing: the request that started it goes out with the
    // coming login, which therefore need not ask for it again.
    bool startedLoggedOut = false;
  };
  struct FinishedSend {
    std::string fileID, peerID, path;
    int64_t size;
  };
  enum class PumpResult { kWorked, kNoPacket, kBlocked };

  PumpResult Pump();
  void WriteHeartbeat();
  void WriteLogin(TzpCommUnit* unit);
  // Connects again once a pending reconnect is due (socket thread).
  void ReconnectWhenDue();
  void BeginStreaming(Entry* e, bool first);
  void MoveToWaiting(Entry* e);
  void Fail(Entry* e, uint32_t message, const std::string& text);
  void LoseConnection(uint32_t generation);
  void PostToPanel(const std::string& fileID, uint32_t message, const std::string& text = {});
  static void Erase(std::vector<Entry*>& list, Entry* e);

  TzpFileSocketOptions options_;
  const TzpClientConfig& config_;
  const TzpGlobalVars& globals_;
  TzpNetEventSink& sink_;
  TzpUiPorts& ui_;
  TzpLock* lock_;
  TzpEvent workEvent_{ZpEventReset::kManual, ZpEventInitially::kClear};
  std::atomic<bool> connected_{false};
  std::atomic<bool> loggedIn_{false};
  bool finishing_ = false;   // Finish was called: a close brings no new connection
  uint32_t currentGen_ = 0;  // connection number of the current unit, 0 while none
  uint32_t lastGen_ = 0;
  uint32_t inFlight_ = 0;
  std::map<std::string, Entry> sends_;
  std::map<std::string, Entry> receives_;
  std::vector<Entry*> sending_;  // chunks still to hand out, in start order
  std::vector<Entry*> waiting_;  // every chunk handed out
  std::vector<Entry*> receiving_;
  std::deque<FinishedSend> finished_;
  std::deque<TzpRef<TzpNetPacket>> queue_;
  TzpRef<TzpNetPacket> heartbeat_;
  uint64_t lastIdleCheck_ = 0;
  std::string loginToken_;
  uint64_t reconnectAt_ = 0;  // clock of a pending reconnect, 0 = none
};
