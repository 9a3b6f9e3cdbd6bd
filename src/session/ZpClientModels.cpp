#include "session/ZpClientModels.h"

#include "session/TzpFileConnection.h"

TzpFileConnection* gFileConnection = nullptr;

// Filled in when the model managers land on this branch.
void CreateModelManagers() {}
void DeleteModelManagers() {}
bool OrganisationLoaded() { return false; }
void DispatchModelPacket(TzpNetPacket&, TzpDataSet&, TzpCompress&) {}
