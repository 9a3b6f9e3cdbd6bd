/*
 * Keeps the notification-area icon and a list of waiting conversations, newest last. AddUser and
 * AddTeam look up the head picture, fall back to a default, scale it and append an entry.
 * ShowNewest then restarts the blink on the newest entry's picture, or restores the application
 * icon once the list is empty. A single click opens the newest entry through the opener and drops
 * every entry with its key.
 */
#include "app/TzpTrayMgr.h"

#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>

#include "ZpControls/TzpResource.h"
#include "model/TzpTeam.h"
#include "model/TzpTeamMgr.h"
#include "model/TzpUser.h"
#include "model/TzpUserMgr.h"
#include "model/ZpModels.h"

namespace {

// The picture scaled into the icon box, proportions kept, on white.
QImage IconPicture(const QImage& picture, int box) {
  // Example: a 44 x 22 picture in a 22 box becomes 22 x 11, and a 30 x 30 one becomes 22 x 22.
  // max(1, …) avoids dividing by a zero size.
  const QSize size = picture.width() > picture.height()
                         ? QSize(box, picture.height() * box / std::max(1, picture.width()))
                         : QSize(picture.width() * box / std::max(1, picture.height()), box);
  QImage out(size, QImage::Format_ARGB32);
  out.fill(Qt::white);
  QPainter p(&out);
  p.drawImage(QRect(QPoint(0, 0), size), picture);
  return out;
}

}  // namespace

TzpTrayMgr::TzpTrayMgr(ZpModels& models, const QIcon& appIcon, QMenu* menu, QObject* parent)
    : QObject(parent), models_(models), appIcon_(appIcon), icon_(std::make_unique<QSystemTrayIcon>(appIcon)) {
  icon_->setContextMenu(menu);
  icon_->setToolTip(QStringLiteral("云雀ROV"));
  connect(icon_.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason why) {
    if (why == QSystemTrayIcon::DoubleClick) emit RestoreRequested();
    // A double click asks for the main window; a single click opens the newest waiting
    // conversation.
    if (why == QSystemTrayIcon::Trigger) OpenNewest();
  });
  blink_.setInterval(kBlinkMs);
  connect(&blink_, &QTimer::timeout, this, &TzpTrayMgr::Blink);
  // Without a notification area the icon stays hidden, but entries are still recorded.
  if (Available()) icon_->show();
}

TzpTrayMgr::~TzpTrayMgr() {
  blink_.stop();
  icon_->hide();
}

bool TzpTrayMgr::Available() const { return QSystemTrayIcon::isSystemTrayAvailable(); }

void TzpTrayMgr::SetToolTip(const QString& text) { icon_->setToolTip(text); }

void TzpTrayMgr::AddUser(const QString& userID) {
  const TzpUser* user = models_.users.FindUser(userID.toStdString());
  if (!user) return;
  Add(userID, 0, QString::fromStdString(user->GetHeadName()), QStringLiteral("HEAD.1"));
}

void TzpTrayMgr::AddTeam(const QString& teamID) {
  const TzpTeam* team = models_.teams.FindTeam(teamID.toStdString());
  if (!team) return;
  Add(teamID, 1, QString::fromStdString(team->GetHeadName()), QStringLiteral("HEAD.TEAM"));
}

void TzpTrayMgr::Add(const QString& key, int kind, const QString& pictureName, const QString& fallback) {
  QImage picture = TzpResource::Instance().GetPicture(pictureName.toUpper());
  // A message must never go unsignalled for want of its picture.
  if (picture.isNull()) picture = TzpResource::Instance().GetPicture(fallback);
  if (picture.isNull()) {
    // When neither picture loads, a plain dark blue square still gives the blink something to
    // show.
    picture = QImage(kIconSize, kIconSize, QImage::Format_ARGB32);
    picture.fill(Qt::darkBlue);
  }
  pending_.push_back({key, kind, IconPicture(picture, kIconSize)});
  ShowNewest();
}

void TzpTrayMgr::OpenNewest() {
  if (pending_.empty()) return;
  // The entry is copied, because RemoveKey erases the entry this would otherwise refer to.
  const TzpTrayInfo newest = pending_.back();
  if (opener_) opener_(newest.key, newest.kind);
  RemoveKey(newest.key);
}

void TzpTrayMgr::RemoveKey(const QString& key) {
  std::erase_if(pending_, [&](const TzpTrayInfo& e) { return e.key == key; });
  ShowNewest();
}

void TzpTrayMgr::ShowNewest() {
  if (pending_.empty()) {
    blink_.stop();
    icon_->setIcon(appIcon_);
    return;
  }
  // Cleared so that the Blink call below turns it on, and the new picture shows at once rather
  // than half a period later.
  blinkOn_ = false;
  Blink();
  blink_.start();
}

void TzpTrayMgr::Blink() {
  if (pending_.empty()) return;
  blinkOn_ = !blinkOn_;
  if (blinkOn_) {
    icon_->setIcon(QIcon(QPixmap::fromImage(pending_.back().picture)));
  } else {
    QPixmap empty(kIconSize, kIconSize);
    empty.fill(Qt::transparent);
    icon_->setIcon(QIcon(empty));
  }
}
