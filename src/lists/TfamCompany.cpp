/*
 * Fills a head list with the company's departments as nested groups and the shown users as items
 * under their department's group, and builds its popup menus. RefreshDeparts rebuilds everything:
 * it adds the groups, records each in groups_ by departID, then FillUsers places users through
 * that map and one ReSort orders the result. RefreshUsers and UpdateUser reuse groups_ and fall
 * back to RefreshDeparts while it is empty. In picker mode the constructor returns early, so no
 * sort parameter or menus are set and double-clicks reach only OnUserActivated and
 * OnDepartActivated.
 */
#include "lists/TfamCompany.h"

#include <QMenu>

#include "ZpControls/TzpStdControls.h"
#include "lists/TfrmContactGroupSetting.h"
#include "lists/TfrmTeamSetting.h"
#include "model/TzpDepartMgr.h"
#include "model/TzpUserMgr.h"
#include "ports/TzpGlobalVars.h"
#include "storage/TzpClientParams.h"

TfamCompany::TfamCompany(ZpListContext& ctx, bool picker, QWidget* parent)
    : TfamListBase(ctx, /*users*/ true, /*departs*/ true, /*contacts*/ false, /*teams*/ false, parent) {
  setObjectName(QStringLiteral("famCompany"));
  List()->setObjectName(QStringLiteral("lstCompany"));
  List()->setAccessibleName(QStringLiteral("组织机构"));
  List()->SetShowGroup(true);
  // The picker returns before SetSortParam and BuildMenus, so it keeps no sort setting and gets no
  // menus.
  if (picker) {
    List()->SetShowSmallPic(true);
    List()->OnItemDblClick = [this](TzpHeadItem* item) {
      if (OnUserActivated) OnUserActivated(item->ID());
    };
    List()->OnGroupDblClick = [this](TzpHeadGroup* group) {
      if (OnDepartActivated) OnDepartActivated(group->ID());
    };
    return;
  }
  SetSortParam(&zpParam::kCompanySortType);
  List()->SetSortType(stNone);
  List()->OnItemDblClick = [this](TzpHeadItem* item) {
    if (ctx_.openUserChat) ctx_.openUserChat(item->ID());
  };
  BuildMenus();
}

void TfamCompany::BuildMenus() {
  // The menus get the selection as a lambda, so the ID is read when an entry runs, not when the
  // menu is built.
  auto selected = [this] { return List()->GetSelectedID(); };
  TzpPopupMenu* muContact = NewMenu("muContact");
  AddPersonEntries(muContact, selected);
  List()->SetItemMenu(muContact);

  TzpPopupMenu* muDepart = NewMenu("muDepart");
  // The fourth argument is whether the context has this hook at all.
  AddAction(
      muDepart, QStringLiteral("发送即时消息(&M)"), [this] { NewTeamFromDepart(ctx_.openTeamChat); },
      bool(ctx_.openTeamChat));
  AddAction(
      muDepart, QStringLiteral("发送文件(&F)"), [this] { NewTeamFromDepart(ctx_.sendFileToTeam); },
      bool(ctx_.sendFileToTeam));
  // Opens the contact-group dialog with an empty first ID, seeded with the department's name and
  // users. Nothing happens without a selected department.
  AddAction(muDepart, QStringLiteral("添加联系人分组(&A)"), [this] {
    const std::string departID = List()->GetSelectedGroupID();
    if (departID.empty()) return;
    TfrmContactGroupSetting::Execute(ctx_, std::string(), ctx_.models.departs.GetDepartName(departID),
                                     DepartUsers(departID));
  });
  List()->SetGroupMenu(muDepart);

  TzpPopupMenu* muNoSelected = NewMenu("muNoSelected");
  AddShowOfflineActions(
      muNoSelected, [this] { return ctx_.models.departs.GetShowOffline(); },
      [this](bool show) { ctx_.models.departs.SetShowOffline(show); });
  muNoSelected->addSeparator();
  AddSortActions(muNoSelected, QStringLiteral("按序号排序(&I)"), stIndex, QStringLiteral("按名称排序(&C)"),
                 stCaption);
  List()->SetNoneSelectedMenu(muNoSelected);
}

// Opens the team dialog seeded with the selected department's name and users. `then` runs only for
// a non-empty returned team ID, so an empty result opens no chat and sends no file.
void TfamCompany::NewTeamFromDepart(const ZpListContext::IdAction& then) {
  const std::string departID = List()->GetSelectedGroupID();
  if (departID.empty()) return;
  const std::string teamID = TfrmTeamSetting::Execute(
      ctx_, std::string(), ctx_.models.departs.GetDepartName(departID), DepartUsers(departID));
  if (!teamID.empty() && then) then(teamID);
}

