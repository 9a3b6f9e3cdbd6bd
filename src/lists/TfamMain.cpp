/*
 * Builds the main window's tab strip and a QStackedWidget of the four list frames. Both are filled
 * in Tab enum order, so a tab's index is its page index, and currentChanged drives
 * setCurrentIndex. Frame maps a Tab to its frame. Subscribe and LoadSettings pass the same call to
 * each of the four frames in turn.
 */
#include "lists/TfamMain.h"

#include <QStackedWidget>
#include <QVBoxLayout>

#include "ZpControls/TzpTabCtrl.h"
#include "lists/TfamCompany.h"
#include "lists/TfamContact.h"
#include "lists/TfamLast.h"
#include "lists/TfamTeam.h"

TfamMain::TfamMain(ZpListContext& ctx, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("famMain"));
  tabs_ = new TzpTabCtrl(this);
  tabs_->setObjectName(QStringLiteral("tcMain"));
  tabs_->setAccessibleName(QStringLiteral("联系人列表"));
  pages_ = new QStackedWidget(this);
  famContact_ = new TfamContact(ctx, pages_);
  // Picker mode is off here; the member dialog builds its own company frame with it on.
  famCompany_ = new TfamCompany(ctx, /*picker*/ false, pages_);
  famTeam_ = new TfamTeam(ctx, pages_);
  famLast_ = new TfamLast(ctx, pages_);
  // The array order must match the Tab values, because tabs and pages are appended in this order.
  const struct {
    const char* caption;
    const char* icon;
    QWidget* frame;
  } tabs[] = {{"常用联系人", "IMMAIN.ICON.CONTACTS", famContact_},
              {"组织机构", "IMMAIN.ICON.COMPANY", famCompany_},
              {"讨论组", "IMMAIN.ICON.GROUP", famTeam_},
              {"最近联系人", "IMMAIN.ICON.LAST", famLast_}};
  for (const auto& t : tabs) {
    // Four tabs share the narrow window: each shows its icon; its caption is the tool tip and
    // the name a screen reader reads.
    const QString caption = QString::fromUtf8(t.caption);
    const int index = tabs_->AddTab(caption, QString::fromLatin1(t.icon));
    tabs_->setTabText(index, QString());
    tabs_->setTabToolTip(index, caption);
    tabs_->setAccessibleTabName(index, caption);
    pages_->addWidget(t.frame);
  }
  tabs_->setUsesScrollButtons(false);
  // Expanding tabs share the strip's width instead of keeping their natural size.
  tabs_->setExpanding(true);
  tabs_->setIconSize(QSize(20, 20));
  connect(tabs_, &QTabBar::currentChanged, pages_, &QStackedWidget::setCurrentIndex);
  // Both are set directly, because currentChanged fires only when the index actually changes.
  tabs_->SetTabIndex(kContacts);
  pages_->setCurrentIndex(kContacts);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(tabs_);
  layout->addWidget(pages_, 1);
}

TfamListBase* TfamMain::Frame(Tab tab) const {
  switch (tab) {
    case kContacts:
      return famContact_;
    case kCompany:
      return famCompany_;
    case kTeams:
      return famTeam_;
    case kLast:
      return famLast_;
  }
  // This is reached only for a value outside the enum; the callers in this file pass only the four
  // values.
  return nullptr;
}

void TfamMain::Subscribe() {
  for (Tab t : {kContacts, kCompany, kTeams, kLast}) Frame(t)->Subscribe();
}

void TfamMain::LoadSettings() {
  for (Tab t : {kContacts, kCompany, kTeams, kLast}) Frame(t)->LoadSettings();
}
