#include "filetransfer/TzpFileTransferMgr.h"

#include <filesystem>
#include <stdexcept>

#include "filetransfer/TzpFileSocket.h"
#include "filetransfer/TzpNetFile.h"
#include "filetransfer/ZpFileCommands.h"
#include "filetransfer/ZpFileWire.h"
#include "filetransfer/ZpSizeText.h"
#include "foundation/TzpNetPacket.h"
#include "foundation/ZpCommon.h"
#include "net/TzpCommUnit.h"
#include "session/TzpClientThreadPool.h"
#include "session/ZpClientGlobals.h"

TzpFileTransferMgr::TzpFileTransferMgr(TzpFileNoticeSink& sink, zp::TzpMessageLoop* loop)
    : sink_(sink),
      window_(std::make_unique<zp::TzpMessageWindow>(
          [this](uint32_t msg, uintptr_t, intptr_t l) { HandleMessage(msg, l); }, loop)) {
  SetFilePanel(this);
}

TzpFileTransferMgr::~TzpFileTransferMgr() {
  SetFilePanel(nullptr);  // returns once no worker or socket is inside this panel
  window_.reset();
  std::lock_guard<std::mutex> lk(pendingMutex_);
  for (Posted* p : pending_) {
    if (p->unit) p->unit->Release();
    if (p->packet) p->packet->Release();
    delete p;
  }
  pending_.clear();
}

std::string TzpFileTransferMgr::FormatSize(int64_t bytes) { return zp::FormatSize(bytes); }

// ---- threads ----

void TzpFileTransferMgr::OnFilePacket(TzpCommUnit* unit, TzpNetPacket* packet) {
  try {
    // What only the file server says counts only on the file connection.
    const bool fileConnection = unit && unit->UserTag() == kKindFile;
    switch (packet->Command()) {
      case cmdFileLogin:
        if (fileConnection && gFileSocket) gFileSocket->OnLoginReply(unit, packet->Succeeded());
        return;
      case cmdFileChunk:
      case cmdOfflineFileChunk:
      case cmdTeamFileChunk:
        if (fileConnection && gFileSocket) gFileSocket->OnChunkReceived(*packet);
        return;
      case cmdOfflineUploadReady:
      case cmdTeamUploadReady:
        if (fileConnection && gFileSocket) gFileSocket->OnUploadReady(*packet);
        return;
      default:
        break;
    }
    if (unit) unit->AddRef();
    packet->AddRef();
    Post(new Posted{kMsgFilePacket, unit, packet, {}, {}});
  } catch (...) {
    // A packet that cannot be handled is dropped; the pool releases its references.
  }
}

void TzpFileTransferMgr::PostFileEvent(uint32_t message, const std::string& fileID, const std::string& text) {
  Post(new Posted{message, nullptr, nullptr, fileID, text});
}

bool TzpFileTransferMgr::Post(Posted* posted) {
  {
    std::lock_guard<std::mutex> lk(pendingMutex_);
    pending_.insert(posted);
  }
  if (window_ && window_->Post(posted->message, 0, reinterpret_cast<intptr_t>(posted))) return true;
  std::lock_guard<std::mutex> lk(pendingMutex_);
  pending_.erase(posted);
  if (posted->unit) posted->unit->Release();
  if (posted->packet) posted->packet->Release();
  delete posted;
  return false;
}

