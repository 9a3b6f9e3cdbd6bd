/*
 * Fills the recent-contacts tab from the contact manager's last-contact records. RefreshUsers
 * rebuilds the one hidden group newest first, and UpdateUser patches or drops a single row when a
 * user changes. The constructor wires double-click and the two context menus. Group headers are
 * off and the list sorts by date-time, so the order comes from each row's lastTime. Menu entries
 * read the selection when they fire, so they act on whichever row is selected at that moment.
 */
#include "lists/TfamLast.h"

#include <algorithm>

#include "ZpControls/TzpStdControls.h"
#include "model/TzpContactMgr.h"
#include "model/TzpUserMgr.h"
#include "ports/TzpGlobalVars.h"
#include "storage/TzpClientData.h"
#include "storage/TzpClientParams.h"

TfamLast::TfamLast(ZpListContext& ctx, QWidget* parent)
    : TfamListBase(ctx, /*users*/ true, /*departs*/ false, /*contacts*/ true, /*teams*/ false, parent) {
  setObjectName(QStringLiteral("famLast"));
  List()->setObjectName(QStringLiteral("lstLast"));
  List()->setAccessibleName(QStringLiteral("最近联系人"));
  // The single group "隐藏分组" never shows a header, so the rows read as one flat list.
  List()->SetShowGroup(false);
  List()->SetSortType(stDateTime);
  group_ = List()->Add(std::make_unique<TzpHeadGroup>(kGroupID, "隐藏分组"), false, false);
  // Double-click does nothing when the context has no openUserChat callback.
  List()->OnItemDblClick = [this](TzpHeadItem* item) {
    if (ctx_.openUserChat) ctx_.openUserChat(item->ID());
  };
  BuildMenus();
}

void TfamLast::BuildMenus() {
  // This reads the selected ID on each call, so entries built once still act on the row selected
  // at click time.
  auto selected = [this] { return List()->GetSelectedID(); };
  TzpPopupMenu* muLast = NewMenu("muLast");
  AddIdAction(muLast, QStringLiteral("发送即时消息(&M)"), ctx_.openUserChat, selected);
  AddIdAction(muLast, QStringLiteral("发送文件(&F)"), ctx_.sendFileToUser, selected);
  AddAction(muLast, QStringLiteral("删除最近联系人(&D)"), [this, selected] {
    const std::string id = selected();
    // Only the contact manager is asked to remove the contact; this handler leaves the list's rows
    // as they are.
    if (!id.empty()) ctx_.models.contacts.RemoveLastContact(id);
  });
  AddToGroupSubmenu(muLast, selected);
  AddRemindAction(muLast, selected);
  AddIdAction(muLast, QStringLiteral("查看消息记录(&L)"), ctx_.showUserHistory, selected);
  AddUserInfoAction(muLast, selected);
  List()->SetItemMenu(muLast);

  TzpPopupMenu* muNoSelected = NewMenu("muNoSelected");
  AddAction(
      muNoSelected, QStringLiteral("设置保留最近联系人个数(&S)..."),
      [this] {
        if (ctx_.openSettings) ctx_.openSettings();
      },
      bool(ctx_.openSettings));
  AddAction(muNoSelected, QStringLiteral("清空最近联系人(&C)"),
            [this] { ctx_.models.contacts.ClearLastContacts(); });
  List()->SetNoneSelectedMenu(muNoSelected);
}

// The newest maxLastCount recent contacts whose user is known (the logged-in user aside).
void TfamLast::RefreshUsers(bool resort) {
  group_->Clear();
  TzpContactLastList lasts;
  ctx_.models.contacts.GetLastContacts(lasts);
  // Newest first; records with equal lastTime keep the order the manager returned them in.
  std::stable_sort(lasts.begin(), lasts.end(), [](const TzpContactLast* a, const TzpContactLast* b) {
    return a->lastTime > b->lastTime;
  });
  // A negative stored maximum becomes 0, and the loop then breaks before adding any row.
  const size_t limit = size_t(std::max(0, ctx_.data.Get(zpParam::kMaxLastCount)));
  const std::string me = ctx_.globals.GetUserID();
  size_t added = 0;
  for (const TzpContactLast* last : lasts) {
    // The limit counts added rows, not scanned records. With limit 3 and records [me, A, unknown,
    // B, C, D], only A, B and C are shown.
    if (added == limit) break;
    const TzpUser* user = ctx_.models.users.FindUser(last->userID);
    if (!user || user->userID == me) continue;
    std::unique_ptr<TzpHeadItem> item = MakeUserItem(user->userID, *user);
    // This date is the key the stDateTime sort uses.
    item->SetDateTime(last->lastTime);
    group_->AddItem(std::move(item), false, false);
    ++added;
  }
  // With resort false, ordering is left to the caller; RefreshLastContacts passes true.
  if (resort) List()->ReSort(true);
}

void TfamLast::UpdateUser(TzpUser* user, int kind) {
  // Kind 2 deletes the row by user ID. Any other kind only updates a row that is already shown; a
  // user missing from the list is not added until the next RefreshUsers.
  if (kind == 2) {
    List()->Delete(user->userID);
    return;
  }
  if (TzpHeadItem* item = List()->GetItem(user->userID)) UpdateUserItem(item, *user);
}
