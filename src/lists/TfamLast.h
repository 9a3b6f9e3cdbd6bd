#pragma once
// "最近联系人": the newest recent contacts, up to the stored maximum, in date-time order;
// offline users are always shown (grey). UI thread.
#include "lists/TfamListBase.h"

class TfamLast : public TfamListBase {
  Q_OBJECT

 public:
  static constexpr char kGroupID[] = "Hide";

  TfamLast(ZpListContext& ctx, QWidget* parent);

  void RefreshUsers(bool resort) override;
  void UpdateUser(TzpUser* user, int kind) override;
  void RefreshLastContacts() override { RefreshUsers(true); }

 private:
  void BuildMenus();
  TzpHeadGroup* group_;
};
