/*
 * Receives the messaging port's connection events and routes each packet of a session. Heartbeats
 * and packets of closing sessions are ignored, and packets of a busy session are held. Login and
 * organisation commands are served before login, and everything else only once the session is
 * online. When a password check ends, OnCheckDone replays the held packets through the same
 * Dispatch. OnTick applies the per-connection deadlines, the idle timeout and the eviction grace
 * on each logic tick.
 */
#include "server/TzpMessagingService.h"

#include "foundation/TzpNetPacket.h"
#include "net/TzpCommUnit.h"
#include "platform/ZpSystem.h"
#include "protocol/ZpCommand.h"
#include "server/TzpServerConfig.h"
#include "server/TzpServerIds.h"
#include "server/TzpServerLog.h"
#include "server/TzpServerStore.h"
#include "server/TzpSessionLog.h"
#include "server/TzpSessionRegistry.h"

using zpserver::Who;

// Members are built in declaration order, so sender_ exists before presence_ and the handlers that
// write replies through it, and presence_ exists before login_, which is handed it together with
// this object for the login events.
TzpMessagingService::TzpMessagingService(const TzpServerConfig& config, TzpServerStore& store,
                                         TzpSessionRegistry& sessions, TzpServerLoop& loop,
                                         TzpPasswordWorker& passwords, TzpNetPacketAllocator& outgoing)
    : config_(config),
      sessions_(sessions),
      deadlines_("messaging", config.firstFrameTimeoutMs, config.loginTimeoutMs),
      sender_(outgoing, config.recordsetFormat),
      presence_(store.Org(), sessions, sender_),
      login_(config, store.Org(), sessions, loop, passwords, sender_, presence_, *this),
      keeper_(config.kept, store.Kept()),
      delivery_(config.kept.deliveryBytesInFlight, store.Kept(), sessions, sender_),
      chat_(config.maxFrameBytes, config.kept.maxPictureBytes, store.Org(), store.Contacts(), keeper_,
            sessions, sender_),
      teams_(config.maxTeamMembers, store.Db(), store.Org(), store.Teams(), store.Kept(), sessions, sender_),
      teamRelay_(config.maxFrameBytes, config.kept.maxPictureBytes, store.Teams(), keeper_, sessions,
                 sender_),
      contacts_(config.maxGroupMembers, store.Org(), store.Contacts(), sender_),
      fileOffers_(store.Offers(), sessions, sender_) {}

void TzpMessagingService::OnOpened(TzpRef<TzpCommUnit> unit) {
  // The peer address is read before the unit is moved into the registry.
  const std::string peer = unit->PeerAddress();
  TzpSession* s = sessions_.Add(std::move(unit), peer);
  zpserver::Debug("connection " + std::to_string(s->id) + " from " + s->peerAddress);
}

void TzpMessagingService::OnPacket(TzpCommUnit* unit, TzpNetPacket& packet) {
  TzpSession* s = sessions_.Find(unit);
  // Packets from a connection the registry does not know are ignored.
  if (!s) return;
  Dispatch(*s, packet);
}

void TzpMessagingService::OnClosed(TzpCommUnit* unit) {
  TzpSession* s = sessions_.Find(unit);
  if (!s) return;
  zpserver::Debug("connection " + std::to_string(s->id) + " closed " + Who(*s));
  // Going offline and closing kept delivery run while the session is still registered; Remove
  // comes last.
  if (s->IsOnline()) login_.GoOffline(*s);
  delivery_.OnClosed(*s);
  zpserver::LogDroppedBeforeLogin(*s);
  sessions_.Remove(unit);
}

void TzpMessagingService::OnWritten(TzpCommUnit* unit, TzpNetPacket& packet) {
  // A failure in kept delivery is logged here and does not reach the connection layer.
  try {
    delivery_.OnWritten(unit, packet);
  } catch (const std::exception& e) {
    zpserver::Log(std::string("kept delivery failed: ") + e.what());
  }
}

