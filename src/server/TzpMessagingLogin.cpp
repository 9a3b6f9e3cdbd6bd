// Session globals, login and relogin, eviction of an older session, password change.
#include "foundation/TzpNetPacket.h"
#include "net/TzpCommUnit.h"
#include "platform/ZpSocketLayer.h"
#include "platform/ZpSystem.h"
#include "server/TzpMessagingService.h"
#include "server/TzpPasswordHash.h"
#include "server/TzpPasswordWorker.h"
#include "protocol/TzpPayloadReader.h"
#include "server/TzpServerCommand.h"
#include "server/TzpServerLog.h"
#include "server/TzpServerLoop.h"
#include "server/TzpServerStore.h"
#include "server/TzpSessionRegistry.h"

namespace {

constexpr int32_t kDefaultLoginStatus = 1;
constexpr int32_t kHighestStatus = 7;

// Checked against when the login code is unknown, so that an unknown account costs as much
// time as a wrong password.
const std::string& DecoyHash() {
  // Built once from a random text on first use, then reused for every unknown login code.
  static const std::string hash = zpserver::HashPassword(zp::NewUuidText());
  return hash;
}

}  // namespace

// IsAdmin is reported as "1" only for a session that is online and whose user is still found in
// the store.
void TzpMessagingService::OnSessionGlobals(TzpSession& s) {
  bool admin = false;
  if (s.IsOnline())
    if (auto u = store_.FindUser(s.userID)) admin = u->admin;
  const std::pair<const char*, std::string> values[] = {
      {"Company", store_.Company()},
      {"IsAdmin", admin ? "1" : "0"},
      {"FilePort", std::to_string(config_.filePort)},
      {"UdpPort", std::to_string(config_.udpPort)},
  };
  TzpNetPacket* p = Begin(kCmdSessionGlobals);
  // The pair count comes first, then each key and value as texts.
  p->WriteUInt32(static_cast<uint32_t>(std::size(values)));
  for (const auto& [key, value] : values) p->WriteText(key).WriteText(value);
  Send(s, p);
}

void TzpMessagingService::OnLogin(TzpSession& s, TzpNetPacket& p, bool relogin) {
  TzpPayloadReader r(p);
  const std::string loginCode = r.Text(kMaxIdBytes);
  const std::string password = r.Text(kMaxPasswordBytes);
  const int32_t status = r.Int32();
  std::string userID, hash;
  // A malformed packet or an unknown login code leaves hash empty, and the worker then checks
  // against the decoy hash and reports failure.
  if (r.Ok() && !loginCode.empty()) {
    if (auto user = store_.FindUserByLogin(loginCode)) {
      userID = user->userID;
      hash = store_.PasswordHash(userID);
    }
  }
  s.busy = true;
  const uint64_t id = s.id;
  TzpServerLoop* loop = &loop_;
  // Everything is captured by value because the check runs on the password worker, after this
  // packet and maybe the session are gone.
  passwords_.Post([this, loop, id, relogin, loginCode, userID, hash, password, status] {
    bool ok;
    if (hash.empty()) {
      zpserver::VerifyPassword(DecoyHash(), password);
      ok = false;
    } else {
      ok = zpserver::VerifyPassword(hash, password);
    }
    // The result returns to the logic thread by session id, because FinishLogin must look the
    // session up again.
    loop->Post([=, this] { FinishLogin(id, relogin, loginCode, userID, ok, status); });
  });
}

