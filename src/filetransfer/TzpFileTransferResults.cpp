// The file panel's handling of what the file sockets report: progress, the end of a transfer,
// and receives that need asking again after the connection came back or went quiet.
#include <filesystem>

#include "filetransfer/TzpFileSocket.h"
#include "filetransfer/TzpFileTransferMgr.h"
#include "filetransfer/TzpUDPFileSocket.h"
#include "filetransfer/ZpFileWire.h"
#include "foundation/TzpNetPacket.h"
#include "ports/TzpGlobalVars.h"
#include "ports/TzpPacketSender.h"
#include "ports/TzpUiPorts.h"
#include "protocol/ZpCommand.h"
#include "protocol/ZpWindowMessages.h"

void TzpFileTransferMgr::OnProgress(const std::string& fileID) {
  auto it = items_.find(fileID);
  if (it == items_.end()) return;
  int percent = 0;
  std::string speed;
  if (!fileSocket_.GetProgress(fileID, percent, speed)) return;
  if (percent == it->second.percent && speed == it->second.speed) return;
  it->second.percent = percent;
  it->second.speed = speed;
  sink_.ItemChanged(it->second);
}

void TzpFileTransferMgr::OnTransferDone(const std::string& fileID, bool sending) {
  RemoveItem(fileID);
  std::string path;
  if (sending) {
    fileSocket_.StopSend(fileID);
  } else {
    path = fileSocket_.ReceivePath(fileID);  // the name it was written under
    fileSocket_.StopReceive(fileID);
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
  if (sending) {
    fileSocket_.StopSend(fileID);
  } else {
    // A half-written file at full size would pass for the real one: it goes.
    fileSocket_.CancelReceive(fileID);
  }
  std::unique_ptr<TzpChatFile> chatFile = TakeChatFile(fileID);
  if (!chatFile) return;
  AddNotice(*chatFile, TzpFileNoticeKind::kFailure,
            std::string(sending ? "发送" : "接收") + "文件[" + NameOf(*chatFile) + "]失败:" + error, {},
            sending);
}

void TzpFileTransferMgr::ResumeAll() {
  for (const TzpUnfinishedReceive& r : fileSocket_.UnfinishedReceives(true)) RequestResume(r);
}

void TzpFileTransferMgr::ResumeOne(const std::string& fileID) {
  for (const TzpUnfinishedReceive& r : fileSocket_.UnfinishedReceives(false))
    if (r.fileID == fileID) RequestResume(r);
}

void TzpFileTransferMgr::RequestResume(const TzpUnfinishedReceive& r) {
  const std::string me = globals_.GetUserID();
  if (r.offline) {
    TzpRef<TzpNetPacket> p = server_.NewRequest(ZpCommand::cmdOfflineDownload);
    p->WriteText(r.fileID);
    fileSocket_.QueuePacket(std::move(p));
  } else if (!r.teamID.empty()) {
    TzpRef<TzpNetPacket> p = server_.NewRequest(ZpCommand::cmdTeamDownload);
    p->WriteText(r.teamID).WriteText(me).WriteText(r.fileID);
    fileSocket_.QueuePacket(std::move(p));
  } else {
    // The accepting answer again, with the chunks still missing: the sender sends those first.
    TzpRef<TzpNetPacket> p = server_.NewRequest(ZpCommand::cmdFileOfferReply);
    p->WriteText(r.peerID).WriteText(me).WriteText(r.fileID).WriteByte(1).WriteByte(1);
    p->WriteInt32(static_cast<int32_t>(r.missing.size()));
    for (int32_t index : r.missing) p->WriteInt32(index);
    server_.Send(std::move(p));
  }
}
