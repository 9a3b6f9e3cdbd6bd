/*
 * Owns the client's object graph and wires it together: configuration, stored data, log, session
 * globals, the organisation, user, contact and team models, the packet allocator, the worker pool,
 * and the messaging, file and UDP file sockets. It can also publish each of these into its global
 * slot. Network workers hand events to the owning thread through PostPacket, PostLog, PostClosed
 * and PostEstablished, which queue calls on a message window. On that thread the manager drives
 * the login state between offline, logging in and online, reconnects and relogs in, and routes
 * each incoming packet by command to the models or to the chat handler. The destructor tears
 * everything down in reverse order of dependency.
 */
#include "session/TzpClientMgr.h"

#include <stdexcept>

#include "filetransfer/TzpFileSocket.h"
#include "filetransfer/TzpUDPFileSocket.h"
#include "foundation/TzpCompress.h"
#include "foundation/TzpDataSet.h"
#include "foundation/TzpEnhanceStream.h"
#include "foundation/TzpNetPacketAllocator.h"
#include "model/TzpContactMgr.h"
#include "model/TzpDepartMgr.h"
#include "model/TzpTeamMgr.h"
#include "model/TzpUserMgr.h"
#include "model/ZpOrganisation.h"
#include "net/TzpCommUnit.h"
#include "platform/ZpSystem.h"
#include "ports/TzpGlobalVars.h"
#include "session/TzpClientSocket.h"
#include "session/TzpClientThreadPool.h"
#include "session/ZpClientGlobals.h"
#include "storage/TzpClientConfig.h"
#include "storage/TzpClientData.h"
#include "storage/TzpClientLog.h"
#include "storage/TzpSecretStore.h"

namespace {
// Both limits are passed to the packet allocator together with the default chunk size.
constexpr uint32_t kPoolLimit = 25600;
constexpr uint32_t kInUseLimit = 128000;

// Strips every byte at or below space, control characters included, from both ends; the comparison
// is unsigned, so bytes above 127 are kept. "  a b\t" becomes "a b", and an all-blank string
// becomes empty.
std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}

// Gives a member the address of its global pointer when publishing, and null otherwise.
template <class T>
T** Slot(bool publish, T*& global) {
  return publish ? &global : nullptr;
}
}  // namespace

