/*
 * Runs the file panel's logic on the UI thread and receives its packets and socket results from
 * other threads. OnFilePacket, on a worker thread, hands chunks, upload answers and the file login
 * straight to the file socket, but only when they arrive on the file connection. Every other
 * packet is posted to the hidden window, as are the socket results sent through PostFileEvent, and
 * they run on the UI thread in post order. The user's operations keep two maps keyed by file id:
 * chatFiles_ holds the offer record and items_ holds the list entry reported to the sink. They are
 * removed separately, so a cancelled send keeps its record while its item disappears. Requests go
 * either straight to the messaging server or are queued on the file socket for the file server.
 */
#include "filetransfer/TzpFileTransferMgr.h"

#include <filesystem>
#include <stdexcept>

#include "filetransfer/TzpFileSocket.h"
#include "filetransfer/TzpNetFile.h"
#include "filetransfer/TzpUDPFileSocket.h"
#include "filetransfer/ZpFileWire.h"
#include "filetransfer/ZpSizeText.h"
#include "foundation/TzpNetPacket.h"
#include "foundation/ZpCommon.h"
#include "net/TzpCommUnit.h"
#include "ports/TzpGlobalVars.h"
#include "ports/TzpPacketSender.h"
#include "ports/TzpUiPorts.h"
#include "ports/ZpConnectionKind.h"
#include "protocol/TzpFileBodies.h"
#include "protocol/ZpCommand.h"
#include "protocol/ZpWindowMessages.h"

// The window's message callback does nothing because all work arrives through PostCall.
// registration_ is initialized after window_, so a packet that arrives as soon as the handler is
// registered already finds the window.
TzpFileTransferMgr::TzpFileTransferMgr(TzpFileNoticeSink& sink, TzpFileSocket& fileSocket,
                                       TzpUDPFileSocket& udp, TzpPacketSender& server,
                                       const TzpClientConfig& config, const TzpGlobalVars& globals,
                                       TzpUiPorts& ui, zp::TzpMessageLoop* loop)
    : sink_(sink),
      fileSocket_(fileSocket),
      udp_(udp),
      server_(server),
      config_(config),
      globals_(globals),
      window_(std::make_unique<zp::TzpMessageWindow>([](uint32_t, uintptr_t, intptr_t) {}, loop)),
      registration_(std::make_unique<ZpUiRegistration>(ui, nullptr, nullptr, this)) {}

// The order matters: if the window were reset first, a worker still inside OnFilePacket could post
// to a window that no longer exists.
TzpFileTransferMgr::~TzpFileTransferMgr() {
  registration_.reset();  // returns once no worker or socket is inside this handler
  window_.reset();        // drops what was posted and not handled, with its references
}

std::string TzpFileTransferMgr::FormatSize(int64_t bytes) { return zp::FormatSize(bytes); }

// ---- threads ----

void TzpFileTransferMgr::OnFilePacket(TzpCommUnit* unit, TzpNetPacket* packet) {
  // Any exception, including one from CommandOf or from posting, stays here and never unwinds into
  // the worker thread.
  try {
    // What only the file server says counts only on the file connection.
    const bool fileConnection = unit && unit->UserTag() == kKindFile;
    // These commands return without posting, so they run on the worker thread and are not ordered
    // with the posted packets.
    switch (CommandOf(*packet)) {
      case ZpCommand::cmdFileLogin:
        if (fileConnection) fileSocket_.OnLoginReply(unit);
        return;
      case ZpCommand::cmdFileChunk:
      case ZpCommand::cmdOfflineFileChunk:
      case ZpCommand::cmdTeamFileChunk:
        if (fileConnection) fileSocket_.OnChunkReceived(*packet);
        return;
      case ZpCommand::cmdOfflineUploadReady:
      case ZpCommand::cmdTeamUploadReady:
        if (fileConnection) fileSocket_.OnUploadReady(*packet);
        return;
      default:
        break;
    }
    // The shared references keep the unit and the packet alive until the posted call runs or the
    // window drops it. The unit is captured only to keep it alive.
    window_->PostCall([this, u = TzpRef<TzpCommUnit>::Share(unit), p = TzpRef<TzpNetPacket>::Share(packet)] {
      Handle([&] { HandleFilePacket(*p); });
    });
  } catch (...) {
    // A packet that cannot be handled is dropped; the pool releases its references.
  }
}

