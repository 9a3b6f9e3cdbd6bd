#pragma once
// "联系人分组设置": a contact group's name and members; "确定" replaces the group with the grid.
// UI thread.
#include "lists/TfrmMemberSetting.h"

class TfrmContactGroupSetting : public TfrmMemberSetting {
  Q_OBJECT

 public:
  // A known group fills the dialog with its members (also the list "重置" returns to). Any other ID,
  // or an empty one (which becomes a new UUID), is a new group named `name` with the users of
  // `preset`.
  TfrmContactGroupSetting(ZpListContext& ctx, const std::string& groupID,
                          const std::string& name = std::string(),
                          const std::vector<std::string>& preset = {});

  // Runs the dialog modally; true after "确定".
  static bool Execute(ZpListContext& ctx, const std::string& groupID, const std::string& name = std::string(),
                      const std::vector<std::string>& preset = {});

  const std::string& GroupID() const { return groupID_; }

 protected:
  bool CanDelete(int) const override { return true; }
  void Reset() override;
  bool Save() override;
  std::string NewMemberID() override;

 private:
  struct Initial {
    std::string memberID;
    std::string userID;
  };
  std::string groupID_;
  std::vector<Initial> initial_;
};