TzpClientMgr::TzpClientMgr(const TzpClientMgrOptions& options)
    : publish_(options.publishGlobals),
      self_(Slot(publish_, gClientMgr), this),
      config_(Slot(publish_, gClientConfig)),
      data_(Slot(publish_, gClientData)),
      log_(Slot(publish_, gClientLog)),
      globals_(Slot(publish_, gGlobalVars)),
      departs_(Slot(publish_, gDepartMgr)),
      users_(Slot(publish_, gUserMgr)),
      contacts_(Slot(publish_, gContactMgr)),
      teams_(Slot(publish_, gTeamMgr)),
      allocator_(Slot(publish_, gPacketAllocator)),
      clientSocket_(Slot(publish_, gClientSocket)),
      fileSocket_(Slot(publish_, gFileSocket)),
      udpSocket_(Slot(publish_, gUDPFileSocket)) {
  // Checked first because the data object built below needs the secret store.
  if (!options.secrets) throw std::invalid_argument("TzpClientMgr: no secret store");
  secrets_ = options.secrets;
  // With neither directory given, the config's default constructor is used. When only one is
  // given, the other falls back to the system's program or documents directory.
  config_.Reset(options.programDir.empty() && options.documentsDir.empty()
                    ? std::make_unique<TzpClientConfig>()
                    : std::make_unique<TzpClientConfig>(
                          options.programDir.empty() ? zp::ProgramDir() : options.programDir,
                          options.documentsDir.empty() ? zp::DocumentsDir() : options.documentsDir));
  data_.Reset(std::make_unique<TzpClientData>(*config_, *secrets_));
  log_.Reset(std::make_unique<TzpClientLog>(config_->GetLogFile()));
  scratchStream_ = std::make_unique<TzpEnhanceStream>();
  globals_.Reset(std::make_unique<TzpGlobalVars>());
  // Config and data receive the globals only after these exist, and the destructor detaches them
  // before the globals are destroyed.
  config_->AttachGlobals(globals_.get());
  data_->AttachGlobals(globals_.get());
  departs_.Reset(std::make_unique<TzpDepartMgr>(*data_));
  users_.Reset(std::make_unique<TzpUserMgr>(*departs_, *globals_, *this, ui_));
  contacts_.Reset(std::make_unique<TzpContactMgr>(*data_, *this));
  teams_.Reset(std::make_unique<TzpTeamMgr>(*data_, *this, ui_));
  models_ = std::make_unique<ZpModels>(ZpModels{*departs_, *users_, *contacts_, *teams_});
  // History pages show the sender's current name.
  data_->SetUserNameLookup(
      [users = users_.get()](const std::string& userID) { return users->GetUserName(userID); });
  scratchDataSet_ = std::make_unique<TzpDataSet>();
  compress_ = std::make_unique<TzpCompress>();
  // Without an explicit loop, the constructing thread's current loop is used; Logout returns false
  // when no loop is set.
  loop_ = options.loop ? options.loop : zp::TzpMessageLoop::Current();
  // Only owned posts (PostCall) reach this window.
  window_ = std::make_unique<zp::TzpMessageWindow>([](uint32_t, uintptr_t, intptr_t) {}, loop_);
  allocator_.Reset(
      std::make_unique<TzpNetPacketAllocator>(&lockMgr_, kPoolLimit, kDefaultChunkSize, kInUseLimit));
  pool_ = std::make_unique<TzpClientThreadPool>(&lockMgr_, *this, ui_);
  // The pool and the sockets share lockMgr_ and the allocator, which is why the destructor resets
  // them before the allocator.
  clientSocket_.Reset(std::make_unique<TzpClientSocket>(&lockMgr_, pool_.get(), allocator_.get(), *this,
                                                        options.heartbeatIdleMs));
  fileSocket_.Reset(std::make_unique<TzpFileSocket>(&lockMgr_, pool_.get(), allocator_.get(),
                                                    options.fileSocket, *config_, *globals_, *this, ui_));
  udpSocket_.Reset(std::make_unique<TzpUDPFileSocket>(&lockMgr_, pool_.get(), allocator_.get(),
                                                      options.fileSocket.clock, *config_, *globals_));
  // The UDP file socket starts right away, while the messaging connection waits for Connect or
  // Login.
  udpSocket_->Start();
}

TzpClientMgr::~TzpClientMgr() {
  // Stops the messaging socket and clears the credentials first. It then waits without limit for
  // the worker pool, so no worker is still running when the window and sockets go.
  clientSocket_->StopSocket();
  state_ = ssOffline;
  globals_->SetLoginCode("");
  globals_->SetPassword("");
  pool_->WaitForShutdownToComplete(zp::kInfinite, ZpOnTimeout::kKeepWaiting);
  // No worker posts any more: the posts never handled give their packets and connections back
  // while the sockets and the packet pool they belong to still exist.
  window_->Close();
  udpSocket_->Stop();
  udpSocket_.Reset();
  fileSocket_.Reset();  // stops its connection and thread first
  clientSocket_.Reset();
  pool_.reset();
  window_.reset();
  allocator_.Reset();
  // The lookup holds a raw pointer to the user manager, so it is cleared before users_ is
  // destroyed.
  data_->SetUserNameLookup(nullptr);
  models_.reset();
  contacts_.Reset();
  teams_.Reset();
  users_.Reset();
  departs_.Reset();
  config_->AttachGlobals(nullptr);
  data_->AttachGlobals(nullptr);
  globals_.Reset();
  log_.Reset();
  data_.Reset();
  config_.Reset();
  compress_.reset();
  scratchDataSet_.reset();
  scratchStream_.reset();
}

