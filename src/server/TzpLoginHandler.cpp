/*
 * Handles messaging logins, relogins and password changes. OnLogin reads the credentials, looks up
 * the account, passes the throttle and submits the check to checks_. checks_ later calls
 * StartCheck, which checks the session and throttle again and returns the work that verifies the
 * password and posts FinishLogin back through the loop. FinishLogin evicts an older session of the
 * same user, binds the user to this session with a new file token, replies and broadcasts status.
 * The session's busy flag is set while a check is pending and cleared when it ends or is refused,
 * and password changes follow the same two-stage path.
 */
#include "server/TzpLoginHandler.h"

#include <optional>

#include "foundation/TzpNetPacket.h"
#include "net/TzpCommUnit.h"
#include "platform/ZpSocketLayer.h"
#include "platform/ZpSystem.h"
#include "protocol/TzpPayloadReader.h"
#include "protocol/ZpCommand.h"
#include "server/TzpFileToken.h"
#include "server/TzpOrganisationRepository.h"
#include "server/TzpPasswordHash.h"
#include "server/TzpPresenceHandler.h"
#include "server/TzpReplySender.h"
#include "server/TzpRequestLimits.h"
#include "server/TzpServerConfig.h"
#include "server/TzpServerLog.h"
#include "server/TzpServerLoop.h"
#include "server/TzpSessionLog.h"
#include "server/TzpSessionRegistry.h"

using namespace zpserver;

namespace {

// Status given to a login whose requested status lies outside 1 to kHighestStatus.
constexpr int32_t kDefaultLoginStatus = 1;

// Checked against when the login code is unknown, so that an unknown account costs as much
// time as a wrong password.
const std::string& DecoyHash() {
  // Hashed once on first use from a random UUID text, so it is not expected to match any password
  // a client sends.
  static const std::string hash = HashPassword(zp::NewUuidText());
  return hash;
}

ZpCommand ReplyOf(TzpLoginKind kind) {
  return kind == TzpLoginKind::kRelogin ? ZpCommand::cmdRelogin : ZpCommand::cmdLogin;
}

}  // namespace

TzpLoginHandler::TzpLoginHandler(const TzpServerConfig& config, TzpOrganisationRepository& org,
                                 TzpSessionRegistry& sessions, TzpServerLoop& loop,
                                 TzpPasswordWorker& passwords, TzpReplySender& sender,
                                 TzpPresenceHandler& presence, TzpLoginEvents& events)
    : config_(config),
      org_(org),
      sessions_(sessions),
      loop_(loop),
      sender_(sender),
      presence_(presence),
      events_(events),
      throttle_(config.loginLimits),
      checks_(passwords, loop) {}

void TzpLoginHandler::OnSessionGlobals(TzpSession& s) {
  // IsAdmin is reported as 0 for a session that is not logged in.
  bool admin = false;
  if (s.IsOnline())
    if (auto u = org_.FindUser(s.userID)) admin = u->admin;
  const std::pair<const char*, std::string> values[] = {
      {"Company", org_.Company()},
      {"IsAdmin", admin ? "1" : "0"},
      {"FilePort", std::to_string(config_.filePort)},
      {"UdpPort", std::to_string(config_.udpPort)},
  };
  TzpRef<TzpNetPacket> p = sender_.Begin(ZpCommand::cmdSessionGlobals);
  // A count of pairs goes first, then each key and its value as text.
  p->WriteUInt32(static_cast<uint32_t>(std::size(values)));
  for (const auto& [key, value] : values) p->WriteText(key).WriteText(value);
  sender_.Send(s, std::move(p));
}

void TzpLoginHandler::OnLogin(TzpSession& s, TzpNetPacket& p, TzpLoginKind kind) {
  TzpPayloadReader r(p);
  Attempt a;
  a.sessionId = s.id;
  a.kind = kind;
  a.loginCode = r.Text(kMaxIdBytes);
  const std::string password = r.Text(kMaxPasswordBytes);
  a.status = r.Int32();
  a.address = s.peerAddress;
  std::string hash;
  // A malformed packet or an empty login code leaves userID and hash empty. It then follows the
  // unknown-account path: decoy verification, then refusal in FinishLogin.
  if (r.Ok() && !a.loginCode.empty()) {
    if (auto user = org_.FindUserByLogin(a.loginCode)) {
      a.userID = user->userID;
      hash = org_.PasswordHash(a.userID);
    }
  }
  // Unknown login codes back off as accounts do, so that both look alike.
  a.account = a.userID.empty() ? "?" + a.loginCode : a.userID;
  // A throttled attempt is refused at once and counts toward the per-connection failure limit; an
  // unknown code "abc" is throttled under "?abc".
  if (!throttle_.Admit(a.account, a.address)) return Refuse(s, kind, a.loginCode, kBackedOffText, true);
  s.busy = true;
  // The lambda copies the attempt, hash and password because it runs after this packet is gone. If
  // checks_ will not take it, the throttle entry is abandoned and the client is told the server is
  // busy, without counting a failure.
  if (!checks_.Submit(a.address, [this, a, hash, password] { return StartCheck(a, hash, password); })) {
    throttle_.Abandon(a.account);
    s.busy = false;
    Refuse(s, kind, a.loginCode, kBusyText, false);
  }
}