void TzpFileTransferMgr::HandleMessage(uint32_t message, intptr_t lParam) {
  std::unique_ptr<Posted> posted(reinterpret_cast<Posted*>(lParam));
  {
    std::lock_guard<std::mutex> lk(pendingMutex_);
    pending_.erase(posted.get());
  }
  struct ReleaseOnExit {
    Posted& p;
    ~ReleaseOnExit() {
      if (p.unit) p.unit->Release();
      if (p.packet) p.packet->Release();
    }
  } release{*posted};
  try {
    switch (message) {
      case kMsgFilePacket:
        HandleFilePacket(*posted->packet);
        break;
      case kMsgTcpSendDone:
      case kMsgUdpSendDone:
        OnTransferDone(posted->fileID, true);
        break;
      case kMsgTcpSendFailed:
      case kMsgUdpSendFailed:
        OnTransferFailed(posted->fileID, posted->text, true);
        break;
      case kMsgTcpRecvDone:
      case kMsgUdpRecvDone:
        OnTransferDone(posted->fileID, false);
        break;
      case kMsgTcpRecvFailed:
      case kMsgUdpRecvFailed:
        OnTransferFailed(posted->fileID, posted->text, false);
        break;
      case kMsgTcpProgress:
      case kMsgUdpProgress:
        OnProgress(posted->fileID);
        break;
      case kMsgFileLoggedIn:
        ResumeAll();
        break;
      case kMsgTcpRecvIdle:
        ResumeOne(posted->fileID);
        break;
      default:
        break;
    }
  } catch (...) {
    // Failures while handling a packet or a result are dropped like the packet itself.
  }
}

// ---- the list ----

void TzpFileTransferMgr::ShowOwner(const std::string& key) { currentOwner_ = key; }

const TzpChatFile* TzpFileTransferMgr::FindChatFile(const std::string& fileID) const {
  auto it = chatFiles_.find(fileID);
  return it == chatFiles_.end() ? nullptr : it->second.get();
}

const TzpFileItem* TzpFileTransferMgr::FindItem(const std::string& fileID) const {
  auto it = items_.find(fileID);
  return it == items_.end() ? nullptr : &it->second;
}

void TzpFileTransferMgr::AddItem(TzpFileItem item) {
  auto [it, inserted] = items_.insert_or_assign(item.fileID, std::move(item));
  sink_.ItemAdded(it->second);
}

void TzpFileTransferMgr::StartItem(const std::string& fileID) {
  auto it = items_.find(fileID);
  if (it == items_.end() || it->second.started) return;
  it->second.started = true;
  sink_.ItemChanged(it->second);
}

void TzpFileTransferMgr::RemoveItem(const std::string& fileID) {
  if (items_.erase(fileID)) sink_.ItemRemoved(fileID);
}

std::unique_ptr<TzpChatFile> TzpFileTransferMgr::TakeChatFile(const std::string& fileID) {
  auto it = chatFiles_.find(fileID);
  if (it == chatFiles_.end()) return nullptr;
  std::unique_ptr<TzpChatFile> chatFile = std::move(it->second);
  chatFiles_.erase(it);
  return chatFile;
}

std::string TzpFileTransferMgr::Key(const TzpChatFile& chatFile) {
  return chatFile.teamID.empty() ? chatFile.peerID : chatFile.teamID;
}

std::string TzpFileTransferMgr::NameOf(const TzpChatFile& chatFile) {
  return std::filesystem::path(chatFile.localPath).filename().string();
}

void TzpFileTransferMgr::AddNotice(const TzpChatFile& chatFile, TzpFileNoticeKind kind, const std::string& text,
                                   const std::string& filePath, bool sending) {
  TzpFileNotice notice;
  notice.key = Key(chatFile);
  notice.kind = kind;
  notice.text = text;
  notice.fileID = chatFile.fileID;
  notice.fileName = std::filesystem::path(filePath.empty() ? chatFile.localPath : filePath).filename().string();
  notice.filePath = filePath;
  notice.sending = sending;
  sink_.Notice(notice);
}

// ---- the user's operations ----

std::string TzpFileTransferMgr::SendFile(const std::string& receiverID, const std::string& path,
                                         const std::string& teamID) {
  if (receiverID.empty() == teamID.empty()) throw std::invalid_argument("a file goes to one user or one team");
  const std::string owner = teamID.empty() ? receiverID : teamID;
  ShowOwner(owner);
  sink_.ShowFilePanel();
  // The size as the file is now; an unreadable or empty file raises its error here.
  TzpNetFile probe;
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
  if (teamID.empty()) {
    TzpNetPacket* p = NewRequest(cmdFileOffer);
    p->WriteText(receiverID).WriteText(zp::MyUserID()).WriteText(fileID).WriteText(name).WriteInt64(size);
    SendToServer(p);
  }
  return fileID;
}