void TzpClientMgr::Connect() {
  ZP_ASSERT_ON_THREAD(thread_);
  // Any current connection is stopped before a new one is opened to the configured server and
  // port. The new connection is tagged with the messaging kind that PostClosed checks.
  clientSocket_->StopSocket();
  clientSocket_->Connect(config_->server, static_cast<uint16_t>(config_->port), ZpWriteNotify::kSilent,
                         kKindMessaging);
}

void TzpClientMgr::Login(const std::string& loginCode, const std::string& password, int32_t status) {
  ZP_ASSERT_ON_THREAD(thread_);
  // Credentials are trimmed before they are stored. If the last connection closed while offline, a
  // new connection is opened first, and SendLogin then leaves the sending to OnEstablished.
  globals_->SetLoginCode(Trim(loginCode));
  globals_->SetPassword(Trim(password));
  globals_->SetUserStatus(status);
  if (connectAtLogin_) {
    connectAtLogin_ = false;
    Connect();
  }
  SendLogin(ZpLoginKind::kLogin);
}

void TzpClientMgr::SendLogin(ZpLoginKind kind, TzpCommUnit* unit) {
  ZP_ASSERT_ON_THREAD(thread_);
  const std::string code = globals_->GetLoginCode();
  // Without a login code nothing is sent and the state stays as it is.
  if (code.empty()) return;
  // A full login moves the state to logging in even when it cannot be sent yet, and OnEstablished
  // uses that state to send it later. With a unit, the packet is written straight onto that
  // connection, ahead of the socket's queue.
  if (kind == ZpLoginKind::kLogin) state_ = ssLoggingIn;
  if (!unit && !clientSocket_->Connected()) return;  // sent when the connection is established
  TzpRef<TzpNetPacket> p =
      NewRequest(kind == ZpLoginKind::kRelogin ? ZpCommand::cmdRelogin : ZpCommand::cmdLogin);
  p->WriteText(code).WriteText(globals_->GetPassword()).WriteInt32(globals_->GetUserStatus());
  if (unit) {
    unit->Write(p.get(), ZpIfClosed::kReturnFalse, ZpSplit::kPieces);
  } else {
    clientSocket_->Send(std::move(p));
  }
}

bool TzpClientMgr::Flushed() {
  ZP_ASSERT_ON_THREAD(thread_);
  // True only when the file socket is flushed, the messaging queue is empty, and the current
  // connection, if there is one, has no writes outstanding.
  if (!fileSocket_->IsFlushed()) return false;
  if (clientSocket_->QueuedCount() != 0) return false;
  TzpCommUnit* u = clientSocket_->GetCurrentUnit();
  return !u || u->OutstandingWrites() == 0;
}

void TzpClientMgr::CancelLogin() {
  ZP_ASSERT_ON_THREAD(thread_);
  if (state_ != ssLoggingIn) return;
  // Going offline first makes OnLoginReply ignore any late reply, and the fresh connection
  // abandons the pending login on the old one.
  state_ = ssOffline;
  Connect();
}

bool TzpClientMgr::Logout(uint32_t timeoutMs) {
  ZP_ASSERT_ON_THREAD(thread_);
  state_ = ssOffline;
  if (!loop_) return false;
  // Both waits share one deadline, and left() returns the remaining milliseconds clamped at zero:
  // with 1000 ms given and 700 spent flushing, the close wait gets 300. The result of the flush
  // wait is not used, so the sockets are shut down either way.
  const uint64_t end = zp::TickCount64() + timeoutMs;
  auto left = [end] { return static_cast<uint32_t>(end > zp::TickCount64() ? end - zp::TickCount64() : 0); };
  loop_->RunUntil([this] { return Flushed(); }, left());
  // Written bytes still in the system's buffers are lost if a connection is reset: both are
  // shut for sending and the server closes them once it has read everything.
  fileSocket_->Finish();
  if (TzpCommUnit* u = clientSocket_->GetCurrentUnit()) u->Shutdown(zp::kSdSend);
  return loop_->RunUntil([this] { return !clientSocket_->Connected() && !fileSocket_->IsConnected(); },
                         left());
}

