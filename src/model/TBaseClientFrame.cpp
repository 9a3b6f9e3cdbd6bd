/*
 * Registers the frame with the managers it chose to watch, and takes it out again. The subscribed_
 * flag makes repeated calls harmless, and the destructor unsubscribes so no manager keeps a
 * pointer to a destroyed frame.
 */
#include "model/TBaseClientFrame.h"

#include "model/TzpContactMgr.h"
#include "model/TzpDepartMgr.h"
#include "model/TzpTeamMgr.h"
#include "model/TzpUserMgr.h"

TBaseClientFrame::~TBaseClientFrame() { Unsubscribe(); }

void TBaseClientFrame::Subscribe() {
  if (subscribed_) return;
  subscribed_ = true;
  if (watchUsers_) models_.users.AddFrame(this);
  if (watchDeparts_) models_.departs.AddFrame(this);
  if (watchContacts_) models_.contacts.AddFrame(this);
  if (watchTeams_) models_.teams.AddFrame(this);
}

void TBaseClientFrame::Unsubscribe() {
  if (!subscribed_) return;
  subscribed_ = false;
  if (watchUsers_) models_.users.RemoveFrame(this);
  if (watchDeparts_) models_.departs.RemoveFrame(this);
  if (watchContacts_) models_.contacts.RemoveFrame(this);
  if (watchTeams_) models_.teams.RemoveFrame(this);
}