void TzpMessagingService::FinishLogin(uint64_t sessionId, bool relogin, const std::string& loginCode,
                                      const std::string& userID, bool ok, int32_t status) {
  TzpSession* s = sessions_.FindById(sessionId);
  if (!s) return;
  s->busy = false;
  // An evicted session gets no reply at all.
  if (s->state == TzpServerSessionState::Evicted) return;
  const uint32_t reply = relogin ? kCmdRelogin : kCmdLogin;
  std::optional<TzpUserRow> user;
  if (ok) user = store_.FindUser(userID);
  // Fails for a wrong password, an unknown login code, or a user deleted from the store while the
  // check ran.
  if (!user) {
    zpserver::Log("login failed for " + zpserver::LogSafe(loginCode) + " on " + Who(*s));
    TzpNetPacket* p = Begin(reply, 0);
    p->WriteText(kLoginFailedText);
    Send(*s, p);
    // A session already online keeps its earlier identity, so its held packets are served. One
    // never logged in has them discarded.
    if (s->IsOnline()) {
      ReleaseHeld(*s);
    } else {
      if (!s->held.empty())
        zpserver::Log("dropped " + std::to_string(s->held.size()) + " packets sent before login");
      sessions_.DropHeld(s);
    }
    return;
  }

  // Another identity on this connection logs out first; an older session of this user goes.
  if (s->IsOnline() && s->userID != user->userID) GoOffline(*s);
  // Taken before the older session is evicted, so a user who merely moves to a new connection
  // causes no status broadcast.
  const int32_t seenBefore = sessions_.VisibleStatusOf(user->userID);
  if (TzpSession* older = sessions_.FindUser(user->userID); older && older != s) Evict(*older);
  s->state = TzpServerSessionState::Online;
  sessions_.BindUser(s, user->userID);
  s->loginCode = user->loginCode;
  // A status outside 1 to 7, for example 0 or 9, becomes 1.
  s->status = status >= 1 && status <= kHighestStatus ? status : kDefaultLoginStatus;

  std::string departName;
  if (auto d = store_.FindDepart(user->departID)) departName = d->departName;
  TzpNetPacket* p = Begin(reply);
  p->WriteText(user->userID).WriteText(user->userName).WriteText(user->sign).WriteInt32(user->headIndex);
  p->WriteText(user->departID).WriteText(departName);
  Send(*s, p);
  zpserver::Log(std::string(relogin ? "relogin " : "login ") + Who(*s) + " status " +
                std::to_string(s->status));

  if (relogin) {
    // A client that logs in again after a lost connection does not ask for kept messages or the
    // organisation again: what changed while it was away is pushed now.
    SendPresenceSnapshot(*s);
    DeliverKeptMessages(*s, false);
  } else {
    SendTeamList(*s);
    SendContactData(*s);
  }
  DeliverKeptTeamTraffic(*s);

  const int32_t visible = TzpSessionRegistry::VisibleStatus(s->status);
  if (visible != seenBefore) BroadcastStatus(s->userID, visible, s);
  // Held packets are released last, so they are handled with the session already logged in and its
  // data pushed.
  ReleaseHeld(*s);
}

// The Evicted state makes a login check still pending for this session finish with no reply.
void TzpMessagingService::Evict(TzpSession& s) {
  zpserver::Log("logged in elsewhere: closing " + Who(s));
  Send(s, Begin(kCmdLoggedInElsewhere));
  s.unit->Shutdown(zp::kSdSend);
  sessions_.UnbindUser(&s);
  s.state = TzpServerSessionState::Evicted;
  s.evictedAtTick = zp::TickCount64();
  sessions_.DropHeld(&s);
}

void TzpMessagingService::GoOffline(TzpSession& s) {
  // Does nothing unless the registry still maps the user to this session, so an evicted older
  // session closing later cannot take the newer one offline.
  if (sessions_.FindUser(s.userID) != &s) return;
  const int32_t was = TzpSessionRegistry::VisibleStatus(s.status);
  sessions_.UnbindUser(&s);
  zpserver::Log("logout " + Who(s));
  if (was != 0) BroadcastStatus(s.userID, 0, &s);
}

void TzpMessagingService::OnChangePassword(TzpSession& s, TzpNetPacket& p) {
  TzpPayloadReader r(p);
  const std::string oldPassword = r.Text(kMaxPasswordBytes);
  const std::string newPassword = r.Text(kMaxPasswordBytes);
  if (!r.Ok()) return Drop(s, p, "malformed password change");
  // An empty new password is refused at once, without using the password worker.
  if (newPassword.empty()) {
    TzpNetPacket* reply = Begin(kCmdChangePassword);
    reply->WriteByte(0).WriteText(kEmptyPasswordText);
    Send(s, reply);
    return;
  }
  const std::string hash = store_.PasswordHash(s.userID);
  s.busy = true;
  const uint64_t id = s.id;
  const std::string userID = s.userID;
  TzpServerLoop* loop = &loop_;
  passwords_.Post([this, loop, id, userID, hash, oldPassword, newPassword] {
    std::string newHash;
    // An empty newHash tells FinishPasswordChange that the old password did not match.
    if (zpserver::VerifyPassword(hash, oldPassword)) newHash = zpserver::HashPassword(newPassword);
    loop->Post(
        [this, id, userID, newHash, newPassword] { FinishPasswordChange(id, userID, newHash, newPassword); });
  });
}

void TzpMessagingService::FinishPasswordChange(uint64_t sessionId, const std::string& userID,
                                               const std::string& newHash, const std::string& newPassword) {
  TzpSession* s = sessions_.FindById(sessionId);
  if (!s) return;
  s->busy = false;
  // No reply is sent if the session went offline or changed user while the check ran.
  if (!s->IsOnline() || s->userID != userID) return;
  TzpNetPacket* reply = Begin(kCmdChangePassword);
  if (newHash.empty()) {
    zpserver::Log("password change refused for " + Who(*s));
    reply->WriteByte(0).WriteText(kWrongOldPasswordText);
  } else {
    store_.SetPasswordHash(userID, newHash);
    zpserver::Log("password changed for " + Who(*s));
    // The client keeps the text of a successful reply as its password.
    reply->WriteByte(1).WriteText(newPassword);
  }
  Send(*s, reply);
  // Releases the packets held while the session was busy with the check.
  ReleaseHeld(*s);
}
