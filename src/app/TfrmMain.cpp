/*
 * Ties the client manager to the main window's UI. The constructor builds the actions, the top
 * panel, the list frame, the tray and the login panel, starts in the logged-out view, creates the
 * UI registration and only then connects. LoginResult fills the top panel from the globals,
 * switches to the logged-in view and starts loginTimer_. Each tick retries the hot keys, and once
 * kOfflineDataAfterMs has passed it requests offline data until the manager accepts. Closing or
 * minimizing hides the window to the tray; only Quit sets quitting_, logs out with a flush time
 * and ends the event loop. The destructor tears everything down in a fixed order.
 */
#include "app/TfrmMain.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QLabel>
#include <QMessageBox>
#include <QUrl>
#include <QVBoxLayout>

#include "ZpControls/TzpClickEdit.h"
#include "ZpControls/TzpGraphicButton.h"
#include "ZpControls/TzpPanel.h"
#include "ZpControls/TzpStdControls.h"
#include "ZpControls/TzpTabCtrl.h"
#include "app/TfrmLogin.h"
#include "app/TfrmOnlineRemind.h"
#include "app/TzpTrayMgr.h"
#include "app/ZpHotKeys.h"
#include "app/ZpSoundPlayer.h"
#include "app/ZpStatusWords.h"
#include "lists/TfamMain.h"
#include "lists/TfrmOtherUserInfo.h"
#include "lists/ZpListContext.h"
#include "model/TzpUser.h"
#include "model/TzpUserMgr.h"
#include "ports/TzpGlobalVars.h"
#include "session/TzpClientMgr.h"
#include "storage/TzpClientData.h"
#include "storage/TzpClientParams.h"

namespace {

struct StatusAction {
  const char* name;
  const char* caption;
  int status;
};
// Statuses 1 to 6 in order: BuildActions indexes statusActions_ by status - 1, so this order must
// follow the status numbers.
constexpr StatusAction kStatusActions[] = {{"acOnline", "我在线上(&O)", 1}, {"acTalkMe", "联系我(&T)", 2},
                                           {"acAway", "离开(&A)", 3},       {"acBusy", "忙碌(&B)", 4},
                                           {"acMute", "请勿打扰(&M)", 5},   {"acInvisible", "隐身(&I)", 6}};

QString Text(const std::string& s) { return QString::fromStdString(s); }

TzpGraphicButton* PictureButton(QWidget* parent, const char* name, const QString& picture,
                                const QString& tip) {
  auto* b = new TzpGraphicButton(parent);
  b->setObjectName(QLatin1String(name));
  b->SetBitmapName(picture);
  b->SetTransparent(true);
  b->setToolTip(tip);
  b->setAccessibleName(tip);
  return b;
}

}  // namespace

TfrmMain::TfrmMain(std::unique_ptr<TzpClientMgr> mgr, bool autoLoginAllowed,
                   std::unique_ptr<ZpHotKeys> hotKeys)
    : mgr_(std::move(mgr)), hotKeys_(std::move(hotKeys)) {
  setObjectName(QStringLiteral("frmMain"));
  setWindowTitle(caption_);
  resize(kWidth, kHeight);
  setMinimumSize(kMinWidth, kMinHeight);
  BuildActions();
  BuildTopPanel();

  sounds_ = std::make_unique<ZpSoundPlayer>();
  // The list context needs the manager's models, storage and globals, and famMain_ needs the list
  // context, so these lines keep this order.
  listCtx_ = std::make_unique<ZpListContext>(mgr_->Models(), mgr_->Data(), mgr_->Globals(), this);
  famMain_ = new TfamMain(*listCtx_, plMaster);
  famMain_->Subscribe();
  auto* masterLayout = new QVBoxLayout(plMaster);
  masterLayout->setContentsMargins(0, 0, 0, 0);
  masterLayout->addWidget(famMain_);

  tray_ = std::make_unique<TzpTrayMgr>(mgr_->Models(), windowIcon(), muTray_);
  connect(tray_.get(), &TzpTrayMgr::RestoreRequested, this, &TfrmMain::RestoreFromTray);

  login_ = new TfrmLogin(*mgr_, autoLoginAllowed, this);
  // The window's layout must be a QVBoxLayout for this cast; the login panel takes the stretch in
  // it.
  static_cast<QVBoxLayout*>(layout())->addWidget(login_, 1);
  connect(
      login_, &TfrmLogin::ShowBox, this,
      [this](const QString& caption, const QString& text, bool warning) { ShowBox(caption, text, warning); });
  // The logged-out view: both panels hidden, the login panel shown and the status actions
  // disabled.
  ShowLoggedIn(false);

  loginTimer_.setInterval(kLoginTimerMs);
  connect(&loginTimer_, &QTimer::timeout, this, &TfrmMain::LoginTimerTick);
  if (hotKeys_) {
    connect(hotKeys_.get(), &ZpHotKeys::Activated, this, [this](int id) {
      if (id == kHotKeyMessage) tray_->OpenNewest();
    });
  }
  registration_ = std::make_unique<ZpUiRegistration>(mgr_->Ui(), this);
  // Connect comes last, after every object the manager's callbacks reach here has been created.
  mgr_->Connect();
}

