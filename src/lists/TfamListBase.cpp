/*
 * Builds the shared frame for the list tabs: a QStackedWidget holding the head list and,
 * optionally, an empty-state panel, plus helpers the derived frames call while building menus.
 * Menu helpers take a function that returns the target ID and call it only when the menu opens or
 * an entry fires, so one menu serves whatever row is current. Entries that depend on state are
 * refreshed on the menu's aboutToShow signal: the group submenu, the remind check, and the sort
 * and show-offline checks. The sort type is kept in a parameter set by SetSortParam; LoadSettings
 * reads it and the sort actions write it.
 */
#include "lists/TfamListBase.h"

#include <QActionGroup>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "ZpControls/TzpLinkButton.h"
#include "ZpControls/TzpStdControls.h"
#include "lists/TfrmOtherUserInfo.h"
#include "model/TzpContactMgr.h"
#include "model/TzpUser.h"
#include "ports/TzpGlobalVars.h"
#include "storage/TzpClientData.h"
#include "storage/TzpClientParams.h"

TfamListBase::TfamListBase(ZpListContext& ctx, bool watchUsers, bool watchDeparts, bool watchContacts,
                           bool watchTeams, QWidget* parent)
    : QWidget(parent),
      TBaseClientFrame(ctx.models, watchUsers, watchDeparts, watchContacts, watchTeams),
      ctx_(ctx) {
  list_ = new TzpHeadList(this);
  list_->setObjectName(QStringLiteral("lstList"));
  pages_ = new QStackedWidget(this);
  // The list is the first page of the stack; SetEmptyPanel adds the panel as another page.
  pages_->addWidget(list_);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(pages_);
  // Focusing the frame focuses the list; ShowEmptyPanel moves this proxy to the panel's link while
  // the panel is shown.
  setFocusProxy(list_);
}

TfamListBase::~TfamListBase() { Unsubscribe(); }

void TfamListBase::LoadSettings() {
  if (!sortParam_) return;
  const int32_t type = ctx_.data.Get(*sortParam_);
  // A stored value outside stNone..stDateTime is ignored, so the sort type set in the frame's
  // constructor stays.
  if (type >= stNone && type <= stDateTime) list_->SetSortType(static_cast<TzpSortType>(type));
}

std::unique_ptr<TzpHeadItem> TfamListBase::MakeUserItem(const std::string& id, const TzpUser& user) {
  auto item = std::make_unique<TzpHeadItem>(id, user.userName, 0);
  item->SetSignature(user.sign);
  item->SetPictureName(user.GetHeadName());
  // Offline users are drawn grey; UpdateUserItem applies the same rule on every update.
  item->SetGrey(!user.IsOnline());
  return item;
}

void TfamListBase::UpdateUserItem(TzpHeadItem* item, const TzpUser& user) {
  item->SetCaption(user.userName);
  item->SetPictureName(user.GetHeadName());
  item->SetSignature(user.sign);
  item->SetGrey(!user.IsOnline());
}

QString TfamListBase::MenuText(const std::string& name) {
  // Qt would treat a single '&' as a mnemonic marker, so each one is doubled: "R&D" becomes
  // "R&&D".
  return QString::fromStdString(name).replace(QLatin1Char('&'), QStringLiteral("&&"));
}

bool TfamListBase::IsMe(const TzpUser* user) const {
  // A null user counts as not the logged-in user.
  return user && user->userID == ctx_.globals.GetUserID();
}

TzpPopupMenu* TfamListBase::NewMenu(const char* objectName) {
  // Parented to the frame, so the menu is deleted along with it.
  auto* menu = new TzpPopupMenu(this);
  menu->setObjectName(QLatin1String(objectName));
  return menu;
}

QAction* TfamListBase::AddAction(QMenu* menu, const QString& caption, std::function<void()> run,
                                 bool available) {
  QAction* a = menu->addAction(caption);
  // The enabled state is fixed here; `run` is moved into the connection and runs on each trigger.
  a->setEnabled(available);
  connect(a, &QAction::triggered, this, [run = std::move(run)] { run(); });
  return a;
}

QAction* TfamListBase::AddIdAction(QMenu* menu, const QString& caption, const ZpListContext::IdAction& action,
                                   std::function<std::string()> id) {
  return AddAction(
      menu, caption,
      [&action, id = std::move(id)] {
        const std::string value = id();
        if (action && !value.empty()) action(value);
      },
      bool(action));
}

void TfamListBase::AddToGroupSubmenu(QMenu* menu, std::function<std::string()> userID) {
  QMenu* sub = menu->addMenu(QStringLiteral("添加到常用联系人(&A)"));
  sub->setObjectName(QStringLiteral("muAddToGroup"));
  // The submenu is emptied and rebuilt each time the parent menu opens, so it reflects the current
  // user and groups.
  connect(menu, &QMenu::aboutToShow, this, [this, sub, userID] {
    sub->clear();
    const std::string user = userID();
    for (const TzpContactMgr::TzpContactMenu& entry : ctx_.models.contacts.BuildAddToGroupMenu(user)) {
      QAction* a =
          sub->addAction(MenuText(entry.caption.empty() ? std::string("联系人分组") : entry.caption));
      connect(a, &QAction::triggered, this, [this, entry] {
        // A false return from the manager shows a warning. open() returns at once, and the box
        // deletes itself when closed.
        if (ctx_.models.contacts.AddToGroupMenuClicked(entry)) return;
        auto* box =
            new QMessageBox(QMessageBox::Warning, QStringLiteral("添加到常用联系人"),
                            QStringLiteral("无法生成联系人标识，联系人没有添加。"), QMessageBox::Ok, this);
        box->setTextFormat(Qt::PlainText);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->open();
      });
    }
    sub->menuAction()->setVisible(!sub->isEmpty());
  });
}

