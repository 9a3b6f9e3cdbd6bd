// The file panel's handling of the file commands that reach the UI thread: offers, answers and
// cancellations, from the peer through the messaging server or from the file server.
#include <filesystem>

#include "filetransfer/TzpFileSocket.h"
#include "filetransfer/TzpFileTransferMgr.h"
#include "filetransfer/TzpNetFile.h"
#include "filetransfer/TzpUDPFileSocket.h"
#include "filetransfer/ZpFileWire.h"
#include "foundation/TzpNetPacket.h"
#include "foundation/ZpPlainFileName.h"
#include "ports/TzpGlobalVars.h"
#include "ports/TzpPacketSender.h"
#include "protocol/TzpFileBodies.h"
#include "protocol/ZpCommand.h"
#include "protocol/ZpWindowMessages.h"
#include "storage/TzpClientConfig.h"

namespace {
// Most chunk indexes a receiver may ask for again in one answer: every chunk of the largest file
// it takes.
constexpr int64_t kMaxResendIndexes = TzpNetFile::kMaxReceiveSize / TzpNetFile::kChunkSize;
}  // namespace

void TzpFileTransferMgr::HandleFilePacket(TzpNetPacket& packet) {
  switch (CommandOf(packet)) {
    case ZpCommand::cmdFileOffer:
      OnOffer(packet, false, false);
      break;
    case ZpCommand::cmdFileOfferReply:
      OnOfferReply(packet);
      break;
    case ZpCommand::cmdFileSendCancel:
      OnSendCancelled(packet, false);
      break;
    case ZpCommand::cmdFileToOffline:
      OnSendCancelled(packet, true);
      break;
    case ZpCommand::cmdFileRecvCancel:
      OnReceiveCancelled(packet);
      break;
    case ZpCommand::cmdOfflineFileOffer:
      OnOffer(packet, true, false);
      break;
    case ZpCommand::cmdTeamFileOffer:
      OnOffer(packet, false, true);
      break;
    case ZpCommand::cmdOfflineFileList:
      while (OnOffer(packet, true, false)) {
      }
      break;
    case ZpCommand::cmdTeamFileList:
      while (OnOffer(packet, false, true)) {
      }
      break;
    default:
      break;
  }
}

bool TzpFileTransferMgr::OnOffer(TzpNetPacket& packet, bool offline, bool team) {
  TzpPayloadReader reader(packet, TzpReadMode::kLenient);
  TzpFileOfferBody offer;
  ReadFileOffer(reader, offer);
  packet.SetPosition(reader.Position());  // a list's next record follows
  if (offer.lead.empty()) return false;
  const std::string& lead = offer.lead;
  const std::string& senderID = offer.senderID;
  const std::string& fileID = offer.fileID;
  const std::string& offeredName = offer.fileName;
  const int64_t size = offer.size;
  const std::string teamID = team ? lead : std::string();

  const std::string me = globals_.GetUserID();
  // Not for us, unusable, or already in the list (our own team file being sent, say): the record
  // is passed over. Our own team files from another login are offered like any other.
  if (senderID.empty() || fileID.empty()) return true;
  if (!team && !me.empty() && lead != me) return true;
  if (size <= 0 || size > TzpNetFile::kMaxReceiveSize) return true;
  if (items_.count(fileID)) return true;
  const std::string folder = config_.GetFileRecvDir();
  if (folder.empty()) return true;

  const std::string owner = team ? teamID : senderID;
  if (currentOwner_ == owner) sink_.ShowFilePanel();
  // The offered name is outside input: only a plain name is joined to the folder.
  const std::string name = zp::PlainFileName(offeredName);
  auto chatFile = std::make_unique<TzpChatFile>();
  chatFile->fileID = fileID;
  chatFile->localPath = (std::filesystem::path(folder) / name).string();
  chatFile->peerID = senderID;
  chatFile->teamID = teamID;
  chatFile->fileSize = size;
  chatFile->offline = offline;
  chatFiles_[fileID] = std::move(chatFile);

  TzpFileItem item;
  item.fileID = fileID;
  item.owner = owner;
  item.fileName = name;
  item.sizeText = FormatSize(size);
  item.kind = TzpFileItemKind::kIncoming;
  item.offline = offline;
  AddItem(item);
  sink_.OfferArrived(item, senderID);
  return true;
}