TfrmMain::~TfrmMain() {
  // The hot keys are unregistered first, while everything they reach still exists.
  if (hotKeys_) {
    hotKeys_->Unregister(kHotKeyMessage);
    hotKeys_->Unregister(kHotKeyScreen);
  }
  registration_.reset();
  // The frames leave the model managers before the client manager takes them away.
  delete famMain_;
  famMain_ = nullptr;
  TfrmOtherUserInfo::Destroy();
  CloseOnlineRemind();
  delete login_;
  login_ = nullptr;
  mgr_.reset();
  tray_.reset();
}

void TfrmMain::BuildActions() {
  muStatus_ = new TzpPopupMenu(this);
  muTray_ = new TzpPopupMenu(this);
  for (const StatusAction& s : kStatusActions) {
    auto* a = new QAction(QString::fromUtf8(s.caption), this);
    a->setObjectName(QLatin1String(s.name));
    a->setData(s.status);
    a->setCheckable(true);
    a->setEnabled(false);  // until online: a status before login would go nowhere
    connect(a, &QAction::triggered, this,
            [this, status = s.status] { mgr_->Users().ChangeMyStatus(static_cast<uint8_t>(status)); });
    statusActions_.push_back(a);
    muStatus_->addAction(a);
  }
  acShowMain_ = new QAction(QStringLiteral("打开主面板(&H)"), this);
  acLogout_ = new QAction(QStringLiteral("更换用户(&L)"), this);
  acClose_ = new QAction(QStringLiteral("关闭(&C)"), this);
  connect(acShowMain_, &QAction::triggered, this, &TfrmMain::RestoreFromTray);
  connect(acLogout_, &QAction::triggered, this, [this] { Quit(true); });
  connect(acClose_, &QAction::triggered, this, [this] { Quit(false); });
  // Online, away, busy, do not disturb, invisible; then the window commands.
  for (int status : {1, 3, 4, 5, 6}) muTray_->addAction(statusActions_[size_t(status - 1)]);
  muTray_->addSeparator();
  muTray_->addAction(acShowMain_);
  muTray_->addSeparator();
  muTray_->addAction(acLogout_);
  muTray_->addSeparator();
  muTray_->addAction(acClose_);
  // Both menus share the same checkable actions, so the checks are set from the current status
  // before either one opens.
  connect(muStatus_, &QMenu::aboutToShow, this, [this] { CheckStatusMenu(muStatus_); });
  connect(muTray_, &QMenu::aboutToShow, this, [this] { CheckStatusMenu(muTray_); });
  // The window's own menu key reaches the same commands.
  addAction(acClose_);
}

void TfrmMain::BuildTopPanel() {
  btnUserHead_ = PictureButton(plTopicTool, "btnUserHead", QStringLiteral("HEAD.1"), QStringLiteral("头像"));
  btnUserHead_->setGeometry(4, 2, 56, 56);
  lblUser_ = new QLabel(QStringLiteral("用户名"), plTopicTool);
  lblUser_->setObjectName(QStringLiteral("lblUser"));
  lblUser_->setTextFormat(Qt::PlainText);
  QFont bold = lblUser_->font();
  bold.setBold(true);
  lblUser_->setFont(bold);
  lblUser_->setGeometry(66, 4, 120, 18);
  bntStatus_ =
      PictureButton(plTopicTool, "bntStatus", zp::StatusPicture(zp::kStatusOnline), QStringLiteral("状态"));
  bntStatus_->SetShowArrow(true);
  bntStatus_->setGeometry(188, 2, 36, 22);
  connect(bntStatus_, &QAbstractButton::clicked, this,
          [this] { muStatus_->popup(bntStatus_->mapToGlobal(QPoint(0, bntStatus_->height()))); });
  ceUserSign_ = new TzpClickEdit(plTopicTool);
  ceUserSign_->setObjectName(QStringLiteral("ceUserSign"));
  ceUserSign_->SetEmptyText(QStringLiteral("编辑个性签名"));
  ceUserSign_->setAccessibleName(QStringLiteral("个性签名"));
  ceUserSign_->setGeometry(66, 24, 190, 18);
  connect(ceUserSign_, &TzpClickEdit::Changed, this, &TfrmMain::SignatureEdited);
  // The tray's menu also opens on the panel, so the window's commands are there without a tray.
  plTopicTool->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(plTopicTool, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { muTray_->popup(plTopicTool->mapToGlobal(at)); });
  btnConfig_ =
      PictureButton(plTopicTool, "btnConfig", QStringLiteral("IMMAIN.ICON.TOOL"), QStringLiteral("系统设置"));
  btnMessages_ = PictureButton(plTopicTool, "btnMessages", QStringLiteral("IMMAIN.ICON.MESSAGE"),
                               QStringLiteral("消息中心"));
  zpGraphicButton1_ = PictureButton(plTopicTool, "zpGraphicButton1", QStringLiteral("IMMAIN.ICON.HELP"),
                                    QStringLiteral("帮助"));
  int x = 66;
  // The three buttons sit in a row at x 66, 88 and 110, each 18 px wide with a 4 px gap.
  for (TzpGraphicButton* b : {btnConfig_, btnMessages_, zpGraphicButton1_}) {
    b->setGeometry(x, 42, 18, 18);
    x += 22;
  }
  // Messages and help both open kHelpUrl through the desktop's URL handler.
  for (TzpGraphicButton* b : {btnMessages_, zpGraphicButton1_})
    connect(b, &QAbstractButton::clicked, this,
            [] { QDesktopServices::openUrl(QUrl(QString::fromLatin1(kHelpUrl))); });
}