// fileID and text are copied into the closure because the caller's strings may be gone by the time
// the UI thread runs it.
void TzpFileTransferMgr::PostFileEvent(uint32_t message, const std::string& fileID, const std::string& text) {
  window_->PostCall([this, message, fileID, text] { Handle([&] { HandleEvent(message, fileID, text); }); });
}

// Catches everything, non-standard exceptions included, so one bad packet or result cannot stop
// the window's later calls.
template <class Fn>
void TzpFileTransferMgr::Handle(Fn&& fn) {
  try {
    fn();
  } catch (...) {
    // Failures while handling a packet or a result are dropped like the packet itself.
  }
}

// The TCP and UDP variants share one handler each; the bool says whether this side sends. Unknown
// messages are ignored.
void TzpFileTransferMgr::HandleEvent(uint32_t message, const std::string& fileID, const std::string& text) {
  switch (message) {
    case kMsgTcpSendDone:
    case kMsgUdpSendDone:
      OnTransferDone(fileID, true);
      break;
    case kMsgTcpSendFailed:
    case kMsgUdpSendFailed:
      OnTransferFailed(fileID, text, true);
      break;
    case kMsgTcpRecvDone:
    case kMsgUdpRecvDone:
      OnTransferDone(fileID, false);
      break;
    case kMsgTcpRecvFailed:
    case kMsgUdpRecvFailed:
      OnTransferFailed(fileID, text, false);
      break;
    case kMsgTcpProgress:
    case kMsgUdpProgress:
      OnProgress(fileID);
      break;
    case kMsgFileLoggedIn:
      ResumeAll();
      break;
    case kMsgTcpRecvIdle:
      ResumeOne(fileID);
      break;
    default:
      break;
  }
}

// ---- the list ----

void TzpFileTransferMgr::ShowOwner(const std::string& key) { currentOwner_ = key; }

// The pointer stays valid until TakeChatFile, an erase or a new record under the same id replaces
// it.
const TzpChatFile* TzpFileTransferMgr::FindChatFile(const std::string& fileID) const {
  ZP_ASSERT_ON_THREAD(thread_);
  auto it = chatFiles_.find(fileID);
  return it == chatFiles_.end() ? nullptr : it->second.get();
}

const TzpFileItem* TzpFileTransferMgr::FindItem(const std::string& fileID) const {
  ZP_ASSERT_ON_THREAD(thread_);
  auto it = items_.find(fileID);
  return it == items_.end() ? nullptr : &it->second;
}

// A duplicate fileID replaces the entry in place and is still reported as ItemAdded, not
// ItemChanged.
void TzpFileTransferMgr::AddItem(TzpFileItem item) {
  auto [it, inserted] = items_.insert_or_assign(item.fileID, std::move(item));
  sink_.ItemAdded(it->second);
}

// A missing item, or one already started, reports nothing, so repeated starts are silent.
void TzpFileTransferMgr::StartItem(const std::string& fileID) {
  auto it = items_.find(fileID);
  if (it == items_.end() || it->second.started) return;
  it->second.started = true;
  sink_.ItemChanged(it->second);
}

// The sink is told only when an entry was actually erased.
void TzpFileTransferMgr::RemoveItem(const std::string& fileID) {
  if (items_.erase(fileID)) sink_.ItemRemoved(fileID);
}

// Moves ownership out of the map, so the caller can still build a final notice after the entry is
// gone.
std::unique_ptr<TzpChatFile> TzpFileTransferMgr::TakeChatFile(const std::string& fileID) {
  auto it = chatFiles_.find(fileID);
  if (it == chatFiles_.end()) return nullptr;
  std::unique_ptr<TzpChatFile> chatFile = std::move(it->second);
  chatFiles_.erase(it);
  return chatFile;
}

// The team id takes precedence: teamID "t1" with peerID "u2" gives "t1".
std::string TzpFileTransferMgr::Key(const TzpChatFile& chatFile) {
  return chatFile.teamID.empty() ? chatFile.peerID : chatFile.teamID;
}

std::string TzpFileTransferMgr::NameOf(const TzpChatFile& chatFile) {
  return std::filesystem::path(chatFile.localPath).filename().string();
}

