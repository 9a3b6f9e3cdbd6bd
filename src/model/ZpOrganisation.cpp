#include "model/ZpOrganisation.h"

#include "model/TzpDepartMgr.h"
#include "model/TzpTableReader.h"
#include "model/TzpUserMgr.h"
#include "session/ZpClientGlobals.h"

void LoadOrganisation(TzpNetPacket& packet, TzpDataSet& scratch, TzpCompress& reader) {
  TzpTableReader::LoadBlock(scratch, packet, reader);
  if (gDepartMgr) gDepartMgr->LoadFromDataSet(scratch);
  TzpTableReader::LoadBlock(scratch, packet, reader);
  if (gUserMgr) gUserMgr->LoadFromDataSet(scratch);
}
