#pragma once
// The four list tabs of the main window: "常用联系人" (in front at start), "组织机构", "讨论组",
// "最近联系人", each over its frame. UI thread.
#include <QWidget>

#include "lists/ZpListContext.h"

class QStackedWidget;
class TzpTabCtrl;
class TfamCompany;
class TfamContact;
class TfamLast;
class TfamListBase;
class TfamTeam;

class TfamMain : public QWidget {
  Q_OBJECT

 public:
  enum Tab { kContacts = 0, kCompany = 1, kTeams = 2, kLast = 3 };

  TfamMain(ZpListContext& ctx, QWidget* parent);

  // Subscribes the four frames to the model managers.
  void Subscribe();
  // The logged-in user's stored list settings.
  void LoadSettings();

  TzpTabCtrl* Tabs() const { return tabs_; }
  TfamContact* Contacts() const { return famContact_; }
  TfamCompany* Company() const { return famCompany_; }
  TfamTeam* Teams() const { return famTeam_; }
  TfamLast* Last() const { return famLast_; }
  TfamListBase* Frame(Tab tab) const;

 private:
  TzpTabCtrl* tabs_;
  QStackedWidget* pages_;
  TfamContact* famContact_;
  TfamCompany* famCompany_;
  TfamTeam* famTeam_;
  TfamLast* famLast_;
};