void TzpMessagingService::OnTick() {
  keeper_.OnTick(zpserver::NowSeconds());
  const uint64_t now = zp::TickCount64();
  for (TzpSession* s : sessions_.All()) {
    // An evicted session gets kEvictGraceMs from closingSinceTick to read its last reply; one
    // closing at tick 10000 is closed on the first tick at or after 12000.
    if (s->Closing()) {
      if (now - s->closingSinceTick >= kEvictGraceMs) s->unit->InternalClose();
      continue;
    }
    // CloseIfOverdue is told whether the session is logged in or busy; a session it closes skips
    // the idle check.
    if (deadlines_.CloseIfOverdue(*s->unit, s->IsOnline() || s->busy, now)) continue;
    const uint64_t last = s->unit->LastReceiveTick();
    // now > last keeps the unsigned subtraction from wrapping when the last receive tick is ahead
    // of now.
    if (now > last && now - last >= config_.idleTimeoutMs) {
      zpserver::Log("closing idle connection " + Who(*s));
      s->unit->InternalClose();
    }
  }
  deadlines_.Report();
}

void TzpMessagingService::Dispatch(TzpSession& s, TzpNetPacket& p) {
  const ZpCommand cmd = CommandOf(p);
  // Heartbeats get no reply, and nothing is served to a session being evicted.
  if (s.Closing() || cmd == ZpCommand::cmdHeartbeat) return;
  // Holding comes before the switch, so even a second login waits behind the check already
  // running.
  if (s.busy) return Hold(s, p);
  switch (cmd) {
    case ZpCommand::cmdSessionGlobals:
      return login_.OnSessionGlobals(s);
    case ZpCommand::cmdOrganisation:
      return OnOrganisationRequest(s, p);
    case ZpCommand::cmdLogin:
      return login_.OnLogin(s, p, TzpLoginKind::kLogin);
    case ZpCommand::cmdRelogin:
      return login_.OnLogin(s, p, TzpLoginKind::kRelogin);
    default:
      break;
  }
  if (!s.IsOnline()) return zpserver::DropBeforeLogin(s, p);
  DispatchOnline(s, p);
}

void TzpMessagingService::OnOrganisationRequest(TzpSession& s, TzpNetPacket& p) {
  // Answered at once for a logged-in session, or when the config publishes the directory before
  // login.
  if (s.IsOnline() || config_.directoryBeforeLogin) return presence_.OnOrganisation(s);
  // One kept per connection; the login answers it.
  if (s.organisationWanted) return zpserver::DropBeforeLogin(s, p);
  s.organisationWanted = true;
}

