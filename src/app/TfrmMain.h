#pragma once
// The main window: before login the login window fills it; after login the own-user panel (head,
// name, signature, status) and the four list tabs. It lives in the notification area (close and
// minimise hide it there), keeps the tray manager, the status menus, the login timer and the two
// hot keys, and owns the client manager: its end ends the session. It is the session's main-window
// port. UI thread.
#include <QAction>
#include <QElapsedTimer>
#include <QTimer>
#include <memory>

#include "app/TAutoHideForm.h"
#include "ports/TzpMainUi.h"
#include "ports/TzpUiPorts.h"

class QLabel;
class TfrmLogin;
class TzpClickEdit;
class TzpClientMgr;
class TzpGraphicButton;
class TzpPopupMenu;
class TfamMain;
class ZpSoundPlayer;
struct ZpListContext;
class TzpTrayMgr;
class ZpHotKeys;

class TfrmMain : public TAutoHideForm, public TzpMainUi {
  Q_OBJECT

 public:
  static constexpr int kWidth = 288;
  static constexpr int kHeight = 537;
  static constexpr int kMinWidth = 272;
  static constexpr int kMinHeight = 468;
  static constexpr int kLoginTimerMs = 5000;
  static constexpr qint64 kOfflineDataAfterMs = 60000;
  static constexpr uint32_t kExitFlushMs = 3000;  // what is queued gets this long to go out
  static constexpr int kHotKeyMessage = 4001;
  static constexpr int kHotKeyScreen = 4002;
  static constexpr char kHelpUrl[] = "https://rov.example.com/help";

  TfrmMain(std::unique_ptr<TzpClientMgr> mgr, bool autoLoginAllowed, std::unique_ptr<ZpHotKeys> hotKeys);
  ~TfrmMain() override;

  // Set by "更换用户(&L)" and after "被迫下线": the program starts again with the restart switch.
  bool RestartRequested() const { return restart_; }
  // Ends the program: the session is flushed for a bounded time, then Qt's loop ends.
  void Quit(bool restart);

  // TzpMainUi.
  void LoginResult(bool success, const std::string& message) override;
  void CompanyLoaded(const std::string& company) override;
  void RefreshMyPanel() override;
  void LoggedInElsewhere() override;
  void PasswordChangeResult(bool ok, const std::string& text) override;
  bool ConfirmQuitTeam(const std::string& teamName) override;
  void NotifyUserOnline(TzpUser* user) override;

 protected:
  void SysCommand(TzpSysButton button) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void BuildTopPanel();
  void BuildActions();
  void ShowLoggedIn(bool loggedIn);
  void HideToTray();
  void RestoreFromTray();
  void CheckStatusMenu(TzpPopupMenu* menu);
  void LoginTimerTick();
  void RegisterHotKeys(bool prompt);
  void ShowBox(const QString& caption, const QString& text, bool warning, std::function<void()> then = {});
  void SignatureEdited(const QString& text);

  std::unique_ptr<TzpClientMgr> mgr_;
  std::unique_ptr<ZpHotKeys> hotKeys_;
  std::unique_ptr<ZpUiRegistration> registration_;
  TfrmLogin* login_ = nullptr;
  TzpGraphicButton* btnUserHead_ = nullptr;
  QLabel* lblUser_ = nullptr;
  TzpGraphicButton* bntStatus_ = nullptr;
  TzpClickEdit* ceUserSign_ = nullptr;
  TzpGraphicButton* btnConfig_ = nullptr;
  TzpGraphicButton* btnMessages_ = nullptr;
  TzpGraphicButton* zpGraphicButton1_ = nullptr;
  std::unique_ptr<ZpSoundPlayer> sounds_;  // notice sounds, one at a time
  std::unique_ptr<ZpListContext> listCtx_;
  TfamMain* famMain_ = nullptr;  // the tabs over their frames
  TzpPopupMenu* muStatus_ = nullptr;
  TzpPopupMenu* muTray_ = nullptr;
  std::vector<QAction*> statusActions_;  // 1 to 6
  QAction* acShowMain_ = nullptr;
  QAction* acLogout_ = nullptr;
  QAction* acClose_ = nullptr;
  std::unique_ptr<TzpTrayMgr> tray_;
  QTimer loginTimer_;
  QElapsedTimer sinceLogin_;
  bool hotKeyPrompted_[2] = {false, false};  // one conflict question per key and session
  bool restart_ = false;
  bool quitting_ = false;
  QString caption_ = QStringLiteral("ROV");
};