void TfamListBase::AddRemindAction(QMenu* menu, std::function<std::string()> userID) {
  QAction* a = menu->addAction(QStringLiteral("联系人上线提醒(&R)"));
  a->setCheckable(true);
  connect(menu, &QMenu::aboutToShow, this, [this, a, userID] {
    const std::string user = userID();
    // With no user, the entry is disabled and unchecked; otherwise the check mirrors the stored
    // reminder.
    a->setEnabled(!user.empty());
    a->setChecked(!user.empty() && ctx_.data.GetOnlineRemind(user));
  });
  // `checked` is the entry's new state, written back as the user's reminder flag.
  connect(a, &QAction::triggered, this, [this, userID](bool checked) {
    const std::string user = userID();
    if (!user.empty()) ctx_.data.SetOnlineRemind(user, checked);
  });
}

void TfamListBase::AddPersonEntries(QMenu* menu, const std::function<std::string()>& userID) {
  AddIdAction(menu, QStringLiteral("发送即时消息(&M)"), ctx_.openUserChat, userID);
  AddIdAction(menu, QStringLiteral("发送文件(&F)"), ctx_.sendFileToUser, userID);
  AddToGroupSubmenu(menu, userID);
  AddRemindAction(menu, userID);
  AddIdAction(menu, QStringLiteral("查看消息记录(&L)"), ctx_.showUserHistory, userID);
  AddUserInfoAction(menu, userID);
}

void TfamListBase::AddUserInfoAction(QMenu* menu, std::function<std::string()> userID) {
  AddAction(menu, QStringLiteral("查看联系人资料(&P)"),
            [this, userID] { TfrmOtherUserInfo::ShowUser(ctx_, userID()); });
}

void TfamListBase::AddSortActions(QMenu* menu, const QString& first, TzpSortType firstType,
                                  const QString& second, TzpSortType secondType) {
  // The action group is exclusive, so only one of the two entries stays checked; the menu owns it.
  auto* group = new QActionGroup(menu);
  for (auto [caption, type] : {std::pair{first, firstType}, std::pair{second, secondType}}) {
    QAction* a = menu->addAction(caption);
    a->setCheckable(true);
    group->addAction(a);
    // The check is recomputed on each open, because the sort type can also change through
    // LoadSettings.
    connect(menu, &QMenu::aboutToShow, this, [this, a, type] { a->setChecked(list_->SortType() == type); });
    connect(a, &QAction::triggered, this, [this, type] {
      list_->SetSortType(type);
      // Without a sort parameter, only the list's sort type changes and nothing is stored.
      if (sortParam_) ctx_.data.Set(*sortParam_, int32_t(type));
    });
  }
}

void TfamListBase::AddShowOfflineActions(QMenu* menu, std::function<bool()> get,
                                         std::function<void(bool)> set) {
  auto* group = new QActionGroup(menu);
  for (bool show : {true, false}) {
    QAction* a =
        menu->addAction(show ? QStringLiteral("显示全部联系人(&L)") : QStringLiteral("只显示在线联系人(&O)"));
    a->setCheckable(true);
    group->addAction(a);
    // `get` is called on each open; the entry whose `show` equals its result is checked.
    connect(menu, &QMenu::aboutToShow, this, [a, show, get] { a->setChecked(get() == show); });
    connect(a, &QAction::triggered, this, [show, set] { set(show); });
  }
}

void TfamListBase::SetEmptyPanel(const QString& text, std::function<void()> add) {
  emptyPanel_ = new QWidget(pages_);
  emptyPanel_->setObjectName(QStringLiteral("plEmpty"));
  emptyPanel_->setAutoFillBackground(true);
  QPalette pal = emptyPanel_->palette();
  // The panel's background is set to the list's colour, so switching pages keeps the same
  // backdrop.
  pal.setColor(QPalette::Window, TzpHeadList::kBackground);
  emptyPanel_->setPalette(pal);
  auto* label = new QLabel(text, emptyPanel_);
  label->setTextFormat(Qt::PlainText);
  label->setAlignment(Qt::AlignHCenter);
  auto* link = new TzpLinkButton(QStringLiteral("添加"), emptyPanel_);
  link->setObjectName(QStringLiteral("lblAdd"));
  // `add` is moved into the connection and runs on each click of the "添加" link.
  connect(link, &QPushButton::clicked, this, [add = std::move(add)] { add(); });
  auto* layout = new QVBoxLayout(emptyPanel_);
  layout->addStretch(1);
  layout->addWidget(label);
  layout->addWidget(link, 0, Qt::AlignHCenter);
  // Stretch 1 above and 2 below places the text and link about a third of the way down.
  layout->addStretch(2);
  pages_->addWidget(emptyPanel_);
}

void TfamListBase::ShowEmptyPanel(bool empty) {
  // A frame without a panel always keeps showing the list.
  if (!emptyPanel_) return;
  // Focus is recorded before the switch, so the new page takes focus only if the old page had it.
  const bool hadFocus = pages_->currentWidget()->hasFocus();
  pages_->setCurrentWidget(empty ? emptyPanel_ : static_cast<QWidget*>(list_));
  // While the panel is shown, the frame's focus goes to the panel's link button.
  setFocusProxy(empty ? emptyPanel_->findChild<QPushButton*>() : static_cast<QWidget*>(list_));
  if (hadFocus) pages_->currentWidget()->setFocus();
}
