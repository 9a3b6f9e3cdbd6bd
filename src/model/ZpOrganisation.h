#pragma once
// Command 157 from the server: the departments table, then the users table, each a compressed
// dataset, loaded into `departs` and then `users`. Called by the client manager's dispatch on the
// UI thread with its scratch dataset and decompressor. Throws TzpDataSetError when a block cannot
// be read or lacks a column.
class TzpNetPacket;
class TzpDataSet;
class TzpCompress;
class TzpDepartMgr;
class TzpUserMgr;

void LoadOrganisation(TzpNetPacket& packet, TzpDataSet& scratch, TzpCompress& reader, TzpDepartMgr& departs,
                      TzpUserMgr& users);