std::function<void()> TzpLoginHandler::StartCheck(const Attempt& a, const std::string& hash,
                                                  const std::string& password) {
  TzpSession* s = sessions_.FindById(a.sessionId);
  // If the session closed while the check waited, the attempt is abandoned and an empty function
  // means nothing runs.
  if (!s || s->Closing()) {
    throttle_.Abandon(a.account);
    return {};
  }
  // Backoff is checked again when the check starts, after the wait in checks_.
  if (throttle_.BackedOff(a.account, a.address)) {
    throttle_.Abandon(a.account);
    s->busy = false;
    Refuse(*s, a.kind, a.loginCode, kBackedOffText, true);
    return {};
  }
  TzpServerLoop* loop = &loop_;
  return [this, loop, a, hash, password] {
    bool ok;
    // An unknown account still verifies against the decoy hash, so it costs the same time as a
    // wrong password.
    if (hash.empty()) {
      VerifyPassword(DecoyHash(), password);
      ok = false;
    } else {
      ok = VerifyPassword(hash, password);
    }
    loop->Post([this, a, ok] { FinishLogin(a, ok); });
  };
}

void TzpLoginHandler::Refuse(TzpSession& s, TzpLoginKind kind, const std::string& loginCode, const char* text,
                             bool failure) {
  Log("login refused for " + LogSafe(loginCode) + " on " + Who(s) + ": " + text);
  TzpRef<TzpNetPacket> p = sender_.Begin(ReplyOf(kind), TzpReplyResult::kFailed);
  p->WriteText(text);
  sender_.Send(s, std::move(p));
  // Only failures count. After kMaxFailedLoginsPerConnection of them, the connection is logged
  // off, its send side shut down, marked Refused and handed to DropHeld, and no OnCheckDone
  // follows.
  if (failure && ++s.failedLogins >= kMaxFailedLoginsPerConnection) {
    Log("closing " + Who(s) + " after " + std::to_string(s.failedLogins) + " failed logins");
    if (s.IsOnline()) GoOffline(s);
    s.unit->Shutdown(zp::kSdSend);
    s.state = TzpServerSessionState::Refused;
    s.closingSinceTick = zp::TickCount64();
    sessions_.DropHeld(&s);
    return;
  }
  // What waited behind the login is served as the session now stands.
  events_.OnCheckDone(s);
}

void TzpLoginHandler::FinishLogin(const Attempt& a, bool ok) {
  std::optional<TzpUserRow> user;
  if (ok) user = org_.FindUser(a.userID);
  // The throttle learns the outcome before the session is looked up, so it is recorded even when
  // the session is gone.
  throttle_.Finish(a.account, a.address, user.has_value());
  TzpSession* s = sessions_.FindById(a.sessionId);
  if (!s) return;
  s->busy = false;
  // A closing session gets no reply, but busy is cleared first either way.
  if (s->Closing()) return;
  if (!user) return Refuse(*s, a.kind, a.loginCode, kLoginFailedText, true);

  // Another identity on this connection logs out first; an older session of this user goes.
  if (s->IsOnline() && s->userID != user->userID) GoOffline(*s);
  // The visible status is read before any older session is evicted, so the broadcast below goes
  // out only when what others see actually changes.
  const int32_t seenBefore = sessions_.VisibleStatusOf(user->userID);
  if (TzpSession* older = sessions_.FindUser(user->userID); older && older != s) Evict(*older);
  LogDroppedBeforeLogin(*s);
  s->state = TzpServerSessionState::Online;
  // Each login gets a fresh file token, which the reply carries and the file login (251) must
  // present.
  sessions_.BindUser(s, user->userID, NewFileToken());
  s->loginCode = user->loginCode;
  // A status of 0, or one above kHighestStatus, becomes kDefaultLoginStatus, 1.
  s->status = a.status >= 1 && a.status <= kHighestStatus ? a.status : kDefaultLoginStatus;
  s->failedLogins = 0;
  // The organisation asked for before login goes ahead of the reply, as it did when it was answered
  // at once.
  if (s->organisationWanted) {
    s->organisationWanted = false;
    presence_.OnOrganisation(*s);
  }

  std::string departName;
  if (auto d = org_.FindDepart(user->departID)) departName = d->departName;
  TzpRef<TzpNetPacket> p = sender_.Begin(ReplyOf(a.kind));
  p->WriteText(user->userID).WriteText(user->userName).WriteText(user->sign).WriteInt32(user->headIndex);
  p->WriteText(user->departID).WriteText(departName);
  p->WriteText(s->fileToken);  // a trailing field: readers that know six ignore it
  sender_.Send(*s, std::move(p));
  Log(std::string(a.kind == TzpLoginKind::kRelogin ? "relogin " : "login ") + Who(*s) + " status " +
      std::to_string(s->status));

  events_.OnLoggedIn(*s, a.kind);
  const int32_t visible = TzpSessionRegistry::VisibleStatus(s->status);
  if (visible != seenBefore) presence_.BroadcastStatus(s->userID, visible, s);
  // Work that waited behind the login is served only after the reply, the login events and the
  // status broadcast.
  events_.OnCheckDone(*s);
}