// The shown name comes from filePath when one is given and otherwise from the local path; filePath
// itself is stored as given, possibly empty.
void TzpFileTransferMgr::AddNotice(const TzpChatFile& chatFile, TzpFileNoticeKind kind,
                                   const std::string& text, const std::string& filePath, bool sending) {
  TzpFileNotice notice;
  notice.key = Key(chatFile);
  notice.kind = kind;
  notice.text = text;
  notice.fileID = chatFile.fileID;
  notice.fileName =
      std::filesystem::path(filePath.empty() ? chatFile.localPath : filePath).filename().string();
  notice.filePath = filePath;
  notice.sending = sending;
  sink_.Notice(notice);
}

// ---- the user's operations ----

std::string TzpFileTransferMgr::SendFile(const std::string& receiverID, const std::string& path,
                                         const std::string& teamID) {
  ZP_ASSERT_ON_THREAD(thread_);
  // Both empty or both set throws, before the panel changes.
  if (receiverID.empty() == teamID.empty())
    throw std::invalid_argument("a file goes to one user or one team");
  const std::string owner = teamID.empty() ? receiverID : teamID;
  ShowOwner(owner);
  sink_.ShowFilePanel();
  // The size as the file is now; an unreadable or empty file raises its error here.
  TzpNetFile probe;
  // The probe only supplies name and size. A throw here leaves both maps untouched, although the
  // owner and panel were already switched.
  probe.OpenForSend({}, receiverID, teamID, path, false);
  auto chatFile = std::make_unique<TzpChatFile>();
  chatFile->fileID = NewGuidText();
  if (chatFile->fileID.empty()) throw std::runtime_error("打开文件错误");
  chatFile->localPath = path;
  chatFile->peerID = receiverID;
  chatFile->teamID = teamID;
  chatFile->fileSize = probe.FileSize();
  const std::string fileID = chatFile->fileID;
  const std::string name = probe.FileName();
  const int64_t size = chatFile->fileSize;
  chatFiles_[fileID] = std::move(chatFile);

  TzpFileItem item;
  item.fileID = fileID;
  item.owner = owner;
  item.fileName = name;
  item.sizeText = FormatSize(size);
  item.kind = teamID.empty() ? TzpFileItemKind::kOutgoing : TzpFileItemKind::kOutgoingTeam;
  AddItem(item);
  // Team files send nothing yet; they wait for kOpSendTeamFile.
  if (teamID.empty()) {
    TzpRef<TzpNetPacket> p = server_.NewRequest(ZpCommand::cmdFileOffer);
    WriteFileOffer(*p, {receiverID, globals_.GetUserID(), fileID, name, size});
    server_.Send(std::move(p));
  }
  return fileID;
}

// remove is set for cancel, refuse and later even when no record exists.
void TzpFileTransferMgr::OnItemOperate(const std::string& fileID, int32_t operation, bool& remove) {
  ZP_ASSERT_ON_THREAD(thread_);
  remove = false;
  switch (operation) {
    case kOpAccept:
      Accept(fileID);
      break;
    case kOpCancelSend:
      CancelSend(fileID);
      remove = true;
      break;
    case kOpRefuse:
      Refuse(fileID);
      remove = true;
      break;
    case kOpSendTeamFile:
      StartUpload(fileID, false);
      break;
    case kOpSendOffline:
      StartUpload(fileID, true);
      break;
    case kOpReceiveLater:
      ReceiveLater(fileID);
      remove = true;
      break;
    default:
      break;  // save-as needs the dialog's path (SaveAs); open and folder belong to the item
  }
}

void TzpFileTransferMgr::Accept(const std::string& fileID) {
  ZP_ASSERT_ON_THREAD(thread_);
  auto it = chatFiles_.find(fileID);
  if (it == chatFiles_.end()) return;
  // The local path stays as OnOffer set it: the receive folder plus the offer's plain name.
  if (AnswerOffer(true, *it->second, false)) StartItem(fileID);
}

