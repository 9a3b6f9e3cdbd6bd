#include "session/TzpClientMgr.h"

#include "filetransfer/TzpFileSocket.h"
#include "filetransfer/TzpUDPFileSocket.h"
#include "foundation/TzpCompress.h"
#include "foundation/TzpDataSet.h"
#include "foundation/TzpEnhanceStream.h"
#include "foundation/TzpNetPacketAllocator.h"
#include "net/TzpCommUnit.h"
#include "platform/ZpSystem.h"
#include "session/TzpClientSocket.h"
#include "session/TzpClientThreadPool.h"
#include "session/TzpClientUi.h"
#include "ports/TzpFileConnection.h"
#include "ports/TzpGlobalVars.h"
#include "session/ZpClientGlobals.h"
#include "session/ZpClientModels.h"
#include "storage/TzpClientConfig.h"
#include "storage/TzpClientData.h"
#include "storage/TzpClientLog.h"
#include "storage/TzpSecretStore.h"

namespace {
constexpr uint32_t kPoolLimit = 25600;
constexpr uint32_t kInUseLimit = 128000;

std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}
}  // namespace

TzpClientMgr::TzpClientMgr(const TzpClientMgrOptions& options) {
  gClientMgr = this;
  secrets_ = options.secrets ? options.secrets : std::shared_ptr<TzpSecretStore>(TzpSecretStore::CreateSystem());
  gClientConfig = options.programDir.empty() && options.documentsDir.empty()
                      ? new TzpClientConfig()
                      : new TzpClientConfig(options.programDir.empty() ? zp::ProgramDir() : options.programDir,
                                            options.documentsDir.empty() ? zp::DocumentsDir() : options.documentsDir);
  gClientData = new TzpClientData(*gClientConfig, *secrets_);
  gClientLog = new TzpClientLog(gClientConfig->GetLogFile());
  scratchStream_ = std::make_unique<TzpEnhanceStream>();
  gGlobalVars = new TzpGlobalVars();
  gClientConfig->AttachGlobals(gGlobalVars);
  gClientData->AttachGlobals(gGlobalVars);
  CreateModelManagers();
  scratchDataSet_ = std::make_unique<TzpDataSet>();
  compress_ = std::make_unique<TzpCompress>();
  loop_ = options.loop ? options.loop : zp::TzpMessageLoop::Current();
  window_ = std::make_unique<zp::TzpMessageWindow>(
      [this](uint32_t msg, uintptr_t w, intptr_t l) { OnMessage(msg, w, l); }, loop_);
  gPacketAllocator = new TzpNetPacketAllocator(&lockMgr_, kPoolLimit, kDefaultChunkSize, kInUseLimit);
  pool_ = new TzpClientThreadPool(&lockMgr_);
  gClientSocket = new TzpClientSocket(&lockMgr_, pool_, gPacketAllocator, options.heartbeatIdleMs);
  gServerSender = gClientSocket;
  gFileSocket = new TzpFileSocket(&lockMgr_, pool_, gPacketAllocator, options.fileSocket);
  gFileConnection = gFileSocket;
  gUDPFileSocket = new TzpUDPFileSocket(&lockMgr_, pool_, gPacketAllocator, options.fileSocket.clock);
  gUDPFileSocket->Start();
}

TzpClientMgr::~TzpClientMgr() {
  gClientSocket->StopSocket();
  state_ = ssOffline;
  gGlobalVars->SetLoginCode("");
  gGlobalVars->SetPassword("");
  pool_->WaitForShutdownToComplete(zp::kInfinite, false);
  gUDPFileSocket->Stop();
  delete gUDPFileSocket;
  gUDPFileSocket = nullptr;
  gFileConnection = nullptr;
  delete gFileSocket;  // stops its connection and thread first
  gFileSocket = nullptr;
  gServerSender = nullptr;
  delete gClientSocket;
  gClientSocket = nullptr;
  delete pool_;
  pool_ = nullptr;
  // Packets posted to the window and never handled go back before their pool does.
  window_.reset();
  delete gPacketAllocator;
  gPacketAllocator = nullptr;
  DeleteModelManagers();
  gClientConfig->AttachGlobals(nullptr);
  gClientData->AttachGlobals(nullptr);
  delete gGlobalVars;
  gGlobalVars = nullptr;
  delete gClientLog;
  gClientLog = nullptr;
  delete gClientData;
  gClientData = nullptr;
  delete gClientConfig;
  gClientConfig = nullptr;
  compress_.reset();
  scratchDataSet_.reset();
  scratchStream_.reset();
  gClientMgr = nullptr;
}