void TfrmMain::ShowLoggedIn(bool loggedIn) {
  plTopicTool->setVisible(loggedIn);
  plMaster->setVisible(loggedIn);
  // The login panel is shown exactly when the two logged-in panels are hidden.
  login_->setVisible(!loggedIn);
  for (QAction* a : statusActions_) a->setEnabled(loggedIn);
}

void TfrmMain::LoginResult(bool success, const std::string& message) {
  if (!success) {
    // On failure the timer stops and the message goes to the login panel, which shows it only if a
    // login of its own is still running.
    loginTimer_.stop();
    login_->LoginResult(false, Text(message));
    return;
  }
  TzpGlobalVars& g = mgr_->Globals();
  // The head picture name comes from the head index: index 3 gives "HEAD.3".
  btnUserHead_->SetBitmapName(QStringLiteral("HEAD.") + QString::number(g.GetHeadIndex()));
  lblUser_->setText(Text(g.GetUserName()));
  ceUserSign_->setText(Text(g.GetUserSign()));
  tray_->SetToolTip(QStringLiteral("云雀ROV：") + Text(g.GetUserName()));
  // The login panel gets the reply before the view switches, so it can save the history and hide
  // itself.
  login_->LoginResult(true, Text(message));
  ShowLoggedIn(true);
  RefreshMyPanel();
  famMain_->LoadSettings();
  famMain_->Tabs()->setFocus();
  // The first try is silent (prompt false); conflicts are reported only from timer ticks after
  // kOfflineDataAfterMs.
  RegisterHotKeys(false);
  // sinceLogin_ restarts at each successful login, and the hot-key and offline-data steps count
  // from it.
  sinceLogin_.start();
  loginTimer_.start();
}

void TfrmMain::CompanyLoaded(const std::string& company) {
  // "ROV-" + the company, however often the server says it.
  setWindowTitle(caption_ + QLatin1Char('-') + Text(company));
}

void TfrmMain::RefreshMyPanel() {
  TzpGlobalVars& g = mgr_->Globals();
  // When the user's own record exists, its status, name, signature and head take the place of the
  // globals, as in CheckStatusMenu.
  int status = g.GetUserStatus();
  if (const TzpUser* me = mgr_->Users().GetMyself()) {
    status = me->status;
    lblUser_->setText(Text(me->userName));
    ceUserSign_->setText(Text(me->sign));
    btnUserHead_->SetBitmapName(Text(me->GetHeadName()).toUpper());
  }
  bntStatus_->SetBitmapName(zp::StatusPicture(status));
  bntStatus_->setAccessibleDescription(QString::number(status));
}

void TfrmMain::CheckStatusMenu(TzpPopupMenu*) {
  int status = mgr_->Globals().GetUserStatus();
  if (const TzpUser* me = mgr_->Users().GetMyself()) status = me->status;
  for (QAction* a : statusActions_) a->setChecked(a->data().toInt() == status);
}

void TfrmMain::SignatureEdited(const QString& text) {
  TzpUser* me = mgr_->Users().GetMyself();
  // Before the user's own record exists, an edited signature is dropped and nothing is sent.
  if (!me) return;
  me->sign = text.toStdString();
  mgr_->Users().SendMyInfo();
}

void TfrmMain::LoggedInElsewhere() {
  // Closing the box, with any button, runs Quit(true).
  ShowBox(QStringLiteral("被迫下线"), QStringLiteral("您的帐号已经在别处登录"), true, [this] { Quit(true); });
}

void TfrmMain::PasswordChangeResult(bool ok, const std::string& text) {
  if (ok) {
    ShowBox(QStringLiteral("修改密码成功"), QStringLiteral("请记住新密码"), false);
  } else {
    ShowBox(QStringLiteral("修改密码错误"), Text(text), true);
  }
}

