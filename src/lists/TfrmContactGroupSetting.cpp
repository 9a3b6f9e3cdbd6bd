/*
 * Configures the shared member dialog for contact groups. The grid has seven columns, three of
 * them hidden, so member ID, user ID and order travel with each row. An existing group is copied
 * into initial_ and shown through Reset. Otherwise a new group gets a GUID when no ID was given,
 * plus the preset users. Save reads every row back into contact records and passes them to the
 * contact manager in one call; Execute runs the dialog modally.
 */
#include "lists/TfrmContactGroupSetting.h"

#include "foundation/ZpCommon.h"
#include "model/TzpContactGroup.h"
#include "model/TzpContactMgr.h"

TfrmContactGroupSetting::TfrmContactGroupSetting(ZpListContext& ctx, const std::string& groupID,
                                                 const std::string& name,
                                                 const std::vector<std::string>& preset)
    : TfrmMemberSetting(ctx, QStringLiteral("联系人分组设置"), QStringLiteral("分组名称:"),
                        {QStringLiteral("组成员ID"), QStringLiteral("用户ID"), QStringLiteral("用户姓名"),
                         QStringLiteral("所在部门"), QStringLiteral("登录名"), QStringLiteral("签名"),
                         QStringLiteral("SortIndex")},
                        {QStringLiteral("组成员ID"), QStringLiteral("用户ID"), QStringLiteral("SortIndex")}),
      groupID_(groupID) {
  setObjectName(QStringLiteral("frmContactGroupSetting"));
  // A found group ignores `name` and `preset`.
  if (const TzpContactGroup* group = ctx.models.contacts.FindGroup(groupID)) {
    SetName(group->groupName);
    // Member IDs are kept so that a save reuses them instead of creating new ones.
    for (const auto& m : group->members) initial_.push_back({m->memberID, m->userID});
    Reset();
    return;
  }
  // A non-empty but unknown ID is kept as given.
  if (groupID_.empty()) groupID_ = NewGuidText();
  SetName(name);
  // Preset users get an empty mark and fresh member IDs; AddUser skips unknown and duplicate
  // users.
  for (const std::string& userID : preset) AddUser(userID, QString(), NewMemberID());
}

bool TfrmContactGroupSetting::Execute(ZpListContext& ctx, const std::string& groupID, const std::string& name,
                                      const std::vector<std::string>& preset) {
  TfrmContactGroupSetting dialog(ctx, groupID, name, preset);
  return dialog.exec() == QDialog::Accepted;
}

std::string TfrmContactGroupSetting::NewMemberID() { return NewGuidText(); }

void TfrmContactGroupSetting::Reset() {
  // Rows are removed from the bottom up, so the remaining indices stay valid.
  for (int r = RowCount() - 1; r >= 0; --r) RemoveRow(r);
  // Rebuilt rows take their sort index from their position, so the first row gets "1".
  for (const Initial& m : initial_) AddUser(m.userID, QString(), m.memberID);
}

bool TfrmContactGroupSetting::Save() {
  TzpContactInfoVector members;
  for (int r = 0; r < RowCount(); ++r) {
    auto m = std::make_unique<TzpContactInfo>();
    m->memberID = Cell(r, QStringLiteral("组成员ID")).toStdString();
    m->groupID = groupID_;
    m->userID = Cell(r, QStringLiteral("用户ID")).toStdString();
    // An empty or non-numeric cell converts to 0.
    m->sortIndex = Cell(r, QStringLiteral("SortIndex")).toInt();
    members.push_back(std::move(m));
  }
  // Refused (nothing sent) when an ID could not be made.
  if (ctx_.models.contacts.SaveGroup(groupID_, Name().toStdString(), std::move(members))) return true;
  // Save returns false here, so the OK handler does not accept and the dialog stays open.
  ShowError(QStringLiteral("无法生成分组标识，联系人分组没有保存。"));
  return false;
}