void TzpMessagingService::DispatchOnline(TzpSession& s, TzpNetPacket& p) {
  switch (CommandOf(p)) {
    case ZpCommand::cmdUserStatus:
      return presence_.OnStatus(s, p);
    case ZpCommand::cmdUserInfo:
      return presence_.OnUserInfo(s, p);
    case ZpCommand::cmdChangePassword:
      return login_.OnChangePassword(s, p);
    case ZpCommand::cmdChatMessage:
      return chat_.OnChatMessage(s, p);
    case ZpCommand::cmdOfflineMessages:
      // An explicit request always gets a reply, whereas a relogin gets one only when messages are
      // waiting.
      return delivery_.DeliverMessages(s, TzpKeptReply::kAlways);
    case ZpCommand::cmdShake:
      return chat_.OnShake(s, p);
    case ZpCommand::cmdChatPicture:
      return chat_.OnChatPicture(s, p);
    case ZpCommand::cmdTeam:
      return teams_.OnTeamRequest(s, p);
    case ZpCommand::cmdSaveTeam:
      return teams_.OnSaveTeam(s, p);
    case ZpCommand::cmdQuitTeam:
      return teams_.OnQuitTeam(s, p);
    case ZpCommand::cmdTeamMessage:
    case ZpCommand::cmdTeamPicture:
    case ZpCommand::cmdTeamShake:
      return teamRelay_.OnTeamTraffic(s, p);
    case ZpCommand::cmdFileOffer:
    case ZpCommand::cmdFileOfferReply:
    case ZpCommand::cmdFileSendCancel:
    case ZpCommand::cmdFileRecvCancel:
    case ZpCommand::cmdFileToOffline:
      return fileOffers_.OnFileCommand(s, p);
    case ZpCommand::cmdSaveContactGroup:
      return contacts_.OnSaveContactGroup(s, p);
    case ZpCommand::cmdDeleteContactGroup:
      return contacts_.OnDeleteContactGroup(s, p);
    case ZpCommand::cmdAddContact:
      return contacts_.OnAddContact(s, p);
    case ZpCommand::cmdRemoveContact:
      return contacts_.OnRemoveContact(s, p);
    case ZpCommand::cmdClearRecentContacts:
      return contacts_.OnClearRecentContacts(s);
    case ZpCommand::cmdRemoveRecentContact:
      return contacts_.OnRemoveRecentContact(s, p);
    default:
      // Unhandled commands from a logged-in session are logged and otherwise ignored, not dropped.
      zpserver::Debug("ignored command " + CommandName(p.Command()) + " from " + Who(s));
      return;
  }
}

void TzpMessagingService::Hold(TzpSession& s, TzpNetPacket& p) {
  // Before login the limits are kMaxHeldBeforeLogin packets and kMaxHeldBytesBeforeLogin bytes,
  // with 0 passed as the server-wide total; a refused packet is dropped as before login.
  if (!s.IsOnline()) {
    if (s.held.size() >= kMaxHeldBeforeLogin || !sessions_.Hold(&s, p, kMaxHeldBytesBeforeLogin, 0))
      zpserver::DropBeforeLogin(s, p);
    return;
  }
  // A logged-in session may hold kMaxHeldPackets packets and kMaxHeldBytes bytes, within
  // kMaxHeldBytesTotal across all sessions; with 1000 already held, the next packet is dropped.
  if (s.held.size() >= kMaxHeldPackets || !sessions_.Hold(&s, p, kMaxHeldBytes, kMaxHeldBytesTotal))
    zpserver::Drop(s, p, "too many packets during a password check");
}

void TzpMessagingService::OnLoggedIn(TzpSession& s, TzpLoginKind kind) {
  // The small limits of an anonymous connection end with its login.
  s.unit->SetMaxPendingBytes(config_.maxFrameBytes);
  s.unit->SetMaxQueuedWriteBytes(config_.maxQueuedOutputBytes);
  if (kind == TzpLoginKind::kRelogin) {
    // A client that logs in again after a lost connection does not ask for kept messages or the
    // organisation again: what changed while it was away is pushed now.
    presence_.SendPresenceSnapshot(s);
    delivery_.DeliverMessages(s, TzpKeptReply::kOnlyWhenSome);
  } else {
    // A first login gets its team list and contact data pushed; it asks for kept messages itself
    // with the offline-messages command.
    teams_.SendTeamList(s);
    contacts_.SendContactData(s);
  }
  // Kept team traffic is pushed after both kinds of login.
  delivery_.DeliverTeamTraffic(s);
}

void TzpMessagingService::OnCheckDone(TzpSession& s) {
  // A held login makes the session busy again; what follows it keeps waiting. After a failed
  // login the rest is served (or dropped) as before login.
  while (!s.busy && !s.Closing() && !s.held.empty()) {
    // Each held packet is taken off the queue before it is dispatched, and a handler's exception
    // is logged so the packets after it still run.
    TzpRef<TzpNetPacket> p = sessions_.TakeHeld(&s);
    try {
      Dispatch(s, *p);
    } catch (const std::exception& e) {
      zpserver::Log(std::string("packet handler failed: ") + e.what());
    }
  }
}
