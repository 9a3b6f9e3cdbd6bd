/*
 * Handles presence requests on the logic thread: it answers the organisation request from the
 * cached payload, validates status and profile changes sent by a session, stores the profile
 * through the repository and sends the news to every presence listener except the sender. Any
 * change that alters what the organisation payload shows invalidates organisation_, so the next
 * request rebuilds it.
 */
#include "server/TzpPresenceHandler.h"

#include "foundation/TzpNetPacket.h"
#include "protocol/TzpPayloadReader.h"
#include "server/TzpOrganisationRepository.h"
#include "server/TzpReplySender.h"
#include "server/TzpRequestLimits.h"
#include "server/TzpSessionLog.h"
#include "server/TzpSessionRegistry.h"

void TzpPresenceHandler::OnOrganisation(TzpSession& s) {
  TzpRef<TzpNetPacket> p = sender_.Begin(ZpCommand::cmdOrganisation);
  const std::string& payload = organisation_.Payload();
  p->WriteBytes(payload.data(), payload.size());
  sender_.Send(s, std::move(p));
  s.hasOrganisation = true;
}

void TzpPresenceHandler::SendPresenceSnapshot(TzpSession& s) {
  for (const TzpUserRow& u : org_.Users()) {
    // The user's own status is skipped; the loop ends at the first failed send, as that means the
    // connection is closed.
    if (u.userID == s.userID) continue;
    TzpRef<TzpNetPacket> out = sender_.Begin(ZpCommand::cmdUserStatus);
    out->WriteText(u.userID).WriteInt32(sessions_.VisibleStatusOf(u.userID));
    if (!sender_.Send(s, std::move(out))) return;
  }
}

void TzpPresenceHandler::OnStatus(TzpSession& s, TzpNetPacket& p) {
  TzpPayloadReader r(p);
  const int32_t status = r.Int32();
  // Truncated input or a status outside 0 to kHighestStatus goes to Drop and is never stored.
  if (!r.Ok() || status < 0 || status > zpserver::kHighestStatus) return zpserver::Drop(s, p, "bad status");
  const int32_t before = TzpSessionRegistry::VisibleStatus(s.status);
  s.status = status;
  const int32_t after = TzpSessionRegistry::VisibleStatus(status);
  // Only a change in what others see is broadcast; moving between two statuses with the same
  // visible value updates s.status without telling anyone.
  if (after != before) BroadcastStatus(s.userID, after, &s);
}

void TzpPresenceHandler::OnUserInfo(TzpSession& s, TzpNetPacket& p) {
  using namespace zpserver;
  TzpPayloadReader r(p);
  std::string userName = ClampChars(r.Text(kMaxNameBytes), kMaxNameChars);
  const int32_t headIndex = r.Int32();
  const std::string sign = ClampChars(r.Text(kMaxNameBytes), kMaxNameChars);
  const int32_t status = r.Int32();
  if (!r.Ok() || status < 0 || status > kHighestStatus) return Drop(s, p, "bad user info");
  auto user = org_.FindUser(s.userID);
  // A session whose user is no longer in the table is ignored without a reply.
  if (!user) return;
  // An empty name keeps the stored one; headIndex and sign are stored as sent.
  if (userName.empty()) userName = user->userName;
  org_.UpdateUserInfo(s.userID, userName, headIndex, sign);
  s.status = status;
  organisation_.Invalidate();
  const int32_t visible = TzpSessionRegistry::VisibleStatus(status);
  // Unlike OnStatus, the profile goes out even when the visible status is unchanged.
  for (TzpSession* other : sessions_.PresenceListeners()) {
    if (other == &s) continue;
    TzpRef<TzpNetPacket> out = sender_.Begin(ZpCommand::cmdUserInfo);
    out->WriteText(s.userID).WriteText(userName).WriteInt32(headIndex).WriteText(sign).WriteInt32(visible);
    sender_.Send(*other, std::move(out));
  }
}

void TzpPresenceHandler::BroadcastStatus(const std::string& userID, int32_t visible,
                                         const TzpSession* except) {
  // The cached organisation payload carries each user's status, so it is dropped before anyone is
  // told.
  organisation_.Invalidate();
  for (TzpSession* other : sessions_.PresenceListeners()) {
    if (other == except) continue;
    TzpRef<TzpNetPacket> out = sender_.Begin(ZpCommand::cmdUserStatus);
    out->WriteText(userID).WriteInt32(visible);
    sender_.Send(*other, std::move(out));
  }
}
