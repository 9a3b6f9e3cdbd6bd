/*
 * Edits a team's name and members on top of the shared member dialog. Rows added here carry the
 * "*" mark in the 添加 column. That mark alone decides which rows can be deleted, which rows Reset
 * drops and which rows Save turns into new team items. Rows loaded from an existing team are never
 * touched.
 */
#include "lists/TfrmTeamSetting.h"

#include <QTableWidget>

#include "foundation/ZpCommon.h"
#include "model/TzpTeam.h"
#include "model/TzpTeamMgr.h"

namespace {
// Must equal AddedMark, because CanDelete compares the 添加 cell with this constant.
const QString kAdded = QStringLiteral("*");
}

TfrmTeamSetting::TfrmTeamSetting(ZpListContext& ctx, const std::string& teamID, const std::string& name,
                                 const std::vector<std::string>& preset)
    : TfrmMemberSetting(ctx, QStringLiteral("讨论组设置"), QStringLiteral("讨论组名称:"),
                        {QStringLiteral("组成员ID"), QStringLiteral("用户ID"), QStringLiteral("添加"),
                         QStringLiteral("用户姓名"), QStringLiteral("所在部门"), QStringLiteral("登录名"),
                         QStringLiteral("签名"), QStringLiteral("SortIndex")},
                        {QStringLiteral("组成员ID"), QStringLiteral("用户ID"), QStringLiteral("SortIndex")}),
      teamID_(teamID) {
  setObjectName(QStringLiteral("frmTeamSetting"));
  // A known team ignores `name` and `preset` and lists its present members unmarked, so none of
  // them can be deleted.
  if (const TzpTeam* team = ctx.models.teams.FindTeam(teamID)) {
    SetName(team->teamName);
    for (const auto& item : team->items) AddUser(item->userID, QString(), item->itemID);
    return;
  }
  // The ID is fixed before any row is added, so TeamID already holds it if the dialog is
  // cancelled.
  if (teamID_.empty()) teamID_ = NewGuidText();
  SetName(name);
  // Nobody of a team that does not exist yet is a member already: every preset user is new.
  for (const std::string& userID : preset) AddUser(userID, kAdded, std::string());
}

std::string TfrmTeamSetting::Execute(ZpListContext& ctx, const std::string& teamID, const std::string& name,
                                     const std::vector<std::string>& preset) {
  TfrmTeamSetting dialog(ctx, teamID, name, preset);
  return dialog.exec() == QDialog::Accepted ? dialog.TeamID() : std::string();
}

bool TfrmTeamSetting::CanDelete(int row) const { return Cell(row, QStringLiteral("添加")) == kAdded; }

void TfrmTeamSetting::Reset() {
  // Walks backwards so that removing a row does not shift the rows still to be visited.
  for (int r = RowCount() - 1; r >= 0; --r)
    if (CanDelete(r)) RemoveRow(r);
}

bool TfrmTeamSetting::Save() {
  TzpTeamItemVector added;
  for (int r = 0; r < RowCount(); ++r) {
    // Only marked rows go into `added`; present members are not part of it.
    if (!CanDelete(r)) continue;
    auto item = std::make_unique<TzpTeamItem>();
    item->itemID = NewGuidText();
    item->teamID = teamID_;
    item->userID = Cell(r, QStringLiteral("用户ID")).toStdString();
    // An empty or non-numeric SortIndex cell becomes 0 through toInt.
    item->sortIndex = Cell(r, QStringLiteral("SortIndex")).toInt();
    added.push_back(std::move(item));
  }
  // Refused (nothing sent) when an ID could not be made.
  if (ctx_.models.teams.SaveTeam(teamID_, Name().toStdString(), std::move(added))) return true;
  ShowError(QStringLiteral("无法生成讨论组标识，讨论组没有保存。"));
  return false;
}
