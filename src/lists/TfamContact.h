#pragma once
// "常用联系人": the logged-in user's contact groups with their members (rows keyed by member ID);
// an empty-state panel when there is no group. UI thread.
#include "lists/TfamListBase.h"

class TfamContact : public TfamListBase {
  Q_OBJECT

 public:
  TfamContact(ZpListContext& ctx, QWidget* parent);

  void RefreshContactGroups() override;
  void RefreshUsers(bool resort) override;
  void UpdateUser(TzpUser* user, int kind) override;

  // The user of the selected row, or empty.
  std::string SelectedUserID() const;

 private:
  void FillMembers();
  void BuildMenus();
  void NewTeamFromGroup(const ZpListContext::IdAction& then);

  // The option as the last fill read it; a change of it refills.
  bool showOffline_ = true;
};
