// The file panel's handling of what the file sockets report: progress, the end of a transfer,
// and receives that need asking again after the connection came back or went quiet.
#include <filesystem>

#include "filetransfer/TzpFileSocket.h"
#include "filetransfer/TzpFileTransferMgr.h"
#include "filetransfer/ZpFileCommands.h"
#include "filetransfer/ZpFileWire.h"
#include "foundation/TzpNetPacket.h"
#include "session/ZpClientGlobals.h"

void TzpFileTransferMgr::OnProgress(const std::string& fileID) {
  auto it = items_.find(fileID);
  if (it == items_.end() || !gFileSocket) return;
  int percent = 0;
  std::string speed;
  if (!gFileSocket->GetProgress(fileID, percent, speed)) return;
  if (percent == it->second.percent && speed == it->second.speed) return;
  it->second.percent = percent;
  it->second.speed = speed;
  sink_.ItemChanged(it->second);
}

void TzpFileTransferMgr::OnTransferDone(const std::string& fileID, bool sending) {
  RemoveItem(fileID);
  std::string path;
  if (gFileSocket) {
    if (sending) {
      gFileSocket->StopSend(fileID);
    } else {
      path = gFileSocket->ReceivePath(fileID);  // the name it was written under
      gFileSocket->StopReceive(fileID);
    }
  }
  std::unique_ptr<TzpChatFile> chatFile = TakeChatFile(fileID);
  if (!chatFile) return;
  if (path.empty()) path = chatFile->localPath;
  const std::string name = std::filesystem::path(path).filename().string();
  AddNotice(*chatFile, TzpFileNoticeKind::kSuccess,
            std::string("成功") + (sending ? "发送" : "接收") + "文件[" + name + "]", path, sending);
}

void TzpFileTransferMgr::OnTransferFailed(const std::string& fileID, const std::string& error, bool sending) {
  RemoveItem(fileID);
  if (gFileSocket) {
    if (sending) {
      gFileSocket->StopSend(fileID);
    } else {
      // A half-written file at full size would pass for the real one: it goes.
      gFileSocket->CancelReceive(fileID);
    }
  }
  std::unique_ptr<TzpChatFile> chatFile = TakeChatFile(fileID);
  if (!chatFile) return;
  AddNotice(*chatFile, TzpFileNoticeKind::kFailure,
            std::string(sending ? "发送" : "接收") + "文件[" + NameOf(*chatFile) + "]失败:" + error, {}, sending);
}

void TzpFileTransferMgr::ResumeAll() {
  if (!gFileSocket) return;
  for (const TzpUnfinishedReceive& r : gFileSocket->UnfinishedReceives()) RequestResume(r);
}

void TzpFileTransferMgr::ResumeOne(const std::string& fileID) {
  if (!gFileSocket) return;
  for (const TzpUnfinishedReceive& r : gFileSocket->UnfinishedReceives())
    if (r.fileID == fileID) RequestResume(r);
}

void TzpFileTransferMgr::RequestResume(const TzpUnfinishedReceive& r) {
  const std::string me = zp::MyUserID();
  if (r.offline) {
    TzpNetPacket* p = NewRequest(cmdOfflineDownload);
    p->WriteText(r.fileID);
    zp::QueueOnFileConnection(p);
  } else if (!r.teamID.empty()) {
    TzpNetPacket* p = NewRequest(cmdTeamDownload);
    p->WriteText(r.teamID).WriteText(me).WriteText(r.fileID);
    zp::QueueOnFileConnection(p);
  } else {
    // The accepting answer again, with the chunks still missing: the sender sends those first.
    TzpNetPacket* p = NewRequest(cmdFileOfferReply);
    p->WriteText(r.peerID).WriteText(me).WriteText(r.fileID).WriteByte(1).WriteByte(1);
    p->WriteInt32(static_cast<int32_t>(r.missing.size()));
    for (int32_t index : r.missing) p->WriteInt32(index);
    SendToServer(p);
  }
}
