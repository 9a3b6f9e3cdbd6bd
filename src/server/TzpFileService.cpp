/*
 * Runs the file port: connections are added on open, their packets are dispatched once a file
 * login binds them to a messaging login, and they are removed on close. OnLogin checks the user
 * against the session registry and its token, then hands held relay chunks to the new receiver.
 * When a messaging login ends, its file sessions stop receiving and get a grace deadline. OnTick
 * enforces that deadline along with login deadlines, stalled writes and idle reads. OnWritten
 * releases tracked writes, reports download chunks and reads paused relay sources again.
 */
#include "server/TzpFileService.h"

#include <set>

#include "foundation/TzpNetPacket.h"
#include "net/TzpCommUnit.h"
#include "platform/ZpSystem.h"
#include "protocol/TzpPayloadReader.h"
#include "protocol/ZpCommand.h"
#include "server/TzpFileDisk.h"
#include "server/TzpFileToken.h"
#include "server/TzpRequestLimits.h"
#include "server/TzpServerConfig.h"
#include "server/TzpServerIds.h"
#include "server/TzpServerLog.h"
#include "server/TzpServerStore.h"
#include "server/TzpSessionLog.h"
#include "server/TzpSessionRegistry.h"

using namespace zpserver;

// Members are built in declaration order. stored_, replies_, relay_, uploads_ and downloads_ take
// disk_, connections_ and sender_, so those must stay declared before them.
TzpFileService::TzpFileService(const TzpServerConfig& config, TzpServerStore& store,
                               TzpSessionRegistry& sessions, TzpNetPacketAllocator& outgoing)
    : config_(config),
      store_(store),
      sessions_(sessions),
      deadlines_("file", config.firstFrameTimeoutMs, config.loginTimeoutMs),
      sender_(outgoing, config.recordsetFormat),
      disk_(std::make_unique<TzpFileDisk>(config.dataDir)),
      stored_(store.Files(), *disk_, connections_),
      replies_(connections_, sessions, sender_),
      relay_(store.Offers(), connections_, sender_, config.receiverWaitMs),
      uploads_(config, store.Org(), store.Teams(), store.Files(), *disk_, stored_, replies_, sender_),
      downloads_(store.Teams(), store.Files(), *disk_, stored_, replies_, connections_, sender_) {
  // At start, files on disk whose key has no stored row are removed, and the count is logged only
  // when it is nonzero.
  const std::vector<int64_t> keys = store_.Files().StoredFileKeys();
  if (size_t n = disk_->RemoveOrphans(std::set<int64_t>(keys.begin(), keys.end())))
    Log("removed " + std::to_string(n) + " stray files from the files folder");
  if (!disk_->OwnsFolder()) Log("the files folder was not made by this server: nothing in it is removed");
  sessions_.SetLoginEndedHandler([this](uint64_t loginId) { EndFileSessions(loginId); });
}

TzpFileService::~TzpFileService() {
  // The handler captures this, so it is cleared before the service goes.
  sessions_.SetLoginEndedHandler({});
  Clear();
}

void TzpFileService::OnOpened(TzpRef<TzpCommUnit> unit) {
  if (TzpFileSession* s = connections_.Add(std::move(unit)))
    Debug("file connection " + std::to_string(s->id) + " from " + s->peerAddress);
}

void TzpFileService::OnPacket(TzpCommUnit* unit, TzpNetPacket& packet) {
  if (TzpFileSession* s = connections_.Find(unit)) Dispatch(*s, packet);
}

void TzpFileService::OnClosed(TzpCommUnit* unit) {
  if (TzpFileSession* s = connections_.Find(unit)) {
    Debug("file connection " + std::to_string(s->id) + " closed " + Who(*s));
    LogDroppedBeforeLogin(*s);
    connections_.Remove(*s);
  }
}

