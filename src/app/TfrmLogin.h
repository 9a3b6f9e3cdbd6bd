#pragma once
// The login window, shown inside the main window before login: remembered logins (newest
// first), password, status, "记住密码" and "自动登录", and the login button that becomes "取消"
// while a login runs. It asks the client manager to log in and takes the result the main window
// passes on. Controls from TfrmLogin.ui. UI thread.
#include <QWidget>
#include <memory>
#include <vector>

#include "storage/TzpLoginHistory.h"

class TzpClientMgr;
class TzpPopupMenu;
namespace Ui {
class TfrmLogin;
}

class TfrmLogin : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kClientWidth = 254;
  static constexpr int kClientHeight = 517;
  // Shown when "记住密码" is checked but no secret store takes the password.
  static constexpr char kNotRememberedText[] = "密码无法保存：系统密钥环不可用，下次登录需要重新输入密码";

  // autoLoginAllowed: false when the program was started with the restart switch.
  TfrmLogin(TzpClientMgr& mgr, bool autoLoginAllowed, QWidget* parent);
  ~TfrmLogin() override;

  // After every login reply (from the main window); ignored unless a login is running here.
  void LoginResult(bool success, const QString& message);

  // Chooses a status (1 to 7) as the status menu does.
  void SetStatusTag(int tag);

 signals:
  // "设置" was clicked.
  void ConfigRequested();
  // A box to show over the main window (after the current handler has returned).
  void ShowBox(const QString& caption, const QString& text, bool warning);

 protected:
  void showEvent(QShowEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  void LoadHistory();
  void ApplyHistory(int index);
  void CodeEdited(const QString& text);
  void LoginClicked();
  void SetControlsEnabled(bool enabled);
  void ShowStatusMenu();

  TzpClientMgr& mgr_;
  std::unique_ptr<Ui::TfrmLogin> ui_;
  TzpPopupMenu* muStatus_;
  TzpLoginHistoryVector history_;
  bool loggingIn_ = false;
  bool autoLoginAllowed_;
  int statusTag_ = 1;
  QSize lastSize_;
  std::vector<QWidget*> group_;  // kept together on resize
};
