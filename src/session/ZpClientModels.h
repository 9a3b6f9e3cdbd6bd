#pragma once
// The client manager's side of the model managers: creation in the manager's order, deletion in
// reverse, and the dispatch of the commands they handle.
class TzpNetPacket;
class TzpDataSet;
class TzpCompress;

void CreateModelManagers();
void DeleteModelManagers();
// True once the organisation (157) has been loaded.
bool OrganisationLoaded();
void DispatchModelPacket(TzpNetPacket& packet, TzpDataSet& scratch, TzpCompress& reader);