bool TzpClientMgr::RequestOfflineData() {
  ZP_ASSERT_ON_THREAD(thread_);
  // Requires the online state and both connections. The message request goes on the messaging
  // socket and the file-list request on the file socket.
  if (!clientSocket_->Connected() || state_ != ssOnline) return false;
  if (!fileSocket_->IsConnected()) return false;
  clientSocket_->Send(NewRequest(ZpCommand::cmdOfflineMessages));
  fileSocket_->SendPacket(NewRequest(ZpCommand::cmdOfflineFileList));
  return true;
}

TzpRef<TzpNetPacket> TzpClientMgr::NewRequest(ZpCommand command) {
  TzpRef<TzpNetPacket> p = TzpRef<TzpNetPacket>::Adopt(
      allocator_ ? allocator_->Get(false) : new TzpNetPacket(nullptr, kDefaultChunkSize));
  p->SetCommand(Code(command));
  p->BeginWrite(1);
  return p;
}

void TzpClientMgr::Send(TzpRef<TzpNetPacket> packet) {
  if (clientSocket_) clientSocket_->Send(std::move(packet));
}

void TzpClientMgr::PostPacket(TzpCommUnit* unit, TzpNetPacket* packet) {
  if (!packet) return;
  // The queued call holds shared references to the unit and the packet, so both stay alive until
  // it runs on the owning thread or the window is closed.
  window_->PostCall([this, u = TzpRef<TzpCommUnit>::Share(unit), p = TzpRef<TzpNetPacket>::Share(packet)] {
    HandlePacket(*p);
  });
}

void TzpClientMgr::HandlePacket(TzpNetPacket& packet) {
  // An exception from dispatch drops only that packet and is reported to debug output and the
  // socket error log, so the remaining queued calls still run.
  try {
    DispatchPacket(packet);
  } catch (const std::exception& e) {
    const std::string text =
        "TzpClientMgr: command " + CommandName(packet.Command()) + " dropped: " + e.what();
    zp::DebugOutput(text);
    try {
      log_->WriteSocketError(0, text);
    } catch (const std::exception&) {
      // The log itself failed: the debug output above is all that is left.
    }
  }
}

void TzpClientMgr::PostLog(const std::string& text) {
  window_->PostCall([this, text] { OnLog(text); });
}

void TzpClientMgr::PostClosed(TzpCommUnit* unit) {
  // Only the messaging kind counts as the server connection; any other unit is passed to the file
  // socket.
  const bool server = unit->UserTag() == kKindMessaging;
  window_->PostCall([this, u = TzpRef<TzpCommUnit>::Share(unit), server] { OnClosed(u.get(), server); });
}

void TzpClientMgr::PostEstablished(TzpCommUnit* unit) {
  window_->PostCall([this, u = TzpRef<TzpCommUnit>::Share(unit)] { OnEstablished(u.get()); });
}

void TzpClientMgr::FileConnected(TzpCommUnit* unit) {
  if (fileSocket_) fileSocket_->OnConnected(unit);
}

void TzpClientMgr::FileWriteCompleted(TzpCommUnit* unit, TzpNetPacket* packet) {
  if (fileSocket_) fileSocket_->OnPacketSent(unit, packet);
}

void TzpClientMgr::OnLog(const std::string& text) {
  ZP_ASSERT_ON_THREAD(thread_);
  if (state_ == ssLoggingIn) OnLoginReply(false, text, nullptr);
  log_->WriteSocketError(0, text);
}

void TzpClientMgr::OnClosed(TzpCommUnit* unit, bool serverConnection) {
  ZP_ASSERT_ON_THREAD(thread_);
  if (serverConnection) {
    // A late report about a connection that has been replaced already changes nothing.
    TzpCommUnit* current = clientSocket_->GetCurrentUnit();
    if (unit && current && current != unit) return;
    clientSocket_->SetConnected(false);
    // Any pending relogin belonged to the lost connection, so the flag is cleared. While logging
    // in or online, the messaging connection is reopened at once.
    awaitingRelogin_ = false;
    if (state_ != ssOffline) {
      clientSocket_->Connect(config_->server, static_cast<uint16_t>(config_->port), ZpWriteNotify::kSilent,
                             kKindMessaging);
    } else {
      // Closed while offline (a server closes after repeated failed logins): the next login
      // connects again.
      connectAtLogin_ = true;
    }
  } else {
    fileSocket_->OnClosed(unit);
  }
}

