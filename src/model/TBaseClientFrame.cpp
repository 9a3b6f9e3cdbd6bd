#include "model/TBaseClientFrame.h"

#include "model/TzpContactMgr.h"
#include "model/TzpDepartMgr.h"
#include "model/TzpTeamMgr.h"
#include "model/TzpUserMgr.h"
#include "session/ZpClientGlobals.h"

TBaseClientFrame::~TBaseClientFrame() { Unsubscribe(); }

void TBaseClientFrame::Subscribe() {
  if (subscribed_) return;
  subscribed_ = true;
  if (watchUsers_ && gUserMgr) gUserMgr->AddFrame(this);
  if (watchDeparts_ && gDepartMgr) gDepartMgr->AddFrame(this);
  if (watchContacts_ && gContactMgr) gContactMgr->AddFrame(this);
  if (watchTeams_ && gTeamMgr) gTeamMgr->AddFrame(this);
}

void TBaseClientFrame::Unsubscribe() {
  if (!subscribed_) return;
  subscribed_ = false;
  if (watchUsers_ && gUserMgr) gUserMgr->RemoveFrame(this);
  if (watchDeparts_ && gDepartMgr) gDepartMgr->RemoveFrame(this);
  if (watchContacts_ && gContactMgr) gContactMgr->RemoveFrame(this);
  if (watchTeams_ && gTeamMgr) gTeamMgr->RemoveFrame(this);
}