bool TfrmMain::ConfirmQuitTeam(const std::string& teamName) {
  QMessageBox box(QMessageBox::Question, QStringLiteral("询问"),
                  QStringLiteral("你确定要退出讨论组[") + Text(teamName) + QStringLiteral("]吗？"),
                  QMessageBox::Yes | QMessageBox::No, this);
  // Plain text keeps a team name from being read as rich text; No is the default, so pressing
  // Enter does not leave the group.
  box.setTextFormat(Qt::PlainText);
  box.setDefaultButton(QMessageBox::No);
  return box.exec() == QMessageBox::Yes;
}

void TfrmMain::NotifyUserOnline(TzpUser* user) {
  // A null user is ignored.
  if (user) ::NotifyUserOnline(mgr_->Data(), *sounds_, *user, listCtx_->openUserChat);
}

void TfrmMain::ShowBox(const QString& caption, const QString& text, bool warning,
                       std::function<void()> then) {
  // Opened after the handler that asks for it has returned; the box itself does not block.
  QTimer::singleShot(0, this, [this, caption, text, warning, then = std::move(then)] {
    auto* box = new QMessageBox(warning ? QMessageBox::Warning : QMessageBox::Information, caption, text,
                                QMessageBox::Ok, this);
    box->setTextFormat(Qt::PlainText);
    // The box deletes itself when closed, and open() returns at once, so nothing waits on it.
    box->setAttribute(Qt::WA_DeleteOnClose);
    if (then) connect(box, &QMessageBox::finished, this, [then](int) { then(); });
    box->open();
  });
}

void TfrmMain::LoginTimerTick() {
  const qint64 elapsed = sinceLogin_.elapsed();
  // Conflict prompts are allowed only after kOfflineDataAfterMs has passed since login.
  RegisterHotKeys(elapsed > kOfflineDataAfterMs);
  // The timer stops only when the delay has passed and RequestOfflineData returns true; a false
  // result is retried on the next tick.
  if (elapsed > kOfflineDataAfterMs && mgr_->RequestOfflineData()) loginTimer_.stop();
}

void TfrmMain::RegisterHotKeys(bool prompt) {
  if (!hotKeys_) return;
  TzpClientData& data = mgr_->Data();
  const struct {
    int id;
    char key;
    const char* conflict;
  } keys[] = {{kHotKeyMessage, data.Get(zpParam::kMsgHotKey), "提取消息热键与其他软件冲突"},
              {kHotKeyScreen, data.Get(zpParam::kScreenHotKey), "屏幕截图热键与其他软件冲突"}};
  for (size_t i = 0; i < 2; ++i) {
    // A key that is already registered, or that registers now, needs no prompt.
    if (hotKeys_->Registered(keys[i].id) || hotKeys_->Register(keys[i].id, keys[i].key)) continue;
    // One question per key and session, and only if the user wants to be reminded.
    if (!prompt || hotKeyPrompted_[i] || !data.Get(zpParam::kRemindHotKey)) continue;
    // Marked before the box is shown, so a later tick does not queue a second box for the same
    // key.
    hotKeyPrompted_[i] = true;
    QTimer::singleShot(0, this, [this, text = QString::fromUtf8(keys[i].conflict)] {
      auto* box = new QMessageBox(QMessageBox::Information, QStringLiteral("热键冲突"), text,
                                  QMessageBox::Yes | QMessageBox::No, this);
      box->setAttribute(Qt::WA_DeleteOnClose);
      box->open();
    });
  }
}

void TfrmMain::SysCommand(TzpSysButton button) {
  // The close and minimize buttons hide the window to the tray; every other button goes to the
  // base form.
  if (button == sbClose || button == sbMini) return HideToTray();
  TAutoHideForm::SysCommand(button);
}

void TfrmMain::closeEvent(QCloseEvent* event) {
  // Only a close that follows Quit is accepted; any other close is ignored and hides the window.
  if (quitting_) return event->accept();
  event->ignore();
  HideToTray();
}

void TfrmMain::HideToTray() {
  // Without a notification area a hidden window could not be brought back.
  if (tray_->Available()) {
    hide();
  } else {
    showMinimized();
  }
}

void TfrmMain::RestoreFromTray() {
  showNormal();
  raise();
  activateWindow();
}

void TfrmMain::Quit(bool restart) {
  // A second Quit while one is running does nothing, so the logout runs once.
  if (quitting_) return;
  quitting_ = true;
  restart_ = restart;
  loginTimer_.stop();
  hide();
  // What the user already sees as sent goes out before the process ends.
  mgr_->Logout(kExitFlushMs);
  // The event loop is asked to end only after Logout has returned.
  QApplication::quit();
}