void TzpClientMgr::OnEstablished(TzpCommUnit* unit) {
  ZP_ASSERT_ON_THREAD(thread_);
  // Reports about a unit that is invalid or no longer current are ignored. Globals and
  // organisation are requested until they are loaded. The socket is marked connected at once when
  // offline, after the login is written when logging in, and only on the relogin reply when
  // online.
  if (!unit->IsValid() || unit != clientSocket_->GetCurrentUnit()) return;
  auto request = [this, unit](ZpCommand cmd) {
    unit->Write(NewRequest(cmd).get(), ZpIfClosed::kReturnFalse, ZpSplit::kPieces);
  };
  if (!globals_->Loaded()) request(ZpCommand::cmdSessionGlobals);
  if (!departs_->Loaded()) request(ZpCommand::cmdOrganisation);
  // The login goes straight on the connection too, ahead of anything queued while it was down:
  // the server takes nothing but 151 and 157 before a login.
  if (state_ == ssLoggingIn) {
    SendLogin(ZpLoginKind::kLogin, unit);
  } else if (state_ == ssOnline) {
    SendLogin(ZpLoginKind::kRelogin, unit);
    // What was queued while the connection was down waits for the answer to the relogin: until
    // then the server takes only small packets and a few of them from this connection.
    awaitingRelogin_ = true;
    return;
  }
  clientSocket_->SetConnected(true);
}

void TzpClientMgr::DispatchPacket(TzpNetPacket& packet) {
  ZP_ASSERT_ON_THREAD(thread_);
  // Chat commands go to the chat handler when one is set and are dropped otherwise. Every other
  // command falls through to DispatchModelPacket.
  TzpChatHandler* chat = ui_.Chat();
  switch (CommandOf(packet)) {
    case ZpCommand::cmdSessionGlobals: {
      globals_->LoadFromPacket(packet);
      std::string company = globals_->GetCompany();
      if (!company.empty() && ui_.MainUi()) ui_.MainUi()->CompanyLoaded(company);
      break;
    }
    case ZpCommand::cmdLogin:
      OnLoginReply(packet.Succeeded(), packet.ErrorText(), &packet);
      break;
    case ZpCommand::cmdRelogin:
      OnReloginReply(packet);
      break;
    case ZpCommand::cmdLoggedInElsewhere:
      if (ui_.MainUi()) ui_.MainUi()->LoggedInElsewhere();
      break;
    case ZpCommand::cmdChangePassword:
      OnPasswordReply(packet);
      break;
    case ZpCommand::cmdChatMessage:
      if (chat) chat->OnChatMessage(packet);
      break;
    case ZpCommand::cmdOfflineMessages:
      if (chat) chat->OnOfflineMessages(packet, *scratchDataSet_, *compress_);
      break;
    case ZpCommand::cmdShake:
      if (chat) chat->OnShake(packet);
      break;
    case ZpCommand::cmdChatPicture:
      if (chat) chat->OnChatPicture(packet, *scratchStream_, ZpChatScope::kOneToOne);
      break;
    case ZpCommand::cmdTeamMessage:
      if (chat) chat->OnTeamMessage(packet);
      break;
    case ZpCommand::cmdTeamPicture:
      if (chat) chat->OnChatPicture(packet, *scratchStream_, ZpChatScope::kTeam);
      break;
    case ZpCommand::cmdTeamShake:
      if (chat) chat->OnTeamShake(packet);
      break;
    default:
      DispatchModelPacket(packet);
      break;
  }
}

