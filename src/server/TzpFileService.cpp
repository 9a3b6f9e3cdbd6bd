// The file port's connections: open and close, dispatch, the file login, write completions,
// idle and stall checks.
#include "server/TzpFileService.h"

#include <set>

#include "filetransfer/ZpFileCommands.h"
#include "foundation/TzpNetPacket.h"
#include "foundation/TzpNetPacketAllocator.h"
#include "net/TzpCommUnit.h"
#include "platform/ZpSystem.h"
#include "server/TzpFileDisk.h"
#include "protocol/TzpPayloadReader.h"
#include "server/TzpServerLog.h"
#include "server/TzpServerStore.h"
#include "server/TzpSessionRegistry.h"

TzpFileService::TzpFileService(const TzpServerConfig& config, TzpServerStore& store,
                               TzpSessionRegistry& sessions, TzpNetPacketAllocator& outgoing)
    : config_(config),
      store_(store),
      sessions_(sessions),
      outgoing_(outgoing),
      disk_(std::make_unique<TzpFileDisk>(config.dataDir)) {
  const std::vector<int64_t> keys = store_.StoredFileKeys();
  if (size_t n = disk_->RemoveOrphans(std::set<int64_t>(keys.begin(), keys.end())))
    zpserver::Log("removed " + std::to_string(n) + " stray files from the files folder");
}

TzpFileService::~TzpFileService() { Clear(); }

void TzpFileService::Clear() {
  while (!byUnit_.empty()) Remove(*byUnit_.begin()->second);
}

TzpFileSession* TzpFileService::Find(TzpCommUnit* unit) const {
  auto it = byUnit_.find(unit);
  return it == byUnit_.end() ? nullptr : it->second.get();
}

TzpFileSession* TzpFileService::FindById(uint64_t id) const {
  for (const auto& [u, s] : byUnit_)
    if (s->id == id) return s.get();
  return nullptr;
}

TzpFileSession* TzpFileService::FileConnectionOf(const std::string& userID) const {
  auto it = byUser_.find(userID);
  return it == byUser_.end() ? nullptr : it->second;
}

void TzpFileService::OnOpened(TzpCommUnit* unit) {
  auto s = std::make_unique<TzpFileSession>();
  s->id = nextSessionId_++;
  s->unit = unit;
  s->peerAddress = unit->PeerAddress();
  zpserver::Debug("file connection " + std::to_string(s->id) + " from " + s->peerAddress);
  if (!byUnit_.emplace(unit, std::move(s)).second) unit->Release();  // the same unit cannot open twice
}

void TzpFileService::OnPacket(TzpCommUnit* unit, TzpNetPacket& packet) {
  if (TzpFileSession* s = Find(unit)) Dispatch(*s, packet);
}

void TzpFileService::OnClosed(TzpCommUnit* unit) {
  if (TzpFileSession* s = Find(unit)) {
    zpserver::Debug("file connection " + std::to_string(s->id) + " closed " + Who(*s));
    Remove(*s);
  }
}

void TzpFileService::Remove(TzpFileSession& s) {
  ResumeSources(s);
  for (auto& [packet, download] : s.inFlight) packet->Release();
  s.inFlight.clear();
  Unbind(s);
  if (s.readsPaused) s.unit->ResumeReads();
  TzpCommUnit* unit = s.unit;
  byUnit_.erase(unit);
  unit->Release();
}

void TzpFileService::Unbind(TzpFileSession& s) {
  if (auto it = byUser_.find(s.userID); it != byUser_.end() && it->second == &s) {
    byUser_.erase(it);
    // The user's next newest connection, if any, receives from now on.
    TzpFileSession* next = nullptr;
    for (const auto& [u, other] : byUnit_)
      if (other.get() != &s && other->userID == s.userID && (!next || other->loginSeq > next->loginSeq))
        next = other.get();
    if (next) byUser_[s.userID] = next;
  }
  s.userID.clear();
}

void TzpFileService::Dispatch(TzpFileSession& s, TzpNetPacket& p) {
  const uint32_t cmd = p.Command();
  if (cmd == cmdFileHeartbeat) return;
  if (cmd == cmdFileLogin) return OnLogin(s, p);
  if (!s.LoggedIn()) return Drop(s, p, "no file login");
  switch (cmd) {
    case cmdFileChunk:
      return OnDirectChunk(s, p);
    case cmdOfflineUploadBegin:
      return OnUploadBegin(s, p, false);
    case cmdTeamUploadBegin:
      return OnUploadBegin(s, p, true);
    case cmdOfflineFileChunk:
      return OnUploadChunk(s, p, false);
    case cmdTeamFileChunk:
      return OnUploadChunk(s, p, true);
    case cmdOfflineDownload:
      return OnOfflineDownload(s, p);
    case cmdTeamDownload:
      return OnTeamDownload(s, p);
    case cmdOfflineFileList:
      return OnFileList(s);
    case cmdOfflineSendCancel:
    case cmdOfflineRecvCancel:
    case cmdOfflineRecvLater:
      return OnOfflineAnswer(s, p);
    case cmdTeamSendCancel:
    case cmdTeamRecvCancel:
    case cmdTeamRecvLater:
      return OnTeamAnswer(s, p);
    default:
      zpserver::Debug("ignored file command " + std::to_string(cmd) + " from " + Who(s));
      return;
  }
}

