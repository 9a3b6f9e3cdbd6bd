#pragma once
// The base of the list frames: a frame over one head list that observes the model managers it
// was created to watch, with the helpers the frames share (user rows, the menu entries every
// person menu carries, the empty-state panel, the stored sort type). UI thread.
#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "ZpControls/ZpIM/TzpHeadList.h"
#include "lists/ZpListContext.h"
#include "model/TBaseClientFrame.h"

class QAction;
class QMenu;
class QStackedWidget;
class TzpPopupMenu;
class TzpUser;
struct TzpIntParam;

class TfamListBase : public QWidget, public TBaseClientFrame {
  Q_OBJECT

 public:
  TfamListBase(ZpListContext& ctx, bool watchUsers, bool watchDeparts, bool watchContacts, bool watchTeams,
               QWidget* parent);
  // Unsubscribes (in TBaseClientFrame) before the list goes with the widget.
  ~TfamListBase() override;

  TzpHeadList* List() const { return list_; }
  void SelectFirstItem() { list_->SelectFirstItem(); }
  std::string GetSelectedID() const { return list_->GetSelectedID(); }
  // Applies the sort type stored for the logged-in user (frames with a stored sort type).
  void LoadSettings();

  // A user row: ID, caption userName, signature, head picture and grey when offline.
  static std::unique_ptr<TzpHeadItem> MakeUserItem(const std::string& id, const TzpUser& user);
  static void UpdateUserItem(TzpHeadItem* item, const TzpUser& user);
  // Text for a menu caption made of a name: '&' shows as itself.
  static QString MenuText(const std::string& name);

 protected:
  ZpListContext& ctx_;

  bool IsMe(const TzpUser* user) const;
  // Adds an entry that runs `run`; disabled when `available` is false.
  QAction* AddAction(QMenu* menu, const QString& caption, std::function<void()> run, bool available = true);
  // An entry that calls `action` with `id()` when the action is set, disabled otherwise.
  QAction* AddIdAction(QMenu* menu, const QString& caption, const ZpListContext::IdAction& action,
                       std::function<std::string()> id);
  // The add-to-contact-group submenu "添加到常用联系人(&A)" for the user `userID()`, rebuilt
  // whenever `menu` opens and hidden when no group lacks the user.
  void AddToGroupSubmenu(QMenu* menu, std::function<std::string()> userID);
  // "联系人上线提醒(&R)", checked from the database when `menu` opens; toggles the reminder.
  void AddRemindAction(QMenu* menu, std::function<std::string()> userID);
  // A person's menu: "发送即时消息(&M)", "发送文件(&F)", the add-to-group submenu, the reminder,
  // "查看消息记录(&L)" and "查看联系人资料(&P)", all for the user `userID()`.
  void AddPersonEntries(QMenu* menu, const std::function<std::string()>& userID);
  // "查看联系人资料(&P)".
  void AddUserInfoAction(QMenu* menu, std::function<std::string()> userID);
  // The two sort entries of a none-selected menu, checked by the current sort type when `menu`
  // opens; a choice is applied and stored in the sort parameter.
  void AddSortActions(QMenu* menu, const QString& first, TzpSortType firstType, const QString& second,
                      TzpSortType secondType);
  // The show-all / show-online pair, checked by `get` when `menu` opens.
  void AddShowOfflineActions(QMenu* menu, std::function<bool()> get, std::function<void(bool)> set);

  // The parameter the sort type is stored in (null: not stored); LoadSettings applies it.
  void SetSortParam(const TzpIntParam* param) { sortParam_ = param; }
  // An empty-state panel: `text` over an "添加" link running `add`.
  void SetEmptyPanel(const QString& text, std::function<void()> add);
  void ShowEmptyPanel(bool empty);

  TzpPopupMenu* NewMenu(const char* objectName);

 private:
  TzpHeadList* list_;
  QStackedWidget* pages_;
  QWidget* emptyPanel_ = nullptr;
  const TzpIntParam* sortParam_ = nullptr;
};
