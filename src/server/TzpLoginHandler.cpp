#include "server/TzpLoginHandler.h"

#include <optional>

#include "foundation/TzpNetPacket.h"
#include "net/TzpCommUnit.h"
#include "platform/ZpSocketLayer.h"
#include "platform/ZpSystem.h"
#include "protocol/TzpPayloadReader.h"
#include "protocol/ZpCommand.h"
#include "server/TzpOrganisationRepository.h"
#include "server/TzpPasswordHash.h"
#include "server/TzpPasswordWorker.h"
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

constexpr int32_t kDefaultLoginStatus = 1;

// Checked against when the login code is unknown, so that an unknown account costs as much
// time as a wrong password.
const std::string& DecoyHash() {
  static const std::string hash = HashPassword(zp::NewUuidText());
  return hash;
}

ZpCommand ReplyOf(TzpLoginKind kind) {
  return kind == TzpLoginKind::kRelogin ? ZpCommand::cmdRelogin : ZpCommand::cmdLogin;
}

}  // namespace

void TzpLoginHandler::OnSessionGlobals(TzpSession& s) {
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
  p->WriteUInt32(static_cast<uint32_t>(std::size(values)));
  for (const auto& [key, value] : values) p->WriteText(key).WriteText(value);
  sender_.Send(s, std::move(p));
}

void TzpLoginHandler::OnLogin(TzpSession& s, TzpNetPacket& p, TzpLoginKind kind) {
  TzpPayloadReader r(p);
  const std::string loginCode = r.Text(kMaxIdBytes);
  const std::string password = r.Text(kMaxPasswordBytes);
  const int32_t status = r.Int32();
  std::string userID, hash;
  if (r.Ok() && !loginCode.empty()) {
    if (auto user = org_.FindUserByLogin(loginCode)) {
      userID = user->userID;
      hash = org_.PasswordHash(userID);
    }
  }
  s.busy = true;
  const uint64_t id = s.id;
  TzpServerLoop* loop = &loop_;
  passwords_.Post([this, loop, id, kind, loginCode, userID, hash, password, status] {
    bool ok;
    if (hash.empty()) {
      VerifyPassword(DecoyHash(), password);
      ok = false;
    } else {
      ok = VerifyPassword(hash, password);
    }
    loop->Post([=, this] { FinishLogin(id, kind, loginCode, userID, ok, status); });
  });
}

void TzpLoginHandler::FinishLogin(uint64_t sessionId, TzpLoginKind kind, const std::string& loginCode,
                                  const std::string& userID, bool ok, int32_t status) {
  TzpSession* s = sessions_.FindById(sessionId);
  if (!s) return;
  s->busy = false;
  if (s->state == TzpServerSessionState::Evicted) return;
  std::optional<TzpUserRow> user;
  if (ok) user = org_.FindUser(userID);
  if (!user) {
    Log("login failed for " + LogSafe(loginCode) + " on " + Who(*s));
    TzpRef<TzpNetPacket> p = sender_.Begin(ReplyOf(kind), TzpReplyResult::kFailed);
    p->WriteText(kLoginFailedText);
    sender_.Send(*s, std::move(p));
    if (s->IsOnline()) {
      events_.OnCheckDone(*s);
    } else {
      if (!s->held.empty()) Log("dropped " + std::to_string(s->held.size()) + " packets sent before login");
      sessions_.DropHeld(s);
    }
    return;
  }

  // Another identity on this connection logs out first; an older session of this user goes.
  if (s->IsOnline() && s->userID != user->userID) GoOffline(*s);
  const int32_t seenBefore = sessions_.VisibleStatusOf(user->userID);
  if (TzpSession* older = sessions_.FindUser(user->userID); older && older != s) Evict(*older);
  s->state = TzpServerSessionState::Online;
  sessions_.BindUser(s, user->userID);
  s->loginCode = user->loginCode;
  s->status = status >= 1 && status <= kHighestStatus ? status : kDefaultLoginStatus;

  std::string departName;
  if (auto d = org_.FindDepart(user->departID)) departName = d->departName;
  TzpRef<TzpNetPacket> p = sender_.Begin(ReplyOf(kind));
  p->WriteText(user->userID).WriteText(user->userName).WriteText(user->sign).WriteInt32(user->headIndex);
  p->WriteText(user->departID).WriteText(departName);
  sender_.Send(*s, std::move(p));
  Log(std::string(kind == TzpLoginKind::kRelogin ? "relogin " : "login ") + Who(*s) + " status " +
      std::to_string(s->status));

  events_.OnLoggedIn(*s, kind);
  const int32_t visible = TzpSessionRegistry::VisibleStatus(s->status);
  if (visible != seenBefore) presence_.BroadcastStatus(s->userID, visible, s);
  events_.OnCheckDone(*s);
}

void TzpLoginHandler::Evict(TzpSession& s) {
  Log("logged in elsewhere: closing " + Who(s));
  sender_.Send(s, sender_.Begin(ZpCommand::cmdLoggedInElsewhere));
  s.unit->Shutdown(zp::kSdSend);
  sessions_.UnbindUser(&s);
  s.state = TzpServerSessionState::Evicted;
  s.evictedAtTick = zp::TickCount64();
  sessions_.DropHeld(&s);
}

void TzpLoginHandler::GoOffline(TzpSession& s) {
  if (sessions_.FindUser(s.userID) != &s) return;
  const int32_t was = TzpSessionRegistry::VisibleStatus(s.status);
  sessions_.UnbindUser(&s);
  Log("logout " + Who(s));
  if (was != 0) presence_.BroadcastStatus(s.userID, 0, &s);
}

void TzpLoginHandler::OnChangePassword(TzpSession& s, TzpNetPacket& p) {
  TzpPayloadReader r(p);
  const std::string oldPassword = r.Text(kMaxPasswordBytes);
  const std::string newPassword = r.Text(kMaxPasswordBytes);
  if (!r.Ok()) return Drop(s, p, "malformed password change");
  if (newPassword.empty()) {
    TzpRef<TzpNetPacket> reply = sender_.Begin(ZpCommand::cmdChangePassword);
    reply->WriteByte(0).WriteText(kEmptyPasswordText);
    sender_.Send(s, std::move(reply));
    return;
  }
  const std::string hash = org_.PasswordHash(s.userID);
  s.busy = true;
  const uint64_t id = s.id;
  const std::string userID = s.userID;
  TzpServerLoop* loop = &loop_;
  passwords_.Post([this, loop, id, userID, hash, oldPassword, newPassword] {
    std::string newHash;
    if (VerifyPassword(hash, oldPassword)) newHash = HashPassword(newPassword);
    loop->Post(
        [this, id, userID, newHash, newPassword] { FinishPasswordChange(id, userID, newHash, newPassword); });
  });
}

void TzpLoginHandler::FinishPasswordChange(uint64_t sessionId, const std::string& userID,
                                           const std::string& newHash, const std::string& newPassword) {
  TzpSession* s = sessions_.FindById(sessionId);
  if (!s) return;
  s->busy = false;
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
  events_.OnCheckDone(*s);
}
