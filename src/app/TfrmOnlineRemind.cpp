/*
 * Shows the came-online notice for a contact. NotifyUserOnline plays the online sound, then, if
 * the contact is watched, fills and pops up the single reminder window held in gOnlineRemind,
 * creating it on first use. The window keeps a copy of the contact's id. A click on the head or
 * name passes that id to OnOpenChat, while "不再提醒" clears the contact's reminder flag through the
 * database pointer, which each notice resets with SetData.
 */
#include "app/TfrmOnlineRemind.h"

#include <QFileInfo>
#include <QLabel>
#include <QPointer>

#include "ZpControls/TzpGraphicButton.h"
#include "ZpControls/TzpLinkButton.h"
#include "ZpControls/TzpPanel.h"
#include "ZpControls/TzpStdControls.h"
#include "app/ZpSoundPlayer.h"
#include "model/TzpUser.h"
#include "storage/TzpClientData.h"

namespace {

// The one online reminder; QPointer, so a window closed by other means is not used after.
QPointer<TfrmOnlineRemind> gOnlineRemind;

}  // namespace

TfrmOnlineRemind::TfrmOnlineRemind(TzpClientData& data, QWidget* parent)
    : TCommRemindForm(parent),
      data_(&data),
      btnUserHead_(new TzpGraphicButton(plTopicTool)),
      lbUserName_(new TzpLinkButton(QStringLiteral("好友名称"), plTopicTool)),
      lblOnline_(new TzpLabel(QStringLiteral("上线了"), plTopicTool)) {
  setObjectName(QStringLiteral("frmOnlineRemind"));
  setWindowTitle(QStringLiteral("上线提醒"));

  btnUserHead_->setObjectName(QStringLiteral("btnUserHead"));
  btnUserHead_->SetBitmapName(QStringLiteral("HEAD.1"));
  btnUserHead_->SetTransparent(true);
  btnUserHead_->setCursor(Qt::PointingHandCursor);
  btnUserHead_->setAccessibleName(QStringLiteral("头像"));
  btnUserHead_->setGeometry(kHeadLeft, kHeadTop, kHeadSize, kHeadSize);
  // Head picture and name both lead to RemindClick, so either one opens the chat.
  connect(btnUserHead_, &QAbstractButton::clicked, this, [this] { RemindClick(); });

  lbUserName_->setObjectName(QStringLiteral("lbUserName"));
  // Long names are elided so that they stop kTextRight pixels short of the panel's right edge.
  lbUserName_->setMaximumWidth(kClientWidth - kTextLeft - kTextRight);
  lbUserName_->move(kTextLeft, kNameTop);
  connect(lbUserName_, &QPushButton::clicked, this, [this] { RemindClick(); });

  lblOnline_->setObjectName(QStringLiteral("lblOnline"));
  lblOnline_->setTextFormat(Qt::PlainText);
  lblOnline_->setAccessibleName(lblOnline_->text());
  // Sized to its text before it is placed, since no geometry is set for it.
  lblOnline_->adjustSize();
  lblOnline_->move(kTextLeft, kOnlineTop);
}

void TfrmOnlineRemind::SetUser(const TzpUser& user) {
  userID_ = user.userID;
  // The head name is upper-cased before lookup, the case the picture names use, as in "HEAD.1".
  btnUserHead_->SetBitmapName(QString::fromStdString(user.GetHeadName()).toUpper());
  lbUserName_->SetCaption(QString::fromStdString(user.userName));
}

void TfrmOnlineRemind::RemindClick() {
  // The opener runs before the base class handles the click. An empty id, from a window never
  // given a user, opens nothing.
  if (OnOpenChat && !userID_.empty()) OnOpenChat(userID_);
  TCommRemindForm::RemindClick();
}

void TfrmOnlineRemind::SetRemindClick() {
  if (!userID_.empty()) data_->SetOnlineRemind(userID_, false);
  TCommRemindForm::SetRemindClick();
}

void NotifyUserOnline(TzpClientData& data, ZpSoundPlayer& sounds, const TzpUser& user,
                      std::function<void(const std::string& userID)> openChat) {
  if (data.Get(zpParam::kOpenSound)) {
    const QString file = QString::fromStdString(data.Get(TzpSoundParam::Online));
    if (!file.isEmpty() && QFileInfo::exists(file)) sounds.Play(file);
  }
  if (!data.GetOnlineRemind(user.userID)) return;
  if (!gOnlineRemind) gOnlineRemind = new TfrmOnlineRemind(data);
  gOnlineRemind->SetData(data);
  gOnlineRemind->OnOpenChat = std::move(openChat);
  gOnlineRemind->SetUser(user);
  gOnlineRemind->Popup();
}

void CloseOnlineRemind() { delete gOnlineRemind.data(); }

TfrmOnlineRemind* OnlineRemind() { return gOnlineRemind.data(); }
