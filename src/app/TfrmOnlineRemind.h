#pragma once
// The online reminder "上线提醒": a watched contact's head picture and name with "上线了". A click
// opens a chat with that contact; "不再提醒" turns the reminder of that contact off in the client
// database. At most one exists: created on first notice without owner, kept by this module until
// CloseOnlineRemind. UI thread only.
#include <functional>
#include <string>

#include "app/TCommRemindForm.h"

class QLabel;
class TzpClientData;
class TzpGraphicButton;
class TzpLinkButton;
class TzpUser;
class ZpSoundPlayer;

class TfrmOnlineRemind : public TCommRemindForm {
  Q_OBJECT

 public:
  static constexpr int kHeadLeft = 25;
  static constexpr int kHeadTop = 26;
  static constexpr int kHeadSize = 60;
  static constexpr int kTextLeft = 96;
  static constexpr int kNameTop = 40;
  static constexpr int kOnlineTop = 64;
  static constexpr int kTextRight = 8;  // the name is elided this far from the panel's right edge

  // `data` must outlive the window or be replaced by SetData first.
  explicit TfrmOnlineRemind(TzpClientData& data, QWidget* parent = nullptr);

  // Shows that user (a copy of its id, name and head picture is kept).
  void SetUser(const TzpUser& user);
  const std::string& UserID() const { return userID_; }
  void SetData(TzpClientData& data) { data_ = &data; }

  // Run by RemindClick with the shown user's id before the window hides.
  std::function<void(const std::string& userID)> OnOpenChat;

  void RemindClick() override;

 protected:
  void SetRemindClick() override;

 private:
  TzpClientData* data_;
  std::string userID_;
  TzpGraphicButton* btnUserHead_;
  TzpLinkButton* lbUserName_;
  QLabel* lblOnline_;
};

// The came-online notice of `user`: the online sound (when sounds are on and the file exists), then
// the reminder when the logged-in user watches that user. The reminder gets `openChat` as its
// OnOpenChat.
void NotifyUserOnline(TzpClientData& data, ZpSoundPlayer& sounds, const TzpUser& user,
                      std::function<void(const std::string& userID)> openChat = {});
// Destroys the online reminder, if any.
void CloseOnlineRemind();
// The online reminder, or null before the first notice and after CloseOnlineRemind.
TfrmOnlineRemind* OnlineRemind();