void TzpClientMgr::DispatchModelPacket(TzpNetPacket& packet) {
  switch (CommandOf(packet)) {
    case ZpCommand::cmdOrganisation: {
      LoadOrganisation(packet, *scratchDataSet_, *compress_, *departs_, *users_);
      // The organisation is the largest table by far: its rows are not kept in the scratch, and
      // what loading it took goes back to the system.
      {
        TzpDataSet released;
        scratchDataSet_->Swap(released);
      }
      zp::ReleaseFreedMemory();
      break;
    }
    case ZpCommand::cmdUserStatus: {
      std::string userID = packet.ReadText();
      // The status arrives as a 32-bit integer and is truncated to a byte.
      int32_t status = packet.ReadInt32();
      users_->ApplyUserStatus(userID, static_cast<uint8_t>(status));
      break;
    }
    case ZpCommand::cmdUserInfo:
      users_->ApplyUserInfo(packet);
      break;
    case ZpCommand::cmdTeamList:
      teams_->OnTeamList(packet, *scratchDataSet_, *compress_);
      break;
    case ZpCommand::cmdTeam:
      teams_->OnTeam(packet, *scratchDataSet_, *compress_);
      break;
    case ZpCommand::cmdQuitTeam:
      teams_->OnMemberLeft(packet);
      break;
    case ZpCommand::cmdContactData:
      contacts_->LoadFromPacket(packet, *scratchDataSet_, *compress_);
      break;
    default:  // anything else, the heartbeat among them, is dropped
      break;
  }
}

void TzpClientMgr::OnLoginReply(bool success, const std::string& message, TzpNetPacket* packet) {
  // Acts only while logging in, so a reply that arrives after a cancel is ignored. A log report
  // arrives with a null packet and counts as a failure. On success the six profile fields are read
  // in a fixed order, followed by the file token, and then the file connection is started.
  if (state_ != ssLoggingIn) return;
  if (success && packet) {
    globals_->SetUserID(packet->ReadText());
    globals_->SetUserName(packet->ReadText());
    globals_->SetUserSign(packet->ReadText());
    globals_->SetHeadIndex(packet->ReadInt32());
    globals_->SetDepartID(packet->ReadText());
    globals_->SetDepartName(packet->ReadText());
    // A trailing token is what the file login must bring; a server without one sends nothing.
    fileSocket_->SetLoginToken(packet->ReadText());
    state_ = ssOnline;
    fileSocket_->ConnectToServer();
  } else {
    state_ = ssOffline;
  }
  // The UI is told of success only when a reply packet carried it.
  if (ui_.MainUi()) ui_.MainUi()->LoginResult(success && packet, message);
}

void TzpClientMgr::OnReloginReply(TzpNetPacket& packet) {
  // Any relogin reply, successful or not, releases the queue held back since the reconnect.
  if (awaitingRelogin_) {
    awaitingRelogin_ = false;
    clientSocket_->SetConnected(true);  // the queue goes out now
  }
  // Otherwise ignored; a successful one may carry the file login's new token after the six fields
  // of a login reply.
  if (!packet.Succeeded() || state_ != ssOnline) return;
  // The reply's layout of three texts, one integer and two texts is skipped to reach the token; an
  // empty token keeps the current one.
  for (int i = 0; i < 3; ++i) packet.ReadText();
  packet.ReadInt32();
  for (int i = 0; i < 2; ++i) packet.ReadText();
  const std::string token = packet.ReadText();
  if (!token.empty()) fileSocket_->SetLoginToken(token);
}

void TzpClientMgr::OnPasswordReply(TzpNetPacket& packet) {
  uint8_t result = packet.ReadByte();
  std::string text = packet.ReadText();
  // A non-zero result means the change succeeded and the text is the new password, which is stored
  // both in the globals and in the saved data. Otherwise the text goes only to the UI.
  if (result != 0) {
    globals_->SetPassword(text);
    data_->UpdateSavedPassword(globals_->GetLoginCode(), text);
  }
  if (ui_.MainUi()) ui_.MainUi()->PasswordChangeResult(result != 0, text);
}
