#pragma once
// "讨论组": the teams of the logged-in user in one group; an empty-state panel when there is none.
// UI thread.
#include "lists/TfamListBase.h"

class TfamTeam : public TfamListBase {
  Q_OBJECT

 public:
  static constexpr char kGroupID[] = "Default";

  TfamTeam(ZpListContext& ctx, QWidget* parent);

  void RefreshTeams() override;

 private:
  void BuildMenus();
  TzpHeadGroup* group_;
};