void TzpFileTransferMgr::AcceptInto(const std::string& fileID, const std::string& folder) {
  ZP_ASSERT_ON_THREAD(thread_);
  auto it = chatFiles_.find(fileID);
  if (it == chatFiles_.end() || folder.empty()) return;
  // The local path already holds the offered name reduced to a plain one.
  it->second->localPath = (std::filesystem::path(folder) / NameOf(*it->second)).string();
  if (AnswerOffer(true, *it->second, false)) StartItem(fileID);
}

void TzpFileTransferMgr::SaveAs(const std::string& fileID, const std::string& path) {
  ZP_ASSERT_ON_THREAD(thread_);
  auto it = chatFiles_.find(fileID);
  if (it == chatFiles_.end() || path.empty()) return;
  it->second->localPath = path;
  // The list shows the user's chosen name before the receive starts.
  if (auto item = items_.find(fileID); item != items_.end()) {
    item->second.fileName = NameOf(*it->second);
    sink_.ItemChanged(item->second);
  }
  // This is the only caller that lets an existing file be replaced.
  if (AnswerOffer(true, *it->second, true)) StartItem(fileID);
}

// direct means a one-to-one online offer. Only that kind is answered through the messaging server.
// An accepted team or offline offer instead queues a download request for the file server.
bool TzpFileTransferMgr::AnswerOffer(bool accepted, TzpChatFile& chatFile, bool overwrite) {
  const bool direct = chatFile.teamID.empty() && !chatFile.offline;
  if (accepted) {
    try {
      // The record may have taken a free name beside an existing file.
      chatFile.localPath = fileSocket_.StartReceive(chatFile, overwrite);
    } catch (const std::runtime_error& e) {
      // Nothing can be received: the sender is told no, and the user why.
      if (direct) {
        TzpRef<TzpNetPacket> p = server_.NewRequest(ZpCommand::cmdFileOfferReply);
        // The fields are peer, me, file id, accepted=0 and by-TCP=1, the order OnOfferReply reads
        // them in.
        p->WriteText(chatFile.peerID)
            .WriteText(globals_.GetUserID())
            .WriteText(chatFile.fileID)
            .WriteByte(0)
            .WriteByte(1);
        server_.Send(std::move(p));
      }
      const std::string fileID = chatFile.fileID;
      // On failure both the item and the record are gone; the notice is built from the taken
      // record.
      RemoveItem(fileID);
      std::unique_ptr<TzpChatFile> gone = TakeChatFile(fileID);
      AddNotice(*gone, TzpFileNoticeKind::kFailure, "接收文件[" + NameOf(*gone) + "]失败:" + e.what());
      return false;
    }
  }
  if (direct) {
    // The datagram endpoint is never open, so every accepted direct transfer comes by TCP.
    TzpRef<TzpNetPacket> p = server_.NewRequest(ZpCommand::cmdFileOfferReply);
    p->WriteText(chatFile.peerID).WriteText(globals_.GetUserID()).WriteText(chatFile.fileID);
    // The last byte is the by-TCP flag that OnOfferReply reads after the accepted byte.
    p->WriteByte(accepted ? 1 : 0).WriteByte(1);
    server_.Send(std::move(p));
  } else if (accepted) {
    TzpRef<TzpNetPacket> p;
    if (!chatFile.teamID.empty()) {
      p = server_.NewRequest(ZpCommand::cmdTeamDownload);
      p->WriteText(chatFile.teamID).WriteText(globals_.GetUserID()).WriteText(chatFile.fileID);
    } else {
      p = server_.NewRequest(ZpCommand::cmdOfflineDownload);
      p->WriteText(chatFile.fileID);
    }
    fileSocket_.QueuePacket(std::move(p));
  }
  return true;
}

void TzpFileTransferMgr::StartUpload(const std::string& fileID, bool offline) {
  ZP_ASSERT_ON_THREAD(thread_);
  auto it = chatFiles_.find(fileID);
  // An unknown file id is ignored.
  if (it == chatFiles_.end()) return;
  TzpChatFile& chatFile = *it->second;
  // The peer receives this as cmdFileToOffline and treats it as a send switched to offline.
  if (offline) {
    TzpRef<TzpNetPacket> p = server_.NewRequest(ZpCommand::cmdFileToOffline);
    p->WriteText(chatFile.peerID).WriteText(globals_.GetUserID()).WriteText(fileID);
    server_.Send(std::move(p));
  }
  // The flag is set on the record before the socket receives it.
  chatFile.offline = offline;
  if (auto item = items_.find(fileID); item != items_.end()) item->second.offline = offline;
  // The item is marked started only if the socket took the send.
  if (StartSocketSend(chatFile)) StartItem(fileID);
}

