#pragma once
// The notification-area icon and the conversations waiting to be read: each message for a
// conversation not in front adds an entry; the icon blinks the newest entry's picture; opening
// one removes every entry of its key. Without a notification area nothing is shown but the
// entries are kept. UI thread.
#include <QIcon>
#include <QImage>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

class QMenu;
class QSystemTrayIcon;
struct ZpModels;

class TzpTrayMgr : public QObject {
  Q_OBJECT

 public:
  struct TzpTrayInfo {
    QString key;     // user ID or team ID
    int kind;        // 0 one-to-one, 1 team
    QImage picture;  // scaled to the icon size
  };
  static constexpr int kIconSize = 22;
  static constexpr int kBlinkMs = 500;

  // appIcon: the default picture; menu: the tray's context menu (not owned).
  TzpTrayMgr(ZpModels& models, const QIcon& appIcon, QMenu* menu, QObject* parent = nullptr);
  ~TzpTrayMgr() override;

  // False when the desktop has no notification area (windows then minimise instead of hiding).
  bool Available() const;
  void SetToolTip(const QString& text);

  // A message of this user or team waits; its head picture blinks ("HEAD.1" / "HEAD.TEAM" when
  // its own cannot be loaded).
  void AddUser(const QString& userID);
  void AddTeam(const QString& teamID);
  // Opens the newest entry's conversation (through the opener) and removes every entry of its key.
  void OpenNewest();
  void RemoveKey(const QString& key);

  // Opens a conversation: key, kind.
  void SetOpener(std::function<void(const QString&, int)> opener) { opener_ = std::move(opener); }

 signals:
  // Left double-click on the icon.
  void RestoreRequested();

 private:
  void Add(const QString& key, int kind, const QString& pictureName, const QString& fallback);
  void ShowNewest();
  void Blink();

  ZpModels& models_;
  QIcon appIcon_;
  std::unique_ptr<QSystemTrayIcon> icon_;
  std::vector<TzpTrayInfo> pending_;  // oldest first
  std::function<void(const QString&, int)> opener_;
  QTimer blink_;
  bool blinkOn_ = false;
};
