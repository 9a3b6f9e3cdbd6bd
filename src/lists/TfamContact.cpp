/*
 * Shows the contacts model's groups as list groups, each with rows for its members. Rows are keyed
 * by member ID, not user ID, so one user in two groups has two rows. RefreshContactGroups rebuilds
 * the groups, then FillMembers fills them. RefreshUsers only refills the groups already listed,
 * and UpdateUser changes each membership row of one user. Menu entries that need a user map the
 * selected row back through SelectedUserID, and an empty-state panel stands in while there is no
 * group.
 */
#include "lists/TfamContact.h"

#include "ZpControls/TzpStdControls.h"
#include "lists/TfrmContactGroupSetting.h"
#include "lists/TfrmTeamSetting.h"
#include "model/TzpContactMgr.h"
#include "model/TzpUserMgr.h"
#include "ports/TzpGlobalVars.h"
#include "storage/TzpClientParams.h"

namespace {
// Caption for a group with an empty name, also used as the name of a team made from such a group.
const char kDefaultGroupName[] = "联系人分组";
}

TfamContact::TfamContact(ZpListContext& ctx, QWidget* parent)
    : TfamListBase(ctx, /*users*/ true, /*departs*/ false, /*contacts*/ true, /*teams*/ false, parent) {
  setObjectName(QStringLiteral("famContact"));
  List()->setObjectName(QStringLiteral("lstContact"));
  List()->setAccessibleName(QStringLiteral("常用联系人"));
  List()->SetShowGroup(true);
  List()->SetSortType(stNone);
  SetSortParam(&zpParam::kContactSortType);
  // The panel's action opens the group dialog with an empty group ID, as the "添加分组" entry does.
  SetEmptyPanel(QStringLiteral("适合我的常用联系人"),
                [this] { TfrmContactGroupSetting::Execute(ctx_, std::string()); });
  // The clicked item is ignored. The chat opens for SelectedUserID, and nothing happens when that
  // is empty.
  List()->OnItemDblClick = [this](TzpHeadItem*) {
    const std::string user = SelectedUserID();
    if (ctx_.openUserChat && !user.empty()) ctx_.openUserChat(user);
  };
  BuildMenus();
  // The panel is shown at start because the list has no group until RefreshContactGroups runs.
  ShowEmptyPanel(true);
}

std::string TfamContact::SelectedUserID() const {
  // Row IDs are member IDs. FindMember turns one into its userID, and an ID the model does not
  // know gives an empty string.
  const TzpContactInfo* m = ctx_.models.contacts.FindMember(List()->GetSelectedID());
  return m ? m->userID : std::string();
}

void TfamContact::BuildMenus() {
  auto user = [this] { return SelectedUserID(); };
  auto group = [this] { return List()->GetSelectedGroupID(); };
  TzpPopupMenu* muContact = NewMenu("muContact");
  AddIdAction(muContact, QStringLiteral("发送即时消息(&M)"), ctx_.openUserChat, user);
  AddIdAction(muContact, QStringLiteral("发送文件(&F)"), ctx_.sendFileToUser, user);
  // Opens the setting of the selected row's group; nothing happens without a group ID.
  AddAction(muContact, QStringLiteral("添加联系人(&A)"), [this, group] {
    const std::string id = group();
    if (!id.empty()) TfrmContactGroupSetting::Execute(ctx_, id);
  });
  // Removes by member ID, so only this one membership goes, not the user's rows in other groups.
  AddAction(muContact, QStringLiteral("删除联系人(&D)"),
            [this] { ctx_.models.contacts.RemoveMember(List()->GetSelectedID()); });
  AddRemindAction(muContact, user);
  AddIdAction(muContact, QStringLiteral("查看消息记录(&L)"), ctx_.showUserHistory, user);
  AddUserInfoAction(muContact, user);
  List()->SetItemMenu(muContact);

  TzpPopupMenu* muGroup = NewMenu("muGroup");
  AddAction(
      muGroup, QStringLiteral("发送即时消息(&M)"), [this] { NewTeamFromGroup(ctx_.openTeamChat); },
      bool(ctx_.openTeamChat));
  AddAction(
      muGroup, QStringLiteral("发送文件(&F)"), [this] { NewTeamFromGroup(ctx_.sendFileToTeam); },
      bool(ctx_.sendFileToTeam));
  AddAction(muGroup, QStringLiteral("设置该分组(&E)"), [this, group] {
    const std::string id = group();
    if (!id.empty()) TfrmContactGroupSetting::Execute(ctx_, id);
  });
  AddAction(muGroup, QStringLiteral("删除该分组(&D)"),
            [this, group] { ctx_.models.contacts.DeleteGroup(group()); });
  List()->SetGroupMenu(muGroup);

  TzpPopupMenu* muNoSelected = NewMenu("muNoSelected");
  AddAction(muNoSelected, QStringLiteral("添加分组(&A)"),
            [this] { TfrmContactGroupSetting::Execute(ctx_, std::string()); });
  muNoSelected->addSeparator();
  AddShowOfflineActions(
      muNoSelected, [this] { return ctx_.models.contacts.GetShowOffline(); },
      [this](bool show) { ctx_.models.contacts.SetShowOffline(show); });
  muNoSelected->addSeparator();
  AddSortActions(muNoSelected, QStringLiteral("按序号排序(&I)"), stIndex, QStringLiteral("按名称排序(&C)"),
                 stCaption);
  List()->SetNoneSelectedMenu(muNoSelected);
}

