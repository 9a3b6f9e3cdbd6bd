#pragma once
// "组织机构": the company's departments as a tree of groups, depth first, with the other users
// under their departments (the logged-in user never). Also embedded, with small pictures and no
// menus, as the user picker of the team and contact-group dialogs. UI thread.
#include <unordered_map>

#include "lists/TfamListBase.h"

class TzpDepart;

class TfamCompany : public TfamListBase {
  Q_OBJECT

 public:
  // A picker has small pictures and no menus; double-clicks go to the On... hooks only.
  TfamCompany(ZpListContext& ctx, bool picker, QWidget* parent);

  void RefreshDeparts() override;
  void RefreshUsers(bool resort) override;
  void UpdateUser(TzpUser* user, int kind) override;

  // The picker's double-clicks (a user; a department with its ID).
  std::function<void(const std::string& userID)> OnUserActivated;
  std::function<void(const std::string& departID)> OnDepartActivated;

  // Every user of the department and its descendants, depth first.
  std::vector<std::string> DepartUsers(const std::string& departID) const;

 private:
  void AddDepartGroups(TzpHeadGroup* parent, const TzpDepart* depart);
  void FillUsers();
  bool Shown(const TzpUser* user) const;
  void BuildMenus();
  // Department menu: a new team of the department's users, then its chat or a file to it.
  void NewTeamFromDepart(const ZpListContext::IdAction& then);

  // The option as the last fill read it; a change of it refills.
  bool showOffline_ = true;
  // Groups by departID, as filled by RefreshDeparts.
  std::unordered_map<std::string, TzpHeadGroup*> groups_;
};