void TzpFileService::Dispatch(TzpFileSession& s, TzpNetPacket& p) {
  const ZpCommand cmd = CommandOf(p);
  if (cmd == ZpCommand::cmdHeartbeat) return;
  if (cmd == ZpCommand::cmdFileLogin) return OnLogin(s, p);
  if (!s.LoggedIn()) return DropBeforeLogin(s, p);
  // During the grace after its messaging login ended, a session still takes chunks but no other
  // command.
  if (s.endsAtTick != 0 && cmd != ZpCommand::cmdFileChunk && cmd != ZpCommand::cmdOfflineFileChunk &&
      cmd != ZpCommand::cmdTeamFileChunk)
    return Drop(s, p, "its messaging login has ended");
  switch (cmd) {
    case ZpCommand::cmdFileChunk:
      return relay_.OnDirectChunk(s, p);
    case ZpCommand::cmdOfflineUploadBegin:
      return uploads_.OnUploadBegin(s, p, TzpStoredKind::kOffline);
    case ZpCommand::cmdTeamUploadBegin:
      return uploads_.OnUploadBegin(s, p, TzpStoredKind::kTeam);
    case ZpCommand::cmdOfflineFileChunk:
      return uploads_.OnUploadChunk(s, p, TzpStoredKind::kOffline);
    case ZpCommand::cmdTeamFileChunk:
      return uploads_.OnUploadChunk(s, p, TzpStoredKind::kTeam);
    case ZpCommand::cmdOfflineDownload:
      return downloads_.OnOfflineDownload(s, p);
    case ZpCommand::cmdTeamDownload:
      return downloads_.OnTeamDownload(s, p);
    case ZpCommand::cmdOfflineFileList:
      return downloads_.OnFileList(s);
    case ZpCommand::cmdOfflineSendCancel:
    case ZpCommand::cmdOfflineRecvCancel:
    case ZpCommand::cmdOfflineRecvLater:
      return downloads_.OnOfflineAnswer(s, p);
    case ZpCommand::cmdTeamSendCancel:
    case ZpCommand::cmdTeamRecvCancel:
    case ZpCommand::cmdTeamRecvLater:
      return downloads_.OnTeamAnswer(s, p);
    default:
      Debug("ignored file command " + CommandName(p.Command()) + " from " + Who(s));
      return;
  }
}

void TzpFileService::OnLogin(TzpFileSession& s, TzpNetPacket& p) {
  TzpPayloadReader r(p);
  const std::string userID = r.Text(kMaxIdBytes);
  // The token follows when the client got one with its messaging login.
  const std::string token = r.Ok() && r.Remaining() > 0 ? r.Text(kMaxIdBytes) : std::string();
  const TzpSession* messaging = r.Ok() && !userID.empty() ? sessions_.FindUser(userID) : nullptr;
  const char* refused = nullptr;
  if (!messaging) {
    refused = "not logged in on the messaging port";
  } else if (!token.empty()) {
    if (!FileTokenMatches(messaging->fileToken, token)) refused = "wrong token";
  } else if (!config_.legacyFileLogin) {
    refused = "no token";
  } else if (messaging->peerAddress != s.peerAddress) {
    refused = "no token and another address than the messaging login";
  }
  // A logged-in connection may log in again as its own user, but never as another.
  if (!refused && s.LoggedIn() && s.userID != userID) refused = "a second user on one file connection";
  if (refused) {
    Log("file login refused for " + LogSafe(userID) + " on " + Who(s) + ": " + refused);
    connections_.Unbind(s);
    s.unit->InternalClose();
    return;
  }
  LogDroppedBeforeLogin(s);
  connections_.Bind(s, userID, messaging->loginId);
  // A fresh login cancels any end scheduled by EndFileSessions.
  s.endsAtTick = 0;
  // Chunks may come now; what goes out is paced by the transfers themselves.
  s.unit->SetMaxPendingBytes(kMaxFrameBytes);
  s.unit->SetMaxQueuedWriteBytes(0);
  Log("file login " + Who(s));
  sender_.Send(*s.unit, sender_.Begin(ZpCommand::cmdFileLogin));
  // Held chunks are queued after the login reply.
  relay_.OnReceiverLoggedIn(s);
}

