/*
 * Keeps one lazily created top-level window that shows another user's details. ShowUser creates it
 * on first call, fills it from the user and department managers, and then shows, raises and
 * activates it. Escape and the close button only hide it, so gInstance stays valid until Destroy
 * or the destructor clears it.
 */
#include "lists/TfrmOtherUserInfo.h"

#include <QKeyEvent>

#include "model/TzpDepartMgr.h"
#include "model/TzpUser.h"
#include "model/TzpUserMgr.h"
#include "ui_TfrmOtherUserInfo.h"

namespace {
TfrmOtherUserInfo* gInstance = nullptr;
}

TfrmOtherUserInfo::TfrmOtherUserInfo()
    : QWidget(nullptr, Qt::Window), ui_(std::make_unique<Ui::TfrmOtherUserInfo>()) {
  setObjectName(QStringLiteral("frmOtherUserInfo"));
  ui_->setupUi(this);
  ui_->imgHead->SetBitmapName(QStringLiteral("HEAD.1"));
  connect(ui_->btnClose, &QPushButton::clicked, this, &QWidget::hide);
}

TfrmOtherUserInfo::~TfrmOtherUserInfo() {
  // The pointer is cleared only when it names this window, so after any deletion Instance returns
  // null rather than a dangling pointer.
  if (gInstance == this) gInstance = nullptr;
}

TfrmOtherUserInfo* TfrmOtherUserInfo::Instance() { return gInstance; }

void TfrmOtherUserInfo::Destroy() { delete gInstance; }

void TfrmOtherUserInfo::ShowUser(ZpListContext& ctx, const std::string& userID) {
  if (userID.empty()) return;
  if (!gInstance) gInstance = new TfrmOtherUserInfo();
  gInstance->Fill(ctx, userID);
  gInstance->show();
  gInstance->raise();
  gInstance->activateWindow();
}

void TfrmOtherUserInfo::Fill(ZpListContext& ctx, const std::string& userID) {
  const TzpUser* user = ctx.models.users.FindUser(userID);
  // An unknown user leaves every field as the previous fill left it.
  if (!user) return;
  ui_->edtUserName->setText(QString::fromStdString(user->userName));
  ui_->edtDepart->setText(QString::fromStdString(ctx.models.departs.GetDepartName(user->departID)));
  ui_->edtLoginCode->setText(QString::fromStdString(user->loginCode));
  ui_->chkAdmin->setChecked(user->admin);
  ui_->imgHead->SetBitmapName(QString::fromStdString(user->GetHeadName()));
  ui_->edtSign->setPlainText(QString::fromStdString(user->sign));
}

void TfrmOtherUserInfo::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    hide();
    return;
  }
  QWidget::keyPressEvent(event);
}
