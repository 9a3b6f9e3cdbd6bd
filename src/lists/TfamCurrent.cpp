/*
 * Keeps the open conversations as items of the single group current_ in lstCurrent, each marked
 * kUser or kTeam, and the selected team's members in a second list below it. Conversations are
 * added through AddUserChat and AddTeamChat. A click or SelectItem reaches Selected, which clears
 * the new-message mark, puts in the item menu for the item's kind, refills the member list and
 * reports OnSelected. Each refresh or update of users or teams also ends in FillMembers, which
 * follows SelectedTeamID. The two item menus are kept as fields because the item menu changes with
 * every selection.
 */
#include "lists/TfamCurrent.h"

#include <QVBoxLayout>

#include "ZpControls/TzpStdControls.h"
#include "lists/TfrmTeamSetting.h"
#include "model/TzpTeam.h"
#include "model/TzpTeamMgr.h"
#include "model/TzpUserMgr.h"
#include "ports/TzpGlobalVars.h"

namespace {
// Caption for a team with an empty name, used both when it is added and on refresh.
const char kDefaultTeamName[] = "普通讨论组";
}

TfamCurrent::TfamCurrent(ZpListContext& ctx, QWidget* parent)
    : TfamListBase(ctx, /*users*/ true, /*departs*/ false, /*contacts*/ false, /*teams*/ true, parent) {
  setObjectName(QStringLiteral("famCurrent"));
  List()->setObjectName(QStringLiteral("lstCurrent"));
  List()->setAccessibleName(QStringLiteral("当前联系人"));
  List()->SetShowGroup(true);
  List()->SetSortType(stCaption);
  // Every conversation goes into this one group, kept so items can be added to it directly.
  current_ = List()->Add(std::make_unique<TzpHeadGroup>(kGroupID, "当前联系人组"), false, false);
  lstTeamMember_ = new TzpHeadList(this);
  lstTeamMember_->setObjectName(QStringLiteral("lstTeamMember"));
  lstTeamMember_->setAccessibleName(QStringLiteral("当前组成员"));
  lstTeamMember_->SetSortType(stCaption);
  members_ = lstTeamMember_->Add(std::make_unique<TzpHeadGroup>(kMemberGroupID, "当前组成员"), false, false);
  lstTeamMember_->hide();
  // The base's layout must be a QVBoxLayout for this cast. The member list then sits under
  // lstCurrent.
  static_cast<QVBoxLayout*>(layout())->addWidget(lstTeamMember_);
  // Both a click and SelectItem end in Selected.
  List()->OnItemSelected = [this](TzpHeadItem* item) { Selected(item); };
  BuildMenus();
}

void TfamCurrent::BuildMenus() {
  auto selected = [this] { return List()->GetSelectedID(); };
  auto user = [this] { return SelectedUserID(); };
  auto team = [this] { return SelectedTeamID(); };
  muUser_ = NewMenu("muUser");
  // Both item menus end the selected conversation by its ID, whatever its kind.
  AddAction(muUser_, QStringLiteral("退出本次会话(&E)"), [this, selected] { CloseConversation(selected()); });
  AddToGroupSubmenu(muUser_, user);
  AddRemindAction(muUser_, user);
  AddIdAction(muUser_, QStringLiteral("查看消息记录(&L)"), ctx_.showUserHistory, user);
  AddUserInfoAction(muUser_, user);

  muTeam_ = NewMenu("muTeam");
  AddAction(muTeam_, QStringLiteral("退出本次会话(&E)"), [this, selected] { CloseConversation(selected()); });
  AddAction(muTeam_, QStringLiteral("设置讨论组(&E)"), [this, team] {
    const std::string id = team();
    if (!id.empty()) TfrmTeamSetting::Execute(ctx_, id);
  });
  AddAction(muTeam_, QStringLiteral("退出本讨论组(&Q)"), [this, team] {
    // The conversation ends only when the user did leave the team.
    const std::string id = team();
    if (ctx_.models.teams.QuitTeam(id)) CloseConversation(id);
  });
  AddIdAction(muTeam_, QStringLiteral("查看消息记录(&L)"), ctx_.showTeamHistory, team);

  // This menu reads the member list's own selection, not lstCurrent's.
  auto member = [this] { return lstTeamMember_->GetSelectedID(); };
  TzpPopupMenu* muMember = NewMenu("muMember");
  AddPersonEntries(muMember, member);
  lstTeamMember_->SetItemMenu(muMember);
}

bool TfamCurrent::AddUserChat(const std::string& userID, bool select) {
  // A listed ID is only selected. An unlisted user the model does not know gives false, and
  // nothing is added.
  if (!List()->GetItem(userID)) {
    const TzpUser* user = ctx_.models.users.FindUser(userID);
    if (!user) return false;
    std::unique_ptr<TzpHeadItem> item = MakeUserItem(userID, *user);
    item->SetKind(kUser);
    current_->AddItem(std::move(item), true, true);
  }
  if (select) SelectItem(userID);
  return true;
}

