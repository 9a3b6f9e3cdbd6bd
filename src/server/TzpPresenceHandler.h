#pragma once
// Presence on the messaging port: the organisation (157) with everyone's status, a user's own
// status (158) and profile (159), told to every presence listener. Logic thread.
#include <cstdint>
#include <string>

#include "server/TzpOrganisationCache.h"

class TzpNetPacket;
class TzpOrganisationRepository;
class TzpReplySender;
class TzpSessionRegistry;
struct TzpSession;

class TzpPresenceHandler {
 public:
  TzpPresenceHandler(TzpOrganisationRepository& org, TzpSessionRegistry& sessions, TzpReplySender& sender)
      : org_(org), sessions_(sessions), sender_(sender), organisation_(org, sessions, sender) {}

  // 157 from the kept payload.
  void OnOrganisation(TzpSession& s);
  void OnStatus(TzpSession& s, TzpNetPacket& p);
  void OnUserInfo(TzpSession& s, TzpNetPacket& p);
  // Tells every presence listener but `except` what others now see of the user.
  void BroadcastStatus(const std::string& userID, int32_t visible, const TzpSession* except);
  // 158 for every other user: after a lost connection the client's view may be stale.
  void SendPresenceSnapshot(TzpSession& s);
  // How many times the organisation's users table was built.
  uint64_t OrganisationBuilds() const { return organisation_.Builds(); }

 private:
  TzpOrganisationRepository& org_;
  TzpSessionRegistry& sessions_;
  TzpReplySender& sender_;
  TzpOrganisationCache organisation_;
};