void TzpClientMgr::Connect() {
  gClientSocket->StopSocket();
  gClientSocket->Connect(gClientConfig->server, static_cast<uint16_t>(gClientConfig->port), false, kKindMessaging);
}

void TzpClientMgr::Login(const std::string& loginCode, const std::string& password, int32_t status) {
  gGlobalVars->SetLoginCode(Trim(loginCode));
  gGlobalVars->SetPassword(Trim(password));
  gGlobalVars->SetUserStatus(status);
  SendLogin(false);
}

void TzpClientMgr::SendLogin(bool relogin, TzpCommUnit* unit) {
  const std::string code = gGlobalVars->GetLoginCode();
  if (code.empty()) return;
  if (!relogin) state_ = ssLoggingIn;
  if (!unit && !gClientSocket->Connected()) return;  // sent when the connection is established
  TzpNetPacket* p = NewRequest(relogin ? 154 : 152);
  p->WriteText(code).WriteText(gGlobalVars->GetPassword()).WriteInt32(gGlobalVars->GetUserStatus());
  if (unit) {
    unit->Write(p, false, true);
    p->Release();
  } else {
    gClientSocket->Send(p, false);
  }
}

bool TzpClientMgr::Logout(uint32_t timeoutMs) {
  state_ = ssOffline;
  auto* plain = dynamic_cast<zp::TzpPlainMessageLoop*>(loop_);
  if (!plain) return false;
  const uint64_t end = zp::TickCount64() + timeoutMs;
  auto left = [end] { return static_cast<uint32_t>(end > zp::TickCount64() ? end - zp::TickCount64() : 0); };
  auto flushed = [] {
    if (gFileConnection && !gFileConnection->IsFlushed()) return false;
    if (gClientSocket->QueuedCount() != 0) return false;
    TzpCommUnit* u = gClientSocket->GetCurrentUnit();
    return !u || u->OutstandingWrites() == 0;
  };
  plain->RunUntil(flushed, left());
  // Written bytes still in the system's buffers are lost if a connection is reset: both are
  // shut for sending and the server closes them once it has read everything.
  if (gFileConnection) gFileConnection->Finish();
  if (TzpCommUnit* u = gClientSocket->GetCurrentUnit()) u->Shutdown(zp::kSdSend);
  return plain->RunUntil(
      [] { return !gClientSocket->Connected() && (!gFileConnection || !gFileConnection->IsConnected()); }, left());
}

bool TzpClientMgr::RequestOfflineData() {
  if (!gClientSocket || !gClientSocket->Connected() || state_ != ssOnline) return false;
  if (!gFileConnection || !gFileConnection->IsConnected()) return false;
  gClientSocket->Send(NewRequest(163), false);
  gFileConnection->SendPacket(NewRequest(288));
  return true;
}

void TzpClientMgr::PostPacket(TzpCommUnit* unit, TzpNetPacket* packet) {
  unit->AddRef();
  packet->AddRef();
  if (!window_->Post(kMsgPacket, reinterpret_cast<uintptr_t>(unit), reinterpret_cast<intptr_t>(packet))) {
    unit->Release();
    packet->Release();
  }
}

void TzpClientMgr::PostLog(const std::string& text) {
  auto* copy = new std::string(text);
  if (!window_->Post(kMsgLog, 0, reinterpret_cast<intptr_t>(copy))) delete copy;
}

void TzpClientMgr::PostClosed(TzpCommUnit* unit) {
  unit->AddRef();
  uintptr_t server = unit->UserTag() == kKindMessaging ? 1 : 0;
  if (!window_->Post(kMsgClosed, server, reinterpret_cast<intptr_t>(unit))) unit->Release();
}

void TzpClientMgr::PostEstablished(TzpCommUnit* unit) {
  unit->AddRef();
  if (!window_->Post(kMsgEstablished, 0, reinterpret_cast<intptr_t>(unit))) unit->Release();
}

void TzpClientMgr::OnMessage(uint32_t msg, uintptr_t wParam, intptr_t lParam) {
  switch (msg) {
    case kMsgPacket: {
      auto* unit = reinterpret_cast<TzpCommUnit*>(wParam);
      auto* packet = reinterpret_cast<TzpNetPacket*>(lParam);
      if (!packet) return;
      struct ReleaseOnExit {
        TzpCommUnit* u;
        TzpNetPacket* p;
        ~ReleaseOnExit() {
          if (u) u->Release();
          p->Release();
        }
      } release{unit, packet};
      DispatchPacket(*packet);
      break;
    }
    case kMsgLog: {
      std::unique_ptr<std::string> text(reinterpret_cast<std::string*>(lParam));
      OnLog(*text);
      break;
    }
    case kMsgClosed: {
      auto* unit = reinterpret_cast<TzpCommUnit*>(lParam);
      OnClosed(unit, wParam == 1);
      if (unit) unit->Release();
      break;
    }
    case kMsgEstablished: {
      auto* unit = reinterpret_cast<TzpCommUnit*>(lParam);
      OnEstablished(unit);
      unit->Release();
      break;
    }
    default:
      break;
  }
}

