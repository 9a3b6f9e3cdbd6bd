/*
 * Both blocks are read into the one scratch dataset in turn, so departments must be loaded before
 * the users block overwrites it.
 */
#include "model/ZpOrganisation.h"

#include "model/TzpDepartMgr.h"
#include "model/TzpTableReader.h"
#include "model/TzpUserMgr.h"

void LoadOrganisation(TzpNetPacket& packet, TzpDataSet& scratch, TzpCompress& reader, TzpDepartMgr& departs,
                      TzpUserMgr& users) {
  TzpTableReader::LoadBlock(scratch, packet, reader);
  departs.LoadFromDataSet(scratch);
  TzpTableReader::LoadBlock(scratch, packet, reader);
  users.LoadFromDataSet(scratch);
}
