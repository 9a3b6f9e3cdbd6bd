// The organisation (157) and presence: own status (158) and own profile (159), told to everyone.
#include "foundation/TzpNetPacket.h"
#include "server/TzpMessagingService.h"
#include "protocol/TzpPayloadReader.h"
#include "server/TzpServerCommand.h"
#include "server/TzpServerDataSets.h"
#include "server/TzpServerStore.h"
#include "server/TzpSessionRegistry.h"

namespace {

// Statuses 0 through 7 are accepted from the client; anything outside that range drops the packet.
constexpr int32_t kHighestStatus = 7;

}  // namespace

// Replies with the departments table and then the users table, with each user's status as others
// see it, and marks the session as having received the organisation.
void TzpMessagingService::OnOrganisation(TzpSession& s) {
  TzpNetPacket* p = Begin(kCmdOrganisation);
  WriteTable(*p, zpserver::DepartsTable(store_.Departs()));
  WriteTable(*p, zpserver::UsersTable(store_.Users(), [this](const std::string& id) {
    return sessions_.VisibleStatusOf(id);
  }));
  Send(s, p);
  s.hasOrganisation = true;
}

void TzpMessagingService::SendPresenceSnapshot(TzpSession& s) {
  for (const TzpUserRow& u : store_.Users()) {
    // The asker's own status is not sent back to them.
    if (u.userID == s.userID) continue;
    TzpNetPacket* out = Begin(kCmdUserStatus);
    out->WriteText(u.userID).WriteInt32(sessions_.VisibleStatusOf(u.userID));
    // Stops at the first send that fails, and later users are not tried.
    if (!Send(s, out)) return;
  }
}

void TzpMessagingService::OnStatus(TzpSession& s, TzpNetPacket& p) {
  TzpPayloadReader r(p);
  const int32_t status = r.Int32();
  if (!r.Ok() || status < 0 || status > kHighestStatus) return Drop(s, p, "bad status");
  // Before and after are compared as others see them, so a change that leaves the visible status
  // the same is not broadcast.
  const int32_t before = TzpSessionRegistry::VisibleStatus(s.status);
  s.status = status;
  const int32_t after = TzpSessionRegistry::VisibleStatus(status);
  if (after != before) BroadcastStatus(s.userID, after, &s);
}

void TzpMessagingService::OnUserInfo(TzpSession& s, TzpNetPacket& p) {
  TzpPayloadReader r(p);
  std::string userName = zpserver::ClampChars(r.Text(kMaxNameBytes), kMaxNameChars);
  const int32_t headIndex = r.Int32();
  const std::string sign = zpserver::ClampChars(r.Text(kMaxNameBytes), kMaxNameChars);
  const int32_t status = r.Int32();
  // All fields are read before Ok is checked, so a short payload fails here once and not at each
  // read.
  if (!r.Ok() || status < 0 || status > kHighestStatus) return Drop(s, p, "bad user info");
  auto user = store_.FindUser(s.userID);
  // A session whose user is not in the store is ignored without a drop.
  if (!user) return;
  // An empty name keeps the stored name instead of clearing it.
  if (userName.empty()) userName = user->userName;
  store_.UpdateUserInfo(s.userID, userName, headIndex, sign);
  s.status = status;
  const int32_t visible = TzpSessionRegistry::VisibleStatus(status);
  // Every listener except the sender gets the whole profile with the visible status, even when
  // none of it changed.
  for (TzpSession* other : sessions_.PresenceListeners()) {
    if (other == &s) continue;
    TzpNetPacket* out = Begin(kCmdUserInfo);
    out->WriteText(s.userID).WriteText(userName).WriteInt32(headIndex).WriteText(sign).WriteInt32(visible);
    Send(*other, out);
  }
}

// Tells every presence listener but except one user's visible status; except is the session that
// made the change.
void TzpMessagingService::BroadcastStatus(const std::string& userID, int32_t visible,
                                          const TzpSession* except) {
  for (TzpSession* other : sessions_.PresenceListeners()) {
    if (other == except) continue;
    TzpNetPacket* out = Begin(kCmdUserStatus);
    out->WriteText(userID).WriteInt32(visible);
    Send(*other, out);
  }
}
