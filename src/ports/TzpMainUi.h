#pragma once
// The main window as the core sees it: login result, caption, own-user panel, message boxes and
// the came-online notice. The GUI implements it with its windows, the headless client with JSON
// lines and fixed answers. UI thread.
#include <string>

class TzpUser;

class TzpMainUi {
 public:
  virtual ~TzpMainUi() = default;
  // After every login reply (and a socket error while logging in).
  virtual void LoginResult(bool success, const std::string& message) = 0;
  // A non-empty company name from the session globals: caption + "-" + name.
  virtual void CompanyLoaded(const std::string& company) = 0;
  // Own head picture, name, signature and status changed.
  virtual void RefreshMyPanel() = 0;
  // The account logged in elsewhere ("您的帐号已经在别处登录"); the GUI then restarts with -R.
  virtual void LoggedInElsewhere() = 0;
  // Reply to a password change: ok with the new password, or the server's error text.
  virtual void PasswordChangeResult(bool ok, const std::string& text) = 0;
  // "你确定要退出讨论组[name]吗？": true for Yes.
  virtual bool ConfirmQuitTeam(const std::string& teamName) = 0;
  // A user came online: sound and online reminder.
  virtual void NotifyUserOnline(TzpUser* user) = 0;
};