void TzpLoginHandler::Evict(TzpSession& s) {
  Log("logged in elsewhere: closing " + Who(s));
  // The client is told before its send side is shut down; the session is then unbound from the
  // user and marked Evicted.
  sender_.Send(s, sender_.Begin(ZpCommand::cmdLoggedInElsewhere));
  s.unit->Shutdown(zp::kSdSend);
  sessions_.UnbindUser(&s);
  s.state = TzpServerSessionState::Evicted;
  s.closingSinceTick = zp::TickCount64();
  sessions_.DropHeld(&s);
}

void TzpLoginHandler::GoOffline(TzpSession& s) {
  // Only the session currently bound to the user may log that user out; any other session does
  // nothing here.
  if (sessions_.FindUser(s.userID) != &s) return;
  const int32_t was = TzpSessionRegistry::VisibleStatus(s.status);
  sessions_.UnbindUser(&s);
  Log("logout " + Who(s));
  // Others are told of the logout only if they saw this user with a visible status.
  if (was != 0) presence_.BroadcastStatus(s.userID, 0, &s);
}

void TzpLoginHandler::OnChangePassword(TzpSession& s, TzpNetPacket& p) {
  TzpPayloadReader r(p);
  const std::string oldPassword = r.Text(kMaxPasswordBytes);
  const std::string newPassword = r.Text(kMaxPasswordBytes);
  if (!r.Ok()) return Drop(s, p, "malformed password change");
  // An empty new password is refused at once, without a check.
  if (newPassword.empty()) {
    TzpRef<TzpNetPacket> reply = sender_.Begin(ZpCommand::cmdChangePassword);
    reply->WriteByte(0).WriteText(kEmptyPasswordText);
    sender_.Send(s, std::move(reply));
    return;
  }
  // The stored hash is read now, and the old password is compared against it later.
  const std::string hash = org_.PasswordHash(s.userID);
  const uint64_t id = s.id;
  const std::string userID = s.userID;
  TzpServerLoop* loop = &loop_;
  auto start = [this, loop, id, userID, hash, oldPassword, newPassword]() -> std::function<void()> {
    // Nothing runs if the session is gone by the time the check starts.
    if (!sessions_.FindById(id)) return {};
    return [this, loop, id, userID, hash, oldPassword, newPassword] {
      std::string newHash;
      // A wrong old password leaves newHash empty, which FinishPasswordChange reads as a refusal.
      if (VerifyPassword(hash, oldPassword)) newHash = HashPassword(newPassword);
      loop->Post([this, id, userID, newHash, newPassword] {
        FinishPasswordChange(id, userID, newHash, newPassword);
      });
    };
  };
  s.busy = true;
  if (!checks_.Submit(s.peerAddress, std::move(start))) {
    s.busy = false;
    TzpRef<TzpNetPacket> reply = sender_.Begin(ZpCommand::cmdChangePassword);
    reply->WriteByte(0).WriteText(kBusyText);
    sender_.Send(s, std::move(reply));
  }
}

void TzpLoginHandler::FinishPasswordChange(uint64_t sessionId, const std::string& userID,
                                           const std::string& newHash, const std::string& newPassword) {
  TzpSession* s = sessions_.FindById(sessionId);
  if (!s) return;
  s->busy = false;
  // The result is dropped if the session has logged out or now belongs to another user.
  if (!s->IsOnline() || s->userID != userID) return;
  TzpRef<TzpNetPacket> reply = sender_.Begin(ZpCommand::cmdChangePassword);
  if (newHash.empty()) {
    Log("password change refused for " + Who(*s));
    reply->WriteByte(0).WriteText(kWrongOldPasswordText);
  } else {
    org_.SetPasswordHash(userID, newHash);
    Log("password changed for " + Who(*s));
    // The client keeps the text of a successful reply as its password.
    reply->WriteByte(1).WriteText(newPassword);
  }
  sender_.Send(*s, std::move(reply));
  // As after a login, work that waited behind the check is served once the reply is sent.
  events_.OnCheckDone(*s);
}
