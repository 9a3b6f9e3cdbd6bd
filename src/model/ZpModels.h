#pragma once
// The four model managers of one client, as those who work across them are given them (the list
// frames, the chat core). Refers to managers the client manager owns; they outlive whoever holds
// this. UI thread.
class TzpDepartMgr;
class TzpUserMgr;
class TzpContactMgr;
class TzpTeamMgr;

struct ZpModels {
  TzpDepartMgr& departs;
  TzpUserMgr& users;
  TzpContactMgr& contacts;
  TzpTeamMgr& teams;
};