void TzpFileService::EndFileSessions(uint64_t loginId) {
  for (TzpFileSession* s : connections_.All()) {
    if (s->loginId != loginId || !s->LoggedIn()) continue;
    // What the client wrote before its logout (the last chunks of a send) is still taken, for a
    // short while; nothing else is.
    Log("file session " + Who(*s) + " ends with its messaging login");
    connections_.StopReceiving(*s);
    // A loginId of 0 keeps a later end of any login from matching this session again. With a grace
    // of 5000 ms set at tick 100000, the first tick at or after 105000 closes it.
    s->loginId = 0;
    s->endsAtTick = zp::TickCount64() + config_.loginEndGraceMs;
  }
}

void TzpFileService::OnWritten(TzpCommUnit* unit, TzpNetPacket& packet) {
  TzpFileSession* s = connections_.Find(unit);
  if (!s) return;
  auto it = s->inFlight.find(&packet);
  if (it == s->inFlight.end()) return;
  const uint64_t downloadId = it->second.downloadId;
  s->inFlight.erase(it);  // gives back the reference SendTracked kept
  s->lastWriteDoneTick = zp::TickCount64();
  // A write that completed on a connection already closing delivered nothing for sure.
  if (downloadId != 0) downloads_.OnChunkWritten(*s, downloadId, unit->IsValid());
  // Sources are read again only once in-flight writes drop to kResumeSourcesAt (2), well below the
  // pause at 8, so they do not flip on every write.
  if (s->inFlight.size() <= TzpFileRelay::kResumeSourcesAt) connections_.ResumeSources(*s);
}

void TzpFileService::OnTick() {
  const uint64_t now = zp::TickCount64();
  for (TzpFileSession* s : connections_.All()) {
    TzpCommUnit* unit = s->unit.get();
    if (s->endsAtTick != 0 && now >= s->endsAtTick) {
      Log("closing file session " + Who(*s) + ": its messaging login has ended");
      unit->InternalClose();
      continue;
    }
    if (deadlines_.CloseIfOverdue(*unit, s->LoggedIn(), now)) continue;
    // The now > tick guards keep the unsigned difference from wrapping. A connection with writes
    // pending and none finished for idleTimeoutMs is closed as one that stopped reading.
    if (!s->inFlight.empty() && now > s->lastWriteDoneTick &&
        now - s->lastWriteDoneTick >= config_.idleTimeoutMs) {
      Log("closing file connection that stopped reading " + Who(*s));
      unit->InternalClose();
      continue;
    }
    // A connection held back for a slow receiver sends nothing we read: not idle.
    if (s->readsPaused) continue;
    const uint64_t last = unit->LastReceiveTick();
    if (now > last && now - last >= config_.idleTimeoutMs) {
      Log("closing idle file connection " + Who(*s));
      unit->InternalClose();
    }
  }
  relay_.OnTick(now);
  deadlines_.Report();
  const int64_t unixNow = NowSeconds();
  // lastSweep_ starts at 0, so the first tick sweeps, and after that a sweep runs about once every
  // 60 seconds.
  if (unixNow - lastSweep_ >= kSweepEverySeconds) SweepExpired(unixNow);
}

void TzpFileService::SweepExpired(int64_t now) {
  lastSweep_ = now;
  // Passes now − retention and now − 3600: with now 100000 and a retention of 86400, those cutoffs
  // are 13600 and 96400.
  for (int64_t key :
       store_.Files().ExpiredStoredFiles(now - config_.fileRetentionSeconds, now - kFetchedGraceSeconds))
    stored_.Delete(key, "expired");
  // Offers with no traffic for a day, last touched before now − 86400, are deleted.
  store_.Offers().DeleteDirectOffersBefore(now - kDirectOfferLifeSeconds);
}
