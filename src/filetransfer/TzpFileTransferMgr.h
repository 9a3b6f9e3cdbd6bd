#pragma once
// The file panel's logic: the offered files (TzpChatFile) and the list of transfers, every step
// from offer to end on the file sockets, and the notices the user sees. The Qt panel and the
// headless client wrap it and show what it reports through TzpFileNoticeSink.
//
// Packets of the file commands arrive on worker threads (OnFilePacket): chunks, upload answers
// and the file login go straight to the file socket; the rest, and the sockets' results, are
// posted to the hidden window and handled on the UI thread in post order. One instance per
// session, created after the client manager by the UI (it registers itself as the file handler of
// `ui` for its lifetime) and destroyed before it.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "filetransfer/TzpChatFile.h"
#include "platform/TzpMessageWindow.h"
#include "platform/ZpThreadChecker.h"
#include "ports/TzpFileNoticeSink.h"
#include "ports/TzpPacketHandlers.h"

struct TzpUnfinishedReceive;
class TzpClientConfig;
class TzpFileSocket;
class TzpGlobalVars;
class TzpPacketSender;
class TzpUDPFileSocket;
class TzpUiPorts;
class ZpUiRegistration;

class TzpFileTransferMgr : public TzpFileHandler {
 public:
  // Requests for the messaging server go to `server`, the rest to `fileSocket`. Everything given
  // must outlive the manager.
  TzpFileTransferMgr(TzpFileNoticeSink& sink, TzpFileSocket& fileSocket, TzpUDPFileSocket& udp,
                     TzpPacketSender& server, const TzpClientConfig& config, const TzpGlobalVars& globals,
                     TzpUiPorts& ui, zp::TzpMessageLoop* loop = zp::TzpMessageLoop::Current());
  ~TzpFileTransferMgr() override;
  TzpFileTransferMgr(const TzpFileTransferMgr&) = delete;
  TzpFileTransferMgr& operator=(const TzpFileTransferMgr&) = delete;

  // The conversation in front (peer user id or team id); the list shows its transfers.
  void ShowOwner(const std::string& key);
  const std::string& CurrentOwner() const { return currentOwner_; }

  // Offers a local file to a user (receiverID) or a team (teamID); exactly one is given. A
  // one-to-one offer goes out at once (270); a team file waits for StartUpload. Returns the new
  // file id. Raises "打开文件错误" or "获取文件大小错误".
  std::string SendFile(const std::string& receiverID, const std::string& path, const std::string& teamID);
  const TzpChatFile* FindChatFile(const std::string& fileID) const;
  const TzpFileItem* FindItem(const std::string& fileID) const;
  const std::map<std::string, TzpFileItem>& Items() const { return items_; }

  // The links of a list item; `remove` asks the list to drop the item.
  void OnItemOperate(const std::string& fileID, int32_t operation, bool& remove);
  // Receives an offer into the received-files folder (a free name when the file exists).
  void Accept(const std::string& fileID);
  // Receives an offer into another folder, under its plain name (a free name when it exists).
  void AcceptInto(const std::string& fileID, const std::string& folder);
  // Receives an offer into `path`, chosen by the user (an existing file is replaced).
  void SaveAs(const std::string& fileID, const std::string& path);
  // Declines an offer; the partial file, if any, is deleted.
  void Refuse(const std::string& fileID);
  // Offline and team offers: declined for now, offered again at the next login.
  void ReceiveLater(const std::string& fileID);
  // Our offer or our running send ends.
  void CancelSend(const std::string& fileID);
  // Sends an offered file through the file server: offline for a user, or the team file.
  void StartUpload(const std::string& fileID, bool offline);

  // TzpFileHandler: worker threads, socket threads.
  void OnFilePacket(TzpCommUnit* unit, TzpNetPacket* packet) override;
  void PostFileEvent(uint32_t message, const std::string& fileID, const std::string& text) override;

  static std::string FormatSize(int64_t bytes);

 private:
  // Runs a handler on the UI thread; a failure drops what it was handling.
  template <class Fn>
  void Handle(Fn&& fn);
  void HandleEvent(uint32_t message, const std::string& fileID, const std::string& text);
  void HandleFilePacket(TzpNetPacket& packet);
  bool AnswerOffer(bool accepted, TzpChatFile& chatFile, bool overwrite);
  // One offer of 270/287/297 or one record of 288/298; false when no record was there.
  bool OnOffer(TzpNetPacket& packet, bool offline, bool team);
  void OnOfferReply(TzpNetPacket& packet);
  void OnSendCancelled(TzpNetPacket& packet, bool switched);
  void OnReceiveCancelled(TzpNetPacket& packet);
  void OnProgress(const std::string& fileID);
  void OnTransferDone(const std::string& fileID, bool sending);
  void OnTransferFailed(const std::string& fileID, const std::string& error, bool sending);
  void ResumeAll();
  void ResumeOne(const std::string& fileID);
  void RequestResume(const TzpUnfinishedReceive& receive);
  void DeclineOffer(const std::string& fileID, bool later);

  void AddItem(TzpFileItem item);
  void StartItem(const std::string& fileID);
  // Hands the file to the file socket; a file that cannot be opened fails the transfer (false).
  bool StartSocketSend(const TzpChatFile& chatFile);
  void RemoveItem(const std::string& fileID);
  std::unique_ptr<TzpChatFile> TakeChatFile(const std::string& fileID);
  void AddNotice(const TzpChatFile& chatFile, TzpFileNoticeKind kind, const std::string& text,
                 const std::string& filePath = {}, bool sending = false);
  static std::string Key(const TzpChatFile& chatFile);
  static std::string NameOf(const TzpChatFile& chatFile);

  TzpFileNoticeSink& sink_;
  TzpFileSocket& fileSocket_;
  TzpUDPFileSocket& udp_;
  TzpPacketSender& server_;
  const TzpClientConfig& config_;
  const TzpGlobalVars& globals_;
  TzpChatFileMap chatFiles_;
  std::map<std::string, TzpFileItem> items_;
  std::string currentOwner_;
  std::unique_ptr<zp::TzpMessageWindow> window_;
  std::unique_ptr<ZpUiRegistration> registration_;
  zp::ZpThreadChecker thread_{"TzpFileTransferMgr"};  // the UI thread
};
