/*
 * Keeps the four model managers in process-wide pointers and routes model commands to them;
 * creation and deletion bracket their life, and dispatch passes the shared scratch dataset and
 * reader to the commands that carry datasets.
 */
#include "session/ZpClientModels.h"

#include "foundation/TzpNetPacket.h"
#include "model/TzpContactMgr.h"
#include "model/TzpDepartMgr.h"
#include "model/TzpTeamMgr.h"
#include "model/TzpUserMgr.h"
#include "model/ZpOrganisation.h"
#include "session/ZpClientGlobals.h"
#include "storage/TzpClientData.h"

void CreateModelManagers() {
  gDepartMgr = new TzpDepartMgr();
  gUserMgr = new TzpUserMgr();
  gContactMgr = new TzpContactMgr();
  gTeamMgr = new TzpTeamMgr();
  // History pages show the sender's current name.
  if (gClientData)
    gClientData->SetUserNameLookup([](const std::string& userID) {
      return gUserMgr ? gUserMgr->GetUserName(userID) : std::string();
    });
}

void DeleteModelManagers() {
  // The lookup is removed before the user manager it reaches is deleted.
  if (gClientData) gClientData->SetUserNameLookup(nullptr);
  delete gContactMgr;
  gContactMgr = nullptr;
  delete gTeamMgr;
  gTeamMgr = nullptr;
  delete gUserMgr;
  gUserMgr = nullptr;
  delete gDepartMgr;
  gDepartMgr = nullptr;
}

bool OrganisationLoaded() { return gDepartMgr && gDepartMgr->Loaded(); }

void DispatchModelPacket(TzpNetPacket& packet, TzpDataSet& scratch, TzpCompress& reader) {
  switch (packet.Command()) {
    case 157:
      // Each case checks its manager, so a packet arriving while the managers do not exist is
      // dropped; the organisation needs both departments and users.
      if (gDepartMgr && gUserMgr) LoadOrganisation(packet, scratch, reader);
      break;
    case 158:
      if (gUserMgr) {
        std::string userID = packet.ReadText();
        int32_t status = packet.ReadInt32();
        // The status is narrowed to one byte: 2 stays 2, 258 becomes 2.
        gUserMgr->ApplyUserStatus(userID, static_cast<uint8_t>(status));
      }
      break;
    case 159:
      if (gUserMgr) gUserMgr->ApplyUserInfo(packet);
      break;
    case 351:
      if (gTeamMgr) gTeamMgr->OnTeamList(packet, scratch, reader);
      break;
    case 352:
      if (gTeamMgr) gTeamMgr->OnTeam(packet, scratch, reader);
      break;
    case 354:
      if (gTeamMgr) gTeamMgr->OnMemberLeft(packet);
      break;
    case 401:
      if (gContactMgr) gContactMgr->LoadFromPacket(packet, scratch, reader);
      break;
    default:  // anything else, the heartbeat among them, is dropped
      break;
  }
}
