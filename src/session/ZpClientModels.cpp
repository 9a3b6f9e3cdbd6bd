#include "session/ZpClientModels.h"

// Filled in when the model managers land on this branch.
void CreateModelManagers() {}
void DeleteModelManagers() {}
bool OrganisationLoaded() { return false; }
void DispatchModelPacket(TzpNetPacket&, TzpDataSet&, TzpCompress&) {}