bool TzpFileTransferMgr::StartSocketSend(const TzpChatFile& chatFile) {
  try {
    // Only runtime_error is turned into a failed transfer; any other exception propagates to the
    // caller.
    fileSocket_.StartSend(chatFile);
  } catch (const std::runtime_error& e) {
    const std::string fileID = chatFile.fileID;  // the failure lets the record go
    OnTransferFailed(fileID, e.what(), true);
    return false;
  }
  return true;
}

void TzpFileTransferMgr::CancelSend(const std::string& fileID) {
  ZP_ASSERT_ON_THREAD(thread_);
  // The socket is stopped and the item removed even when no record exists.
  fileSocket_.StopSend(fileID);
  RemoveItem(fileID);
  auto it = chatFiles_.find(fileID);
  if (it == chatFiles_.end()) return;
  // The offer stays known: a late answer to it finds no item and starts nothing.
  const TzpChatFile& chatFile = *it->second;
  // Offline and team cancels are queued for the file server. A direct cancel goes to the messaging
  // server and names the peer.
  if (chatFile.offline) {
    TzpRef<TzpNetPacket> p = server_.NewRequest(ZpCommand::cmdOfflineSendCancel);
    p->WriteText(fileID);
    fileSocket_.QueuePacket(std::move(p));
  } else if (chatFile.teamID.empty()) {
    TzpRef<TzpNetPacket> p = server_.NewRequest(ZpCommand::cmdFileSendCancel);
    p->WriteText(chatFile.peerID).WriteText(globals_.GetUserID()).WriteText(fileID);
    server_.Send(std::move(p));
  } else {
    TzpRef<TzpNetPacket> p = server_.NewRequest(ZpCommand::cmdTeamSendCancel);
    p->WriteText(fileID);
    fileSocket_.QueuePacket(std::move(p));
  }
  AddNotice(chatFile, TzpFileNoticeKind::kCancel, "您已取消发送文件[" + NameOf(chatFile) + "]");
}

void TzpFileTransferMgr::Refuse(const std::string& fileID) { DeclineOffer(fileID, false); }

void TzpFileTransferMgr::ReceiveLater(const std::string& fileID) {
  ZP_ASSERT_ON_THREAD(thread_);
  DeclineOffer(fileID, true);
}

void TzpFileTransferMgr::DeclineOffer(const std::string& fileID, bool later) {
  // The socket receive is cancelled and the item removed before looking for the record, so they go
  // even without one.
  fileSocket_.CancelReceive(fileID);
  RemoveItem(fileID);
  std::unique_ptr<TzpChatFile> chatFile = TakeChatFile(fileID);
  if (!chatFile) return;
  const std::string me = globals_.GetUserID();
  TzpRef<TzpNetPacket> p;
  // For example, refusing a direct offer sends cmdFileRecvCancel to the messaging server. Putting
  // it off sends cmdTeamRecvLater with an empty team id.
  if (chatFile->offline) {
    p = server_.NewRequest(later ? ZpCommand::cmdOfflineRecvLater : ZpCommand::cmdOfflineRecvCancel);
    p->WriteText(fileID);
    fileSocket_.QueuePacket(std::move(p));
  } else if (later || !chatFile->teamID.empty()) {
    // A direct offer put off goes to the file server as a team one without a team.
    p = server_.NewRequest(later ? ZpCommand::cmdTeamRecvLater : ZpCommand::cmdTeamRecvCancel);
    p->WriteText(chatFile->teamID).WriteText(me).WriteText(fileID);
    fileSocket_.QueuePacket(std::move(p));
  } else {
    p = server_.NewRequest(ZpCommand::cmdFileRecvCancel);
    p->WriteText(chatFile->peerID).WriteText(me).WriteText(fileID);
    server_.Send(std::move(p));
  }
  const std::string name = NameOf(*chatFile);
  AddNotice(*chatFile, TzpFileNoticeKind::kCancel,
            later ? "您下次登录再接收文件[" + name + "]" : "您已取消接收文件[" + name + "]");
}