void TzpFileTransferMgr::OnItemOperate(const std::string& fileID, int32_t operation, bool& remove) {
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
  auto it = chatFiles_.find(fileID);
  if (!gClientMgr || it == chatFiles_.end()) return;
  if (AnswerOffer(true, *it->second, false)) StartItem(fileID);
}

void TzpFileTransferMgr::AcceptInto(const std::string& fileID, const std::string& folder) {
  auto it = chatFiles_.find(fileID);
  if (!gClientMgr || it == chatFiles_.end() || folder.empty()) return;
  // The local path already holds the offered name reduced to a plain one.
  it->second->localPath = (std::filesystem::path(folder) / NameOf(*it->second)).string();
  if (AnswerOffer(true, *it->second, false)) StartItem(fileID);
}

void TzpFileTransferMgr::SaveAs(const std::string& fileID, const std::string& path) {
  auto it = chatFiles_.find(fileID);
  if (!gClientMgr || it == chatFiles_.end() || path.empty()) return;
  it->second->localPath = path;
  if (auto item = items_.find(fileID); item != items_.end()) {
    item->second.fileName = NameOf(*it->second);
    sink_.ItemChanged(item->second);
  }
  if (AnswerOffer(true, *it->second, true)) StartItem(fileID);
}

bool TzpFileTransferMgr::AnswerOffer(bool accepted, TzpChatFile& chatFile, bool overwrite) {
  const bool direct = chatFile.teamID.empty() && !chatFile.offline;
  if (accepted) {
    try {
      if (!gFileSocket) throw std::runtime_error("创建文件错误");
      // The record may have taken a free name beside an existing file.
      chatFile.localPath = gFileSocket->StartReceive(chatFile, overwrite);
    } catch (const std::runtime_error& e) {
      // Nothing can be received: the sender is told no, and the user why.
      if (direct) {
        TzpNetPacket* p = NewRequest(cmdFileOfferReply);
        p->WriteText(chatFile.peerID).WriteText(zp::MyUserID()).WriteText(chatFile.fileID).WriteByte(0).WriteByte(1);
        SendToServer(p);
      }
      const std::string fileID = chatFile.fileID;
      RemoveItem(fileID);
      std::unique_ptr<TzpChatFile> gone = TakeChatFile(fileID);
      AddNotice(*gone, TzpFileNoticeKind::kFailure, "接收文件[" + NameOf(*gone) + "]失败:" + e.what());
      return false;
    }
  }
  if (direct && accepted && !gFileSocket->IsLoggedIn()) {
    // Chunks sent now would find no file connection of ours at the server: the answer goes once
    // the file login succeeds, as the request for every chunk still missing (ResumeAll).
  } else if (direct) {
    // The datagram endpoint is never open, so every accepted direct transfer comes by TCP.
    TzpNetPacket* p = NewRequest(cmdFileOfferReply);
    p->WriteText(chatFile.peerID).WriteText(zp::MyUserID()).WriteText(chatFile.fileID);
    p->WriteByte(accepted ? 1 : 0).WriteByte(1);
    SendToServer(p);
  } else if (accepted) {
    TzpNetPacket* p;
    if (!chatFile.teamID.empty()) {
      p = NewRequest(cmdTeamDownload);
      p->WriteText(chatFile.teamID).WriteText(zp::MyUserID()).WriteText(chatFile.fileID);
    } else {
      p = NewRequest(cmdOfflineDownload);
      p->WriteText(chatFile.fileID);
    }
    zp::QueueOnFileConnection(p);
  }
  return true;
}