void TzpClientMgr::OnLog(const std::string& text) {
  if (state_ == ssLoggingIn) OnLoginReply(false, text, nullptr);
  if (gClientLog) gClientLog->WriteSocketError(0, text);
}

void TzpClientMgr::OnClosed(TzpCommUnit* unit, bool serverConnection) {
  if (serverConnection) {
    // A late report about a connection that has been replaced already changes nothing.
    TzpCommUnit* current = gClientSocket->GetCurrentUnit();
    if (unit && current && current != unit) return;
    gClientSocket->SetConnected(false);
    if (state_ != ssOffline)
      gClientSocket->Connect(gClientConfig->server, static_cast<uint16_t>(gClientConfig->port), false,
                             kKindMessaging);
  } else if (gFileConnection) {
    gFileConnection->OnClosed(unit);
  }
}

void TzpClientMgr::OnEstablished(TzpCommUnit* unit) {
  if (!unit->IsValid() || unit != gClientSocket->GetCurrentUnit()) return;
  auto request = [unit](uint32_t cmd) {
    TzpNetPacket* p = NewRequest(cmd);
    unit->Write(p, false, true);
    p->Release();
  };
  if (!gGlobalVars->Loaded()) request(151);
  if (!OrganisationLoaded()) request(157);
  // The login goes straight on the connection too, ahead of anything queued while it was down:
  // the server takes nothing but 151 and 157 before a login.
  if (state_ == ssLoggingIn) {
    SendLogin(false, unit);
  } else if (state_ == ssOnline) {
    SendLogin(true, unit);
  }
  gClientSocket->SetConnected(true);
}

void TzpClientMgr::DispatchPacket(TzpNetPacket& packet) {
  switch (packet.Command()) {
    case 151: {
      gGlobalVars->LoadFromPacket(packet);
      std::string company = gGlobalVars->GetCompany();
      if (!company.empty() && gMainUi) gMainUi->CompanyLoaded(company);
      break;
    }
    case 152:
      OnLoginReply(packet.Succeeded(), packet.ErrorText(), &packet);
      break;
    case 154:  // relogin reply: nothing to do
      break;
    case 155:
      if (gMainUi) gMainUi->LoggedInElsewhere();
      break;
    case 160:
      OnPasswordReply(packet);
      break;
    case 162:
      if (gChatUi) gChatUi->OnChatMessage(packet);
      break;
    case 163:
      if (gChatUi) gChatUi->OnOfflineMessages(packet, *scratchDataSet_, *compress_);
      break;
    case 165:
      if (gChatUi) gChatUi->OnShake(packet);
      break;
    case 166:
      if (gChatUi) gChatUi->OnChatPicture(packet, *scratchStream_, false);
      break;
    case 355:
      if (gChatUi) gChatUi->OnTeamMessage(packet);
      break;
    case 356:
      if (gChatUi) gChatUi->OnChatPicture(packet, *scratchStream_, true);
      break;
    case 357:
      if (gChatUi) gChatUi->OnTeamShake(packet);
      break;
    default:
      DispatchModelPacket(packet, *scratchDataSet_, *compress_);
      break;
  }
}

void TzpClientMgr::OnLoginReply(bool success, const std::string& message, TzpNetPacket* packet) {
  if (state_ != ssLoggingIn) return;
  if (success && packet) {
    gGlobalVars->SetUserID(packet->ReadText());
    gGlobalVars->SetUserName(packet->ReadText());
    gGlobalVars->SetUserSign(packet->ReadText());
    gGlobalVars->SetHeadIndex(packet->ReadInt32());
    gGlobalVars->SetDepartID(packet->ReadText());
    gGlobalVars->SetDepartName(packet->ReadText());
    state_ = ssOnline;
    if (gFileConnection) gFileConnection->ConnectToServer();
  } else {
    state_ = ssOffline;
  }
  if (gMainUi) gMainUi->LoginResult(success && packet, message);
}

void TzpClientMgr::OnPasswordReply(TzpNetPacket& packet) {
  uint8_t result = packet.ReadByte();
  std::string text = packet.ReadText();
  if (result != 0) {
    gGlobalVars->SetPassword(text);
    gClientData->UpdateSavedPassword(gGlobalVars->GetLoginCode(), text);
  }
  if (gMainUi) gMainUi->PasswordChangeResult(result != 0, text);
}
