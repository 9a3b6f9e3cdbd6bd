/*
 * Takes the login panel from remembered logins to a login request and back. The constructor builds
 * the status menu and connects the controls, then LoadHistory fills the code combo and
 * ApplyHistory copies the chosen record's password and check boxes; typing a code that matches no
 * record clears them instead. LoginClicked asks the client manager to log in, disables input and
 * turns the button into a cancel button. LoginResult, passed on by the main window, undoes that,
 * and on success records the status and saves the login history. The loggingIn_ flag is what tells
 * a cancelled attempt apart from a running one and lets a late reply be dropped.
 */
#include "app/TfrmLogin.h"

#include <QMouseEvent>
#include <QTimer>
#include <QWindow>

#include "ZpControls/TzpGraphicButton.h"
#include "ZpControls/TzpResource.h"
#include "ZpControls/TzpStdControls.h"
#include "app/ZpStatusWords.h"
#include "model/TzpUserMgr.h"
#include "ports/TzpGlobalVars.h"
#include "session/TzpClientMgr.h"
#include "storage/TzpClientData.h"
#include "ui_TfrmLogin.h"

namespace {

struct StatusItem {
  const char* caption;
  int tag;
};
// Tags 1 to 7 follow table order: SetStatusTag reads kStatusItems[tag - 1], so an entry moved here
// would show the wrong caption.
constexpr StatusItem kStatusItems[] = {{"我在线上(&O)", 1}, {"联系我(&T)", 2},   {"离开(&A)", 3},
                                       {"忙碌(&B)", 4},     {"请勿打扰(&M)", 5}, {"隐身(&I)", 6},
                                       {"离线(&F)", 7}};

// Code and password are trimmed both when sent and when saved, so the history holds exactly what
// was used to log in.
std::string Trimmed(const QString& text) { return text.trimmed().toStdString(); }

}  // namespace

TfrmLogin::TfrmLogin(TzpClientMgr& mgr, bool autoLoginAllowed, QWidget* parent)
    : QWidget(parent),
      mgr_(mgr),
      ui_(std::make_unique<Ui::TfrmLogin>()),
      muStatus_(new TzpPopupMenu(this)),
      autoLoginAllowed_(autoLoginAllowed) {
  ui_->setupUi(this);
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::white);
  setPalette(pal);
  ui_->edPassword->SetPasswordChar(QLatin1Char('*'));
  const QImage logo = TzpResource::Instance().GetPicture(QStringLiteral("IMMAIN.ICON.APP"));
  if (!logo.isNull())
    ui_->lblLogo->setPixmap(
        QPixmap::fromImage(logo.scaled(ui_->lblLogo->size(), Qt::KeepAspectRatio, Qt::SmoothTransformation)));
  ui_->bntStatus->SetBitmapName(zp::StatusPicture(statusTag_));
  ui_->bntStatus->SetShowArrow(true);
  ui_->bntStatus->setToolTip(QStringLiteral("状态"));
  for (const StatusItem& item : kStatusItems)
    muStatus_->AddItem(QString::fromUtf8(item.caption), item.tag, true);
  // Choosing an item reads the tag back from the action's data and goes through SetStatusTag's
  // range check.
  for (QAction* a : muStatus_->actions())
    connect(a, &QAction::triggered, this, [this, a] { SetStatusTag(a->data().toInt()); });

  connect(ui_->bntStatus, &QAbstractButton::clicked, this, &TfrmLogin::ShowStatusMenu);
  connect(ui_->btnLogin, &QPushButton::clicked, this, &TfrmLogin::LoginClicked);
  connect(ui_->btnConfig, &QPushButton::clicked, this, &TfrmLogin::ConfigRequested);
  // Auto-login needs a saved password, so checking it also checks chSavePwd; unchecking it leaves
  // chSavePwd as it is.
  connect(ui_->chAutoLogin, &QCheckBox::toggled, this, [this](bool on) {
    if (on) ui_->chSavePwd->setChecked(true);
  });
  connect(ui_->cbLoginCodes, &QComboBox::activated, this, &TfrmLogin::ApplyHistory);
  connect(ui_->cbLoginCodes->lineEdit(), &QLineEdit::textEdited, this, &TfrmLogin::CodeEdited);
  connect(ui_->edPassword, &QLineEdit::returnPressed, this, &TfrmLogin::LoginClicked);

  group_ = {ui_->lblLoginCode, ui_->cbLoginCodes, ui_->lblPassword, ui_->edPassword, ui_->lblStatus,
            ui_->bntStatus,    ui_->chSavePwd,    ui_->chAutoLogin, ui_->btnLogin,   ui_->btnConfig};
  lastSize_ = QSize(kClientWidth, kClientHeight);
  LoadHistory();
}

TfrmLogin::~TfrmLogin() = default;

void TfrmLogin::LoadHistory() {
  history_.clear();
  mgr_.Data().LoadLoginHistory(history_);
  ui_->cbLoginCodes->clear();
  for (const TzpLoginHistory& h : history_) ui_->cbLoginCodes->addItem(QString::fromStdString(h.loginCode));
  if (!history_.empty()) {
    ui_->cbLoginCodes->setCurrentIndex(0);
    // setCurrentIndex does not emit activated, so the first (newest) record is applied directly.
    ApplyHistory(0);
  }
}

void TfrmLogin::ApplyHistory(int index) {
  // Rejects the -1 that the combo reports when nothing is chosen, and any index past the end of
  // the history.
  if (index < 0 || size_t(index) >= history_.size()) return;
  const TzpLoginHistory& h = history_[size_t(index)];
  ui_->edPassword->setText(QString::fromStdString(h.loginPwd));
  ui_->chSavePwd->setChecked(h.savePwd);
  ui_->chAutoLogin->setChecked(h.autoLogin);
  if (h.autoLogin) ui_->chSavePwd->setChecked(true);
}

