#pragma once
// The headless client: the client manager on a plain message loop, with the main window's and
// the chat window's parts answered by JSON lines on stdout. Main thread only.
#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "chat/TzpChatCore.h"
#include "cli/ZpCliFiles.h"
#include "cli/ZpCliOptions.h"
#include "model/TBaseClientFrame.h"
#include "platform/TzpMessageWindow.h"
#include "ports/TzpChatView.h"
#include "ports/TzpMainUi.h"
#include "ports/TzpUiPorts.h"
#include "session/TzpClientMgr.h"

class ZpCliSession : public TzpMainUi, public TzpChatView {
 public:
  // How long a logout waits for what was sent to be written and handled.
  static constexpr uint32_t kLogoutMs = 5000;
  // Exit codes.
  static constexpr int kExitOk = 0, kExitUsage = 1, kExitLogin = 2, kExitFailed = 3, kExitTimeout = 4,
                       kExitElsewhere = 5;

  explicit ZpCliSession(const ZpCliOptions& options);
  ~ZpCliSession() override;

  // Connects and logs in; the exit code: kExitOk, or kExitTimeout / kExitLogin with the reason on
  // stderr and a JSON line.
  int Login(const std::string& password);
  // Runs the loop until `done` holds or `ms` pass; false on time-out or when asked to stop.
  bool RunUntil(const std::function<bool()>& done, int ms);
  // Runs the loop until everything queued for the server has been written.
  bool Flush();
  // Ends the session: what was sent is handled by the server before the connection goes.
  void Logout();
  bool Stopped() const { return stop_.load() || elsewhere_; }
  bool LoggedInElsewhereSeen() const { return elsewhere_; }
  void RequestStop() { stop_ = true; }
  int TimeoutMs() const { return options_.timeoutSeconds * 1000; }

  TzpClientMgr& Mgr() { return *mgr_; }
  TzpChatCore& Chat() { return *chat_; }
  ZpCliFiles& Files() { return *files_; }
  zp::TzpPlainMessageLoop& Loop() { return loop_; }
  // Messages and files received so far (for listen --count).
  int ReceivedCount() const { return received_ + (files_ ? files_->ReceivedFiles() : 0); }
  // Answers every one-to-one message with the same text (listen --echo).
  void SetEcho(bool on) { echo_ = on; }

  // TzpMainUi
  void LoginResult(bool success, const std::string& message) override;
  void CompanyLoaded(const std::string& company) override;
  void RefreshMyPanel() override {}
  void LoggedInElsewhere() override;
  void PasswordChangeResult(bool ok, const std::string& text) override;
  bool ConfirmQuitTeam(const std::string&) override { return true; }
  void NotifyUserOnline(TzpUser* user) override;

  // TzpChatView
  void ShowMessage(const TzpReceivedMessage& message) override;
  void ShowPicture(const TzpReceivedPicture& picture) override;
  void ShowShake(bool team, const std::string& key, const std::string& senderID) override;
  void TeamMembersChanged(const std::string& teamID, const std::string& userID) override;

  // Presence changes of other users.
  void UpdateUser(TzpUser* user, int kind);

 private:
  // Prints the presence changes of other users once logged in.
  class PresenceWatcher : public TBaseClientFrame {
   public:
    PresenceWatcher(ZpCliSession& session, ZpModels& models)
        : TBaseClientFrame(models, true, false, false, false), session_(session) {}
    void UpdateUser(TzpUser* user, int kind) override { session_.UpdateUser(user, kind); }

   private:
    ZpCliSession& session_;
  };

  ZpCliOptions options_;
  zp::TzpPlainMessageLoop loop_;
  std::unique_ptr<TzpClientMgr> mgr_;
  std::unique_ptr<TzpChatCore> chat_;
  std::unique_ptr<ZpUiRegistration> registration_;
  std::unique_ptr<ZpCliFiles> files_;
  std::unique_ptr<PresenceWatcher> watcher_;
  bool loginDone_ = false;
  bool loginOk_ = false;
  std::string loginMessage_;
  bool serverUnreachable_ = false;
  bool elsewhere_ = false;
  int received_ = 0;
  bool offlineAsked_ = false;
  bool echo_ = false;
  std::atomic<bool> stop_{false};
};