void TzpFileService::OnLogin(TzpFileSession& s, TzpNetPacket& p) {
  TzpPayloadReader r(p);
  const std::string userID = r.Text(kMaxIdBytes);
  // The user must be online on the messaging port, from this very address.
  const TzpSession* messaging = r.Ok() && !userID.empty() ? sessions_.FindUser(userID) : nullptr;
  if (!messaging || messaging->peerAddress != s.peerAddress) {
    zpserver::Log("file login refused for " + zpserver::LogSafe(userID) + " from " + s.peerAddress);
    Unbind(s);  // a refused login leaves the connection logged in as nobody
    TzpNetPacket* reply = Begin(cmdFileLogin, 0);
    reply->WriteText(kLoginRefusedText);
    Send(s.unit, reply);
    return;
  }
  if (s.LoggedIn() && s.userID != userID) {
    Drop(s, p, "a second user on one file connection");
    s.unit->InternalClose();
    return;
  }
  s.userID = userID;
  s.loginSeq = nextLoginSeq_++;
  byUser_[userID] = &s;
  zpserver::Log("file login " + Who(s));
  Send(s.unit, Begin(cmdFileLogin));
}

void TzpFileService::OnWritten(TzpCommUnit* unit, TzpNetPacket& packet) {
  TzpFileSession* s = Find(unit);
  if (!s) return;
  auto it = s->inFlight.find(&packet);
  if (it == s->inFlight.end()) return;
  const uint64_t downloadId = it->second;
  s->inFlight.erase(it);
  packet.Release();  // the reference SendTracked kept
  s->lastWriteDoneTick = zp::TickCount64();
  if (downloadId != 0) {
    --s->downloadsInFlight;
    // A write that completed on a connection already closing delivered nothing for sure.
    const bool delivered = unit->IsValid();
    for (auto d = s->downloads.begin(); d != s->downloads.end(); ++d) {
      if (d->id != downloadId) continue;
      if (delivered && ++d->delivered == d->chunkCount) {
        const TzpFileDownload done = *d;
        s->downloads.erase(d);
        OnDownloadDelivered(*s, done);
      }
      break;
    }
    PumpDownloads(*s);
  }
  if (s->inFlight.size() <= kResumeSourcesAt) ResumeSources(*s);
}

void TzpFileService::OnTick() {
  const uint64_t now = zp::TickCount64();
  for (const auto& [unit, s] : byUnit_) {
    if (!s->inFlight.empty() && now > s->lastWriteDoneTick &&
        now - s->lastWriteDoneTick >= config_.idleTimeoutMs) {
      zpserver::Log("closing file connection that stopped reading " + Who(*s));
      unit->InternalClose();
      continue;
    }
    // A connection held back for a slow receiver sends nothing we read: not idle.
    if (s->readsPaused) continue;
    const uint64_t last = unit->LastReceiveTick();
    if (now > last && now - last >= config_.idleTimeoutMs) {
      zpserver::Log("closing idle file connection " + Who(*s));
      unit->InternalClose();
    }
  }
  const int64_t unixNow = TzpServerStore::NowSeconds();
  if (unixNow - lastSweep_ >= kSweepEverySeconds) SweepExpired(unixNow);
}

void TzpFileService::SweepExpired(int64_t now) {
  lastSweep_ = now;
  for (int64_t key :
       store_.ExpiredStoredFiles(now - config_.fileRetentionSeconds, now - kFetchedGraceSeconds))
    DeleteStored(key, "expired");
  store_.DeleteDirectOffersBefore(now - kDirectOfferLifeSeconds);
}

void TzpFileService::Drop(const TzpFileSession& s, const TzpNetPacket& p, const std::string& why) {
  zpserver::Log("dropped file command " + std::to_string(p.Command()) + " from " + Who(s) + ": " + why);
}

std::string TzpFileService::Who(const TzpFileSession& s) const {
  return (s.userID.empty() ? "#" + std::to_string(s.id) : zpserver::LogSafe(s.userID)) + "@" + s.peerAddress;
}

TzpNetPacket* TzpFileService::Begin(uint32_t command, uint8_t success) {
  TzpNetPacket* p = outgoing_.Get(false);
  p->SetCommand(command);
  p->BeginWrite(success);
  return p;
}

bool TzpFileService::Send(TzpCommUnit* unit, TzpNetPacket* p) {
  const bool ok = unit->Write(p, false);
  p->Release();
  return ok;
}

bool TzpFileService::SendTracked(TzpFileSession& s, TzpNetPacket* p, uint64_t downloadId) {
  if (!s.unit->Write(p, false, false)) {
    p->Release();
    return false;
  }
  if (s.inFlight.empty()) s.lastWriteDoneTick = zp::TickCount64();
  s.inFlight.emplace(p, downloadId);
  if (downloadId != 0) ++s.downloadsInFlight;
  return true;
}
