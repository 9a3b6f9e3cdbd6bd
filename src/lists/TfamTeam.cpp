/*
 * Shows the user's teams in one group, with an empty-state panel in its place when there are none.
 * RefreshTeams rebuilds the group from the team manager and picks list or panel. The sort type is
 * stored under kTeamSortType; stNone holds until LoadSettings applies the stored value. The "add"
 * entries open TfrmTeamSetting with an empty ID, and the other settings entries pass the selected
 * team's ID.
 */
#include "lists/TfamTeam.h"

#include "ZpControls/TzpStdControls.h"
#include "lists/TfrmTeamSetting.h"
#include "model/TzpTeam.h"
#include "model/TzpTeamMgr.h"
#include "storage/TzpClientParams.h"

namespace {
// This caption is used for a team whose name is empty.
const char kDefaultTeamName[] = "普通讨论组";
}

TfamTeam::TfamTeam(ZpListContext& ctx, QWidget* parent)
    : TfamListBase(ctx, /*users*/ true, /*departs*/ false, /*contacts*/ false, /*teams*/ true, parent) {
  setObjectName(QStringLiteral("famTeam"));
  List()->setObjectName(QStringLiteral("lstTeam"));
  List()->setAccessibleName(QStringLiteral("讨论组"));
  List()->SetShowGroup(true);
  // stNone holds until LoadSettings applies the stored kTeamSortType.
  List()->SetSortType(stNone);
  SetSortParam(&zpParam::kTeamSortType);
  group_ = List()->Add(std::make_unique<TzpHeadGroup>(kGroupID, "讨论组"), false, false);
  SetEmptyPanel(QStringLiteral("适合多人交流的讨论组"),
                [this] { TfrmTeamSetting::Execute(ctx_, std::string()); });
  List()->OnItemDblClick = [this](TzpHeadItem* item) {
    if (ctx_.openTeamChat) ctx_.openTeamChat(item->ID());
  };
  BuildMenus();
  // The frame starts on the empty panel until a RefreshTeams finds teams.
  ShowEmptyPanel(true);
}

void TfamTeam::BuildMenus() {
  auto selected = [this] { return List()->GetSelectedID(); };
  TzpPopupMenu* muTeam = NewMenu("muTeam");
  AddIdAction(muTeam, QStringLiteral("发送即时消息(&M)"), ctx_.openTeamChat, selected);
  AddIdAction(muTeam, QStringLiteral("发送文件(&F)"), ctx_.sendFileToTeam, selected);
  auto settings = [this, selected] {
    const std::string id = selected();
    if (!id.empty()) TfrmTeamSetting::Execute(ctx_, id);
  };
  // Both this entry and the next open the same settings dialog for the selected team.
  AddAction(muTeam, QStringLiteral("邀请他人加入(&A)"), settings);
  AddAction(muTeam, QStringLiteral("设置讨论组(&E)"), settings);
  AddAction(muTeam, QStringLiteral("退出本讨论组(&Q)"),
            [this, selected] { ctx_.models.teams.QuitTeam(selected()); });
  AddIdAction(muTeam, QStringLiteral("查看消息记录(&L)"), ctx_.showTeamHistory, selected);
  List()->SetItemMenu(muTeam);

  TzpPopupMenu* muNoSelected = NewMenu("muNoSelected");
  AddAction(muNoSelected, QStringLiteral("添加讨论组(&A)"),
            [this] { TfrmTeamSetting::Execute(ctx_, std::string()); });
  muNoSelected->addSeparator();
  AddSortActions(muNoSelected, QStringLiteral("按消息时间排序(&T)"), stDateTime,
                 QStringLiteral("按名称排序(&C)"), stCaption);
  List()->SetNoneSelectedMenu(muNoSelected);
}

void TfamTeam::RefreshTeams() {
  group_->Clear();
  TzpTeamList teams;
  ctx_.models.teams.GetTeams(teams);
  for (const TzpTeam* team : teams) {
    auto item = std::make_unique<TzpHeadItem>(team->teamID,
                                              team->teamName.empty() ? kDefaultTeamName : team->teamName, 0);
    // This time is what the "按消息时间排序" order (stDateTime) compares.
    item->SetDateTime(team->lastTime);
    item->SetPictureName(team->GetHeadName());
    group_->AddItem(std::move(item), false, false);
  }
  // The whole list is re-sorted once, after all rows are in.
  List()->ReSort(true);
  // An empty team list shows the panel; any team brings the list back.
  ShowEmptyPanel(teams.empty());
}