std::vector<std::string> TfamCompany::DepartUsers(const std::string& departID) const {
  std::vector<std::string> ids;
  // An unknown department yields an empty vector.
  if (const TzpDepart* d = ctx_.models.departs.FindDepart(departID)) d->CollectUserIDs(ids, true);
  return ids;
}

void TfamCompany::RefreshDeparts() {
  // groups_ holds pointers to groups of this list, so it is emptied together with the list. Groups
  // and items are added with false flags, and one ReSort(true) orders everything at the end.
  List()->Clear(false);
  groups_.clear();
  TzpDepartVector roots;
  ctx_.models.departs.GetRootDeparts(roots);
  for (const TzpDepart* root : roots) {
    TzpHeadGroup* g =
        List()->Add(std::make_unique<TzpHeadGroup>(root->departID, root->departName, 0), false, false);
    groups_.emplace(root->departID, g);
    AddDepartGroups(g, root);
  }
  FillUsers();
  List()->ReSort(true);
}

// Depth first in children order, with an explicit stack: a deep organisation must not exhaust the
// call stack.
void TfamCompany::AddDepartGroups(TzpHeadGroup* parent, const TzpDepart* depart) {
  // Children are pushed in reverse so the first child is popped first. For children A, B and C the
  // stack gets C, B, A; A is popped and its own children are pushed on top, so all of A's subtree
  // comes before B, the same order as recursion.
  std::vector<std::pair<TzpHeadGroup*, const TzpDepart*>> pending;
  for (auto it = depart->children.rbegin(); it != depart->children.rend(); ++it)
    pending.emplace_back(parent, *it);
  while (!pending.empty()) {
    auto [group, d] = pending.back();
    pending.pop_back();
    TzpHeadGroup* g =
        group->AddGroup(std::make_unique<TzpHeadGroup>(d->departID, d->departName, 0), false, false);
    // emplace keeps the first group for a departID; a later duplicate still gets a group but no
    // map entry.
    groups_.emplace(d->departID, g);
    for (auto it = d->children.rbegin(); it != d->children.rend(); ++it) pending.emplace_back(g, *it);
  }
}

bool TfamCompany::Shown(const TzpUser* user) const { return user->IsOnline() || showOffline_; }

// Every shown user except the logged-in one under its department; users of unknown departments
// are left out. The rows of an earlier fill go first, so a second fill lists nobody twice.
void TfamCompany::FillUsers() {
  // Rows are removed from the end, so each removal leaves the indexes of the remaining rows
  // unchanged.
  for (auto& [id, group] : groups_)
    while (group->GetItemCount() > 0) group->RemoveItem(group->GetItem(group->GetItemCount() - 1), false);
  const std::string me = ctx_.globals.GetUserID();
  // Read before the loop because Shown depends on showOffline_.
  showOffline_ = ctx_.models.departs.GetShowOffline();
  for (const TzpUser* user : ctx_.models.users.Users()) {
    if (user->userID == me || !Shown(user)) continue;
    auto it = groups_.find(user->departID);
    if (it == groups_.end()) continue;
    it->second->AddItem(MakeUserItem(user->userID, *user), false, false);
  }
}

void TfamCompany::RefreshUsers(bool resort) {
  if (groups_.empty()) {  // the groups, then the users, as RefreshDeparts fills them
    RefreshDeparts();
    return;
  }
  FillUsers();
  if (resort) {
    List()->ReSort(true);
  } else {
    List()->update();
  }
}

void TfamCompany::UpdateUser(TzpUser* user, int kind) {
  // Kind 2, or a user who is now offline while offline users are hidden, takes the row away. This
  // check comes before IsMe, so it applies to any user.
  if (kind == 2 || !Shown(user)) {
    List()->Delete(user->userID);
    return;
  }
  if (IsMe(user)) return;
  // An existing row is updated in place. Otherwise a newly shown user gets a row in its
  // department's group, added with true flags, unlike the bulk fills. A user of an unknown
  // department gets none.
  if (TzpHeadItem* item = List()->GetItem(user->userID)) {
    UpdateUserItem(item, *user);
    return;
  }
  auto it = groups_.find(user->departID);
  if (it != groups_.end()) it->second->AddItem(MakeUserItem(user->userID, *user), true, true);
}