void TzpFileTransferMgr::StartUpload(const std::string& fileID, bool offline) {
  auto it = chatFiles_.find(fileID);
  if (it == chatFiles_.end()) return;
  TzpChatFile& chatFile = *it->second;
  if (offline) {
    TzpNetPacket* p = NewRequest(cmdFileToOffline);
    p->WriteText(chatFile.peerID).WriteText(zp::MyUserID()).WriteText(fileID);
    SendToServer(p);
  }
  chatFile.offline = offline;
  if (auto item = items_.find(fileID); item != items_.end()) item->second.offline = offline;
  if (StartSocketSend(chatFile)) StartItem(fileID);
}

bool TzpFileTransferMgr::StartSocketSend(const TzpChatFile& chatFile) {
  try {
    if (!gFileSocket) throw std::runtime_error("打开文件错误");
    gFileSocket->StartSend(chatFile);
  } catch (const std::runtime_error& e) {
    const std::string fileID = chatFile.fileID;  // the failure lets the record go
    OnTransferFailed(fileID, e.what(), true);
    return false;
  }
  return true;
}

void TzpFileTransferMgr::CancelSend(const std::string& fileID) {
  if (gFileSocket) gFileSocket->StopSend(fileID);
  RemoveItem(fileID);
  auto it = chatFiles_.find(fileID);
  if (it == chatFiles_.end()) return;
  // The offer stays known: a late answer to it finds no item and starts nothing.
  const TzpChatFile& chatFile = *it->second;
  if (chatFile.offline) {
    TzpNetPacket* p = NewRequest(cmdOfflineSendCancel);
    p->WriteText(fileID);
    zp::QueueOnFileConnection(p);
  } else if (chatFile.teamID.empty()) {
    TzpNetPacket* p = NewRequest(cmdFileSendCancel);
    p->WriteText(chatFile.peerID).WriteText(zp::MyUserID()).WriteText(fileID);
    SendToServer(p);
  } else {
    TzpNetPacket* p = NewRequest(cmdTeamSendCancel);
    p->WriteText(fileID);
    zp::QueueOnFileConnection(p);
  }
  AddNotice(chatFile, TzpFileNoticeKind::kCancel, "您已取消发送文件[" + NameOf(chatFile) + "]");
}

void TzpFileTransferMgr::Refuse(const std::string& fileID) { DeclineOffer(fileID, false); }

void TzpFileTransferMgr::ReceiveLater(const std::string& fileID) {
  const TzpChatFile* chatFile = FindChatFile(fileID);
  // Only what waits on the file server can be fetched later.
  if (chatFile && (chatFile->offline || !chatFile->teamID.empty())) DeclineOffer(fileID, true);
}

void TzpFileTransferMgr::DeclineOffer(const std::string& fileID, bool later) {
  if (gFileSocket) gFileSocket->CancelReceive(fileID);
  RemoveItem(fileID);
  std::unique_ptr<TzpChatFile> chatFile = TakeChatFile(fileID);
  if (!chatFile) return;
  const std::string me = zp::MyUserID();
  TzpNetPacket* p;
  if (chatFile->offline) {
    p = NewRequest(later ? cmdOfflineRecvLater : cmdOfflineRecvCancel);
    p->WriteText(fileID);
    zp::QueueOnFileConnection(p);
  } else if (!chatFile->teamID.empty()) {
    p = NewRequest(later ? cmdTeamRecvLater : cmdTeamRecvCancel);
    p->WriteText(chatFile->teamID).WriteText(me).WriteText(fileID);
    zp::QueueOnFileConnection(p);
  } else {
    p = NewRequest(cmdFileRecvCancel);
    p->WriteText(chatFile->peerID).WriteText(me).WriteText(fileID);
    SendToServer(p);
  }
  const std::string name = NameOf(*chatFile);
  AddNotice(*chatFile, TzpFileNoticeKind::kCancel,
            later ? "您下次登录再接收文件[" + name + "]" : "您已取消接收文件[" + name + "]");
}