void TzpFileTransferMgr::OnOfferReply(TzpNetPacket& packet) {
  const std::string offerSender = packet.ReadText();
  const std::string replier = packet.ReadText();
  const std::string fileID = packet.ReadText();
  const bool accepted = packet.ReadByte() != 0;
  // Older peers send four fields: without the byte the answer came by TCP.
  const bool byTcp = zp::PayloadLeft(packet) >= 1 ? packet.ReadByte() != 0 : true;
  // A receiver that lost chunks lists what it still lacks after the usual fields.
  std::vector<int32_t> missing;
  if (zp::PayloadLeft(packet) >= 4) {
    const int32_t n = packet.ReadInt32();
    if (n > 0 && n <= kMaxResendIndexes && size_t(n) * 4 <= zp::PayloadLeft(packet)) {
      missing.resize(size_t(n));
      for (int32_t& index : missing) index = packet.ReadInt32();
    }
  }
  const std::string me = globals_.GetUserID();
  if (!me.empty() && offerSender != me) return;
  auto it = chatFiles_.find(fileID);
  if (it != chatFiles_.end() && it->second->peerID != replier) return;  // only our receiver answers

  if (accepted && !missing.empty()) {
    if (fileSocket_.ResendChunks(fileID, missing)) return;
    // An offer whose first answer was lost (the connection went with it) is still waiting here:
    // this answer starts it. Only a file we no longer know ends as cancelled for the receiver.
    const bool waiting = it != chatFiles_.end() && items_.count(fileID) && !items_.at(fileID).started;
    if (!waiting) {
      TzpRef<TzpNetPacket> p = server_.NewRequest(ZpCommand::cmdFileSendCancel);
      p->WriteText(replier).WriteText(me).WriteText(fileID);
      server_.Send(std::move(p));
      return;
    }
  }
  // A cancelled offer has no item any more: a late answer starts nothing.
  if (it == chatFiles_.end() || !items_.count(fileID)) return;
  sink_.OfferAnswered(fileID, accepted);
  if (!accepted) {
    RemoveItem(fileID);
    chatFiles_.erase(it);
    return;
  }
  TzpChatFile& chatFile = *it->second;
  if (chatFile.offline) {
    TzpRef<TzpNetPacket> p = server_.NewRequest(ZpCommand::cmdFileToOffline);
    p->WriteText(replier).WriteText(me).WriteText(fileID);
    server_.Send(std::move(p));
  } else if (byTcp || !udp_.TryStartSend(chatFile)) {
    if (!StartSocketSend(chatFile)) return;
  }
  StartItem(fileID);
}

void TzpFileTransferMgr::OnSendCancelled(TzpNetPacket& packet, bool switched) {
  packet.ReadText();  // the receiver: us
  const std::string senderID = packet.ReadText();
  const std::string fileID = packet.ReadText();
  auto it = chatFiles_.find(fileID);
  if (it != chatFiles_.end() && it->second->peerID != senderID) return;  // only its sender cancels
  RemoveItem(fileID);
  fileSocket_.CancelReceive(fileID);
  if (it == chatFiles_.end()) return;
  const TzpChatFile& chatFile = *it->second;
  AddNotice(chatFile, TzpFileNoticeKind::kCancel,
            sink_.DisplayName(senderID) + (switched ? "已改为离线方式" : "已取消") + "发送文件[" +
                NameOf(chatFile) + "]");
}

void TzpFileTransferMgr::OnReceiveCancelled(TzpNetPacket& packet) {
  packet.ReadText();  // the sender: us
  const std::string receiverID = packet.ReadText();
  const std::string fileID = packet.ReadText();
  auto it = chatFiles_.find(fileID);
  if (it != chatFiles_.end() && it->second->peerID != receiverID) return;  // only its receiver cancels
  RemoveItem(fileID);
  fileSocket_.StopSend(fileID);
  if (it == chatFiles_.end()) return;
  const TzpChatFile& chatFile = *it->second;
  AddNotice(chatFile, TzpFileNoticeKind::kCancel,
            sink_.DisplayName(receiverID) + "已取消接收文件[" + NameOf(chatFile) + "]");
}
