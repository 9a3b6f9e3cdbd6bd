#include "server/TzpMessagingService.h"

#include "foundation/TzpCompress.h"
#include "foundation/TzpNetPacketAllocator.h"
#include "net/TzpCommUnit.h"
#include "platform/ZpSystem.h"
#include "server/TzpServerCommand.h"
#include "server/TzpServerLog.h"
#include "server/TzpSessionRegistry.h"

TzpMessagingService::TzpMessagingService(const TzpServerConfig& config, TzpServerStore& store,
                                         TzpSessionRegistry& sessions, TzpServerLoop& loop,
                                         TzpPasswordWorker& passwords, TzpNetPacketAllocator& outgoing)
    : config_(config),
      store_(store),
      sessions_(sessions),
      loop_(loop),
      passwords_(passwords),
      outgoing_(outgoing) {}

void TzpMessagingService::OnOpened(TzpCommUnit* unit) {
  TzpSession* s = sessions_.Add(unit, unit->PeerAddress());
  zpserver::Debug("connection " + std::to_string(s->id) + " from " + s->peerAddress);
}

void TzpMessagingService::OnPacket(TzpCommUnit* unit, TzpNetPacket& packet) {
  TzpSession* s = sessions_.Find(unit);
  if (!s) return;
  Dispatch(*s, packet);
}

void TzpMessagingService::OnClosed(TzpCommUnit* unit) {
  TzpSession* s = sessions_.Find(unit);
  if (!s) return;
  zpserver::Debug("connection " + std::to_string(s->id) + " closed " + Who(*s));
  if (s->IsOnline()) GoOffline(*s);
  sessions_.Remove(unit);
}

void TzpMessagingService::OnTick() {
  const uint64_t now = zp::TickCount64();
  for (TzpSession* s : sessions_.All()) {
    if (s->state == TzpServerSessionState::Evicted) {
      if (now - s->evictedAtTick >= kEvictGraceMs) s->unit->InternalClose();
      continue;
    }
    const uint64_t last = s->unit->LastReceiveTick();
    if (now > last && now - last >= config_.idleTimeoutMs) {
      zpserver::Log("closing idle connection " + Who(*s));
      s->unit->InternalClose();
    }
  }
}

void TzpMessagingService::Dispatch(TzpSession& s, TzpNetPacket& p) {
  const uint32_t cmd = p.Command();
  if (s.state == TzpServerSessionState::Evicted || cmd == kCmdHeartbeat) return;
  if (s.busy) {
    Hold(s, p);
    return;
  }
  switch (cmd) {
    case kCmdSessionGlobals:
      OnSessionGlobals(s);
      return;
    case kCmdOrganisation:
      OnOrganisation(s);
      return;
    case kCmdLogin:
      OnLogin(s, p, false);
      return;
    case kCmdRelogin:
      OnLogin(s, p, true);
      return;
    default:
      break;
  }
  if (!s.IsOnline()) {
    Hold(s, p);
    return;
  }
  DispatchOnline(s, p);
}

void TzpMessagingService::DispatchOnline(TzpSession& s, TzpNetPacket& p) {
  switch (p.Command()) {
    case kCmdUserStatus:
      OnStatus(s, p);
      break;
    case kCmdUserInfo:
      OnUserInfo(s, p);
      break;
    case kCmdChangePassword:
      OnChangePassword(s, p);
      break;
    case kCmdChatMessage:
      OnChatMessage(s, p);
      break;
    case kCmdOfflineMessages:
      DeliverKeptMessages(s, true);
      break;
    case kCmdShake:
      OnShake(s, p);
      break;
    case kCmdChatPicture:
      OnChatPicture(s, p);
      break;
    case kCmdTeam:
      OnTeamRequest(s, p);
      break;
    case kCmdSaveTeam:
      OnSaveTeam(s, p);
      break;
    case kCmdQuitTeam:
      OnQuitTeam(s, p);
      break;
    case kCmdTeamMessage:
    case kCmdTeamPicture:
    case kCmdTeamShake:
      OnTeamTraffic(s, p);
      break;
    case kCmdFileOffer:
    case kCmdFileOfferReply:
    case kCmdFileSendCancel:
    case kCmdFileRecvCancel:
    case kCmdFileToOffline:
      OnFileCommand(s, p);
      break;
    case kCmdSaveContactGroup:
    case kCmdDeleteContactGroup:
    case kCmdAddContact:
    case kCmdRemoveContact:
    case kCmdClearRecentContacts:
    case kCmdRemoveRecentContact:
      OnContactCommand(s, p);
      break;
    default:
      zpserver::Debug("ignored command " + std::to_string(p.Command()) + " from " + Who(s));
      break;
  }
}

void TzpMessagingService::Hold(TzpSession& s, TzpNetPacket& p) {
  if (s.held.size() >= kMaxHeldPackets || !sessions_.Hold(&s, &p, kMaxHeldBytes, kMaxHeldBytesTotal))
    Drop(s, p, s.IsOnline() ? "too many packets during a password check" : "not logged in");
}

void TzpMessagingService::ReleaseHeld(TzpSession& s) {
  // A held login makes the session busy again; what follows it keeps waiting.
  while (!s.busy && s.IsOnline() && !s.held.empty()) {
    TzpNetPacket* p = sessions_.TakeHeld(&s);
    try {
      Dispatch(s, *p);
    } catch (const std::exception& e) {
      zpserver::Log(std::string("packet handler failed: ") + e.what());
    }
    p->Release();
  }
}

void TzpMessagingService::Drop(const TzpSession& s, const TzpNetPacket& p, const std::string& why) {
  zpserver::Log("dropped command " + std::to_string(p.Command()) + " from " + Who(s) + ": " + why);
}

TzpNetPacket* TzpMessagingService::Begin(uint32_t command, uint8_t success) {
  TzpNetPacket* p = outgoing_.Get(false);
  p->SetCommand(command);
  p->BeginWrite(success);
  return p;
}

bool TzpMessagingService::Send(TzpSession& s, TzpNetPacket* p) {
  const bool ok = s.unit->Write(p, false);
  p->Release();
  return ok;
}

bool TzpMessagingService::SendBody(TzpSession& s, uint32_t command, std::string_view body) {
  TzpNetPacket* p = Begin(command);
  p->WriteBytes(body.data(), body.size());
  return Send(s, p);
}

void TzpMessagingService::WriteTable(TzpNetPacket& p, const TzpDataSet& table) {
  TzpCompress::WriteDataSet(p, table, config_.recordsetFormat);
}

std::string TzpMessagingService::Who(const TzpSession& s) const {
  std::string who =
      s.loginCode.empty() ? std::string("#") + std::to_string(s.id) : zpserver::LogSafe(s.loginCode);
  return who + "@" + s.peerAddress;
}

namespace zpserver {

std::string ClampChars(const std::string& utf8, size_t maxChars) {
  size_t chars = 0;
  for (size_t i = 0; i < utf8.size(); ++i) {
    // Count lead bytes only; continuation bytes are 10xxxxxx.
    if ((static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80) {
      if (chars == maxChars) return utf8.substr(0, i);
      ++chars;
    }
  }
  return utf8;
}

}  // namespace zpserver
