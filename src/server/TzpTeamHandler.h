#pragma once
#include <cstddef>

// Teams on the messaging port: the list after login (351), one team (352), create or save (353)
// and quit (354). Only a member learns about a team or changes it; a save that names or would
// make more than the member cap is dropped whole. Logic thread.
//
//   353  teamID, teamName, uint32 n, n x (itemID, userID),
//        teamID, teamName, uint32 reserved, remark, uint32 m, m x (itemID, userID)
class TzpKeptPacketRepository;
class TzpNetPacket;
class TzpOrganisationRepository;
class TzpReplySender;
class TzpServerDb;
class TzpSessionRegistry;
class TzpTeamRepository;
struct TzpSession;
struct TzpTeamRow;

class TzpTeamHandler {
 public:
  TzpTeamHandler(size_t maxMembers, TzpServerDb& db, TzpOrganisationRepository& org, TzpTeamRepository& teams,
                 TzpKeptPacketRepository& kept, TzpSessionRegistry& sessions, TzpReplySender& sender)
      : maxMembers_(maxMembers),
        db_(db),
        org_(org),
        teams_(teams),
        kept_(kept),
        sessions_(sessions),
        sender_(sender) {}

  void SendTeamList(TzpSession& s);
  void OnTeamRequest(TzpSession& s, TzpNetPacket& p);
  void OnSaveTeam(TzpSession& s, TzpNetPacket& p);
  void OnQuitTeam(TzpSession& s, TzpNetPacket& p);

 private:
  // 352 with the team and its members, or empty tables for none.
  void SendTeam(TzpSession& s, const TzpTeamRow* team);

  const size_t maxMembers_;
  TzpServerDb& db_;
  TzpOrganisationRepository& org_;
  TzpTeamRepository& teams_;
  TzpKeptPacketRepository& kept_;
  TzpSessionRegistry& sessions_;
  TzpReplySender& sender_;
};