// The team dialog gets the group's member userIDs in group order and the default name when the
// group's name is empty. `then` runs only for a non-empty returned team ID.
void TfamContact::NewTeamFromGroup(const ZpListContext::IdAction& then) {
  const TzpContactGroup* group = ctx_.models.contacts.FindGroup(List()->GetSelectedGroupID());
  if (!group) return;
  std::vector<std::string> users;
  for (const auto& m : group->members) users.push_back(m->userID);
  const std::string name = group->groupName.empty() ? std::string(kDefaultGroupName) : group->groupName;
  const std::string teamID = TfrmTeamSetting::Execute(ctx_, std::string(), name, users);
  if (!teamID.empty() && then) then(teamID);
}

void TfamContact::RefreshContactGroups() {
  List()->Clear(false);
  TzpContactGroupList groups;
  ctx_.models.contacts.GetGroups(groups);
  // Each group's sortIndex is passed on; the groups are added unsorted and ordered by the single
  // ReSort after FillMembers.
  for (const TzpContactGroup* g : groups)
    List()->Add(std::make_unique<TzpHeadGroup>(
                    g->groupID, g->groupName.empty() ? kDefaultGroupName : g->groupName, g->sortIndex),
                false, false);
  FillMembers();
  List()->ReSort(true);
  // The panel is shown exactly when the model has no group.
  ShowEmptyPanel(groups.empty());
}

// Each group's rows again: its members whose user is known and shown, the logged-in user aside.
void TfamContact::FillMembers() {
  showOffline_ = ctx_.models.contacts.GetShowOffline();
  const std::string me = ctx_.globals.GetUserID();
  for (int i = 0; i < List()->GetGroupCount(); ++i) {
    TzpHeadGroup* g = List()->GetGroupByIndex(i);
    // A group is cleared before the model lookup, so a group the model no longer has ends up
    // empty.
    g->Clear();
    const TzpContactGroup* group = ctx_.models.contacts.FindGroup(g->ID());
    if (!group) continue;
    for (const auto& m : group->members) {
      const TzpUser* user = ctx_.models.users.FindUser(m->userID);
      // Skips members whose user is unknown, the logged-in user, and offline users while offline
      // users are hidden.
      if (!user || user->userID == me || !(showOffline_ || user->IsOnline())) continue;
      g->AddItem(MakeUserItem(m->memberID, *user), false, false);
    }
  }
}

void TfamContact::RefreshUsers(bool resort) {
  if (List()->GetGroupCount() == 0) {
    // Nothing to fill; the groups come with RefreshContactGroups.
    ShowEmptyPanel(true);
    return;
  }
  FillMembers();
  if (resort) {
    List()->ReSort(true);
  } else {
    List()->update();
  }
}

void TfamContact::UpdateUser(TzpUser* user, int kind) {
  TzpContactInfoList memberships;
  ctx_.models.contacts.GetMembersByUser(memberships, user->userID);
  // Uses showOffline_ as the last fill read it, not the model's current value.
  const bool remove = kind == 2 || !(user->IsOnline() || showOffline_);
  // A removal still applies to the logged-in user; only adding and updating skip it.
  if (!remove && IsMe(user)) return;
  for (const TzpContactInfo* m : memberships) {
    if (remove) {
      List()->Delete(m->memberID);
    } else if (TzpHeadItem* item = List()->GetItem(m->memberID)) {
      UpdateUserItem(item, *user);
    } else if (TzpHeadGroup* g = List()->GetGroup(m->groupID)) {
      g->AddItem(MakeUserItem(m->memberID, *user), true, true);
    }
  }
}