void TfrmLogin::CodeEdited(const QString& text) {
  for (size_t i = 0; i < history_.size(); ++i) {
    // The typed text must equal a remembered code exactly, with no trimming, before that record's
    // settings come back.
    if (QString::fromStdString(history_[i].loginCode) == text) return ApplyHistory(int(i));
  }
  // A code not remembered here: nothing of another login stays.
  ui_->edPassword->clear();
  ui_->chSavePwd->setChecked(false);
  ui_->chAutoLogin->setChecked(false);
}

void TfrmLogin::SetStatusTag(int tag) {
  // Out-of-range tags are ignored, which also keeps the kStatusItems[tag - 1] lookup inside the
  // seven-entry table.
  if (tag < 1 || tag > 7) return;
  statusTag_ = tag;
  ui_->bntStatus->SetBitmapName(zp::StatusPicture(tag));
  ui_->bntStatus->setAccessibleDescription(
      QString::fromUtf8(kStatusItems[tag - 1].caption).remove(QLatin1Char('&')));
}

void TfrmLogin::ShowStatusMenu() {
  // The checks are set again before each showing, so the menu also reflects a tag that was set
  // through SetStatusTag.
  for (QAction* a : muStatus_->actions()) a->setChecked(a->data().toInt() == statusTag_);
  muStatus_->popup(ui_->bntStatus->mapToGlobal(QPoint(0, ui_->bntStatus->height())));
}

void TfrmLogin::SetControlsEnabled(bool enabled) {
  // btnLogin is left out of this list because it serves as the cancel button while a login runs.
  for (QWidget* w : {static_cast<QWidget*>(ui_->cbLoginCodes), static_cast<QWidget*>(ui_->edPassword),
                     static_cast<QWidget*>(ui_->bntStatus), static_cast<QWidget*>(ui_->chSavePwd),
                     static_cast<QWidget*>(ui_->chAutoLogin), static_cast<QWidget*>(ui_->btnConfig)})
    w->setEnabled(enabled);
}

void TfrmLogin::LoginClicked() {
  if (loggingIn_) {
    // "取消": the attempt ends in the core as well, so a late reply logs nobody in.
    loggingIn_ = false;
    SetControlsEnabled(true);
    ui_->btnLogin->setText(QStringLiteral("登录"));
    mgr_.CancelLogin();
    return;
  }
  const std::string code = Trimmed(ui_->cbLoginCodes->currentText());
  // With an empty code no request is sent; focus moves to the combo instead.
  if (code.empty()) {
    ui_->cbLoginCodes->setFocus();
    return;
  }
  loggingIn_ = true;
  SetControlsEnabled(false);
  ui_->btnLogin->setText(QStringLiteral("取消"));
  mgr_.Login(code, Trimmed(ui_->edPassword->text()), statusTag_);
}

void TfrmLogin::LoginResult(bool success, const QString& message) {
  // loggingIn_ is false after a cancel or when no login was started here, so such a reply changes
  // nothing.
  if (!loggingIn_) return;
  loggingIn_ = false;
  SetControlsEnabled(true);
  ui_->btnLogin->setText(QStringLiteral("登录"));
  if (!success) {
    emit ShowBox(QStringLiteral("登录错误"), message, true);
    return;
  }
  // The chosen status reaches the globals and the user manager only after a successful login.
  mgr_.Globals().SetUserStatus(statusTag_);
  mgr_.Users().SetMyStatus(static_cast<uint8_t>(statusTag_));
  TzpLoginHistory record;
  record.loginCode = Trimmed(ui_->cbLoginCodes->currentText());
  record.savePwd = ui_->chSavePwd->isChecked();
  record.autoLogin = ui_->chAutoLogin->isChecked();
  // The password goes into the record only when "记住密码" is checked; otherwise an empty string is
  // stored.
  record.loginPwd = record.savePwd ? Trimmed(ui_->edPassword->text()) : std::string();
  record.status = statusTag_;
  if (mgr_.Data().SaveLoginHistory(record) == TzpPasswordMemo::NotRemembered)
    emit ShowBox(QStringLiteral("记住密码"), QString::fromUtf8(kNotRememberedText), false);
  hide();
}

void TfrmLogin::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!autoLoginAllowed_) return;
  // Cleared on the first show, so later shows of this panel never log in by themselves.
  autoLoginAllowed_ = false;
  // Deferred to the event loop so the show finishes first; the check box and the loggingIn_ guard
  // are read when the lambda runs.
  QTimer::singleShot(0, this, [this] {
    if (ui_->chAutoLogin->isChecked() && !loggingIn_) LoginClicked();
  });
}

void TfrmLogin::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The group stays centred across and keeps its distance to the bottom.
  const int dx = (width() - lastSize_.width()) / 2;
  const int dy = height() - lastSize_.height();
  if (dx != 0 || dy != 0)
    for (QWidget* w : group_) w->move(w->pos() + QPoint(dx, dy));
  // The logo stays centred across, above the group.
  for (QWidget* w : {static_cast<QWidget*>(ui_->lblLogo), static_cast<QWidget*>(ui_->lblProduct)})
    w->move(w->x() + dx, w->y());
  // Later resizes are measured from this size, so each move adds only the change since the last
  // resize.
  lastSize_ = size();
}

void TfrmLogin::mousePressEvent(QMouseEvent* event) {
  // Dragging the login panel moves the main window.
  if (event->button() == Qt::LeftButton && window()->windowHandle())
    window()->windowHandle()->startSystemMove();
  QWidget::mousePressEvent(event);
}
