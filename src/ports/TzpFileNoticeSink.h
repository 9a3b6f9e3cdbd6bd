#pragma once
// What the file transfer logic tells the user interface: the panel's list of transfers, offers to
// announce and the notices it adds to a conversation. The chat window and file panel implement it
// in the GUI, the headless client with JSON lines. UI thread.
#include <cstdint>
#include <string>

// Kinds of list items, with the links the list shows for them.
enum class TzpFileItemKind : int32_t {
  kOutgoing = 0,      // one-to-one offer: "发送离线文件", "取消"
  kOutgoingTeam = 1,  // team file: "发送文件", "取消"
  kIncoming = 2,      // offer in the panel: "接收", "另存为", "拒绝" (offline: "下次接收")
  kReminder = 3,      // offer in the reminder pop-up: as kIncoming
  kFinished = 4,      // file shown in a notice: "打开文件", "打开文件所在文件夹"
};

// Operations of the item links.
enum TzpFileOperation : int32_t {
  kOpAccept = 0,
  kOpCancelSend = 1,
  kOpRefuse = 2,
  kOpSaveAs = 3,
  kOpSendTeamFile = 4,
  kOpSendOffline = 5,
  kOpReceiveLater = 6,
  kOpOpenFile = 7,
  kOpOpenFolder = 8,
};

// One transfer in the panel's list.
struct TzpFileItem {
  std::string fileID;
  std::string owner;  // the conversation: peer user id, or team id
  std::string fileName;
  std::string sizeText;
  TzpFileItemKind kind = TzpFileItemKind::kOutgoing;
  bool offline = false;
  bool started = false;  // the start links are hidden
  int32_t percent = 0;
  std::string speed;
};

enum class TzpFileNoticeKind : int32_t { kSuccess = 2, kFailure = 3, kCancel = 4 };

// A notice added to a conversation.
struct TzpFileNotice {
  std::string key;  // the conversation: peer user id, or team id
  TzpFileNoticeKind kind = TzpFileNoticeKind::kCancel;
  std::string text;
  std::string fileID;
  std::string fileName;
  std::string filePath;  // kSuccess: the sent or received file (the notice's file link)
  bool sending = false;
};

class TzpFileNoticeSink {
 public:
  virtual ~TzpFileNoticeSink() = default;
  virtual void ItemAdded(const TzpFileItem&) {}
  // Started, renamed, or new progress.
  virtual void ItemChanged(const TzpFileItem&) {}
  virtual void ItemRemoved(const std::string& /*fileID*/) {}
  // The file panel of the conversation in front should show.
  virtual void ShowFilePanel() {}
  // An incoming offer to announce in conversation item.owner (sound, reminder or window).
  virtual void OfferArrived(const TzpFileItem& item, const std::string& senderID) = 0;
  // The receiver answered one of our offers.
  virtual void OfferAnswered(const std::string& /*fileID*/, bool /*accepted*/) {}
  virtual void Notice(const TzpFileNotice& notice) = 0;
  // The name a user is shown by in notices.
  virtual std::string DisplayName(const std::string& userID) { return userID; }
};