bool TfamCurrent::AddTeamChat(const std::string& teamID, bool select) {
  if (!List()->GetItem(teamID)) {
    const TzpTeam* team = ctx_.models.teams.FindTeam(teamID);
    if (!team) return false;
    auto item =
        std::make_unique<TzpHeadItem>(teamID, team->teamName.empty() ? kDefaultTeamName : team->teamName, 0);
    // The team's picture comes from GetHeadName, and kTeam marks the item so the team menu and
    // SelectedTeamID apply to it.
    item->SetPictureName(team->GetHeadName());
    item->SetKind(kTeam);
    current_->AddItem(std::move(item), true, true);
  }
  if (select) SelectItem(teamID);
  return true;
}

bool TfamCurrent::SelectItem(const std::string& id) {
  TzpHeadItem* item = List()->GetItem(id);
  if (!item) return false;
  List()->SetSelected(item);
  // Calls Selected itself so that the same steps run as on a click.
  Selected(item);
  return true;
}

void TfamCurrent::SetNewMsg(const std::string& id, bool mark) {
  if (TzpHeadItem* item = List()->GetItem(id)) item->SetNewMsg(mark);
}

std::string TfamCurrent::SelectedUserID() const {
  const TzpHeadItem* item = List()->GetSelected();
  // The kind decides the result: with a team selected this returns an empty string.
  return item && item->Kind() == kUser ? item->ID() : std::string();
}

std::string TfamCurrent::SelectedTeamID() const {
  const TzpHeadItem* item = List()->GetSelected();
  return item && item->Kind() == kTeam ? item->ID() : std::string();
}

void TfamCurrent::ShowMemberList(bool show) { lstTeamMember_->setVisible(show); }

void TfamCurrent::Selected(TzpHeadItem* item) {
  if (!item) return;
  // Selecting a conversation clears its new-message mark.
  item->SetNewMsg(false);
  List()->SetItemMenu(item->Kind() == kTeam ? muTeam_ : muUser_);
  FillMembers();
  if (OnSelected) OnSelected(item->ID(), item->Kind());
}

// The selected team's members, the logged-in user aside; empty when no team is selected.
void TfamCurrent::FillMembers() {
  // Cleared first, so with no team selected the member list stays empty.
  members_->Clear();
  const TzpTeam* team = ctx_.models.teams.FindTeam(SelectedTeamID());
  if (!team) return;
  const std::string me = ctx_.globals.GetUserID();
  for (const auto& m : team->items) {
    const TzpUser* user = ctx_.models.users.FindUser(m->userID);
    // The FindItem check skips a user who appears twice in team->items.
    if (!user || user->userID == me || members_->FindItem(user->userID)) continue;
    members_->AddItem(MakeUserItem(user->userID, *user), false, false);
  }
  lstTeamMember_->ReSort(true);
}

void TfamCurrent::CloseConversation(const std::string& id) {
  if (id.empty()) return;
  if (ctx_.closeChat) ctx_.closeChat(id);
  // FillMembers afterwards rebuilds the member list from whatever selection remains.
  List()->Delete(id);
  FillMembers();
}

namespace {
// The group's items of one kind; taken first, as a changed grey flag reorders the group.
std::vector<TzpHeadItem*> ItemsOfKind(const TzpHeadGroup* group, int kind) {
  std::vector<TzpHeadItem*> items;
  for (int i = 0; i < group->GetItemCount(); ++i)
    if (group->GetItem(i)->Kind() == kind) items.push_back(group->GetItem(i));
  return items;
}
}  // namespace

// Only user items change: caption, signature and grey flag come from the model. Users the model no
// longer knows keep their row as it is. The resort flag is not used.
void TfamCurrent::RefreshUsers(bool) {
  for (TzpHeadItem* item : ItemsOfKind(current_, kUser)) {
    if (const TzpUser* user = ctx_.models.users.FindUser(item->ID())) {
      item->SetCaption(user->userName);
      item->SetSignature(user->sign);
      item->SetGrey(!user->IsOnline());
    }
  }
  FillMembers();
}

void TfamCurrent::UpdateUser(TzpUser* user, int kind) {
  // Only a row of the user kind is touched. Kind 2 deletes it and any other kind updates it. The
  // member list is refilled in every case.
  TzpHeadItem* item = List()->GetItem(user->userID);
  if (item && item->Kind() == kUser) {
    if (kind == 2) {
      List()->Delete(user->userID);
    } else {
      UpdateUserItem(item, *user);
    }
  }
  FillMembers();
}

void TfamCurrent::RefreshTeams() {
  // Team items are recaptioned from the model; a team the model no longer knows keeps its row as
  // it is.
  for (TzpHeadItem* item : ItemsOfKind(current_, kTeam)) {
    if (const TzpTeam* team = ctx_.models.teams.FindTeam(item->ID()))
      item->SetCaption(team->teamName.empty() ? kDefaultTeamName : team->teamName);
  }
  FillMembers();
}
