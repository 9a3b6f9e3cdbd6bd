/*
 * Owns each file-port session in byUnit_, keyed by its unit pointer. byUser_ holds non-owning
 * pointers to the session that receives for each user. Bind stamps each login with a rising
 * sequence number. When a receiving session stops, the user's other session with the highest
 * sequence takes over. Remove must run before a session is erased, so that byUser_ and held-back
 * sources never refer to it.
 */
#include "server/TzpFileConnections.h"

#include "platform/ZpSystem.h"

TzpFileSession* TzpFileConnections::Add(TzpRef<TzpCommUnit> unit) {
  // The key is taken before the unit is moved into the session.
  const TzpCommUnit* key = unit.get();
  if (Find(key)) return nullptr;  // the same unit cannot open twice
  auto s = std::make_unique<TzpFileSession>();
  s->id = nextSessionId_++;
  s->peerAddress = unit->PeerAddress();
  s->unit = std::move(unit);
  TzpFileSession* raw = s.get();
  byUnit_.emplace(key, std::move(s));
  return raw;
}

TzpFileSession* TzpFileConnections::Find(const TzpCommUnit* unit) const {
  auto it = byUnit_.find(unit);
  return it == byUnit_.end() ? nullptr : it->second.get();
}

TzpFileSession* TzpFileConnections::FindById(uint64_t id) const {
  for (const auto& [u, s] : byUnit_)
    if (s->id == id) return s.get();
  return nullptr;
}

TzpFileSession* TzpFileConnections::FileConnectionOf(const std::string& userID) const {
  auto it = byUser_.find(userID);
  return it == byUser_.end() ? nullptr : it->second;
}

std::vector<TzpFileSession*> TzpFileConnections::All() const {
  std::vector<TzpFileSession*> out;
  for (const auto& [u, s] : byUnit_) out.push_back(s.get());
  return out;
}

void TzpFileConnections::Bind(TzpFileSession& s, const std::string& userID, uint64_t loginId) {
  s.userID = userID;
  s.loginId = loginId;
  // The sequence orders logins, so whichever connection was bound last counts as newest.
  s.loginSeq = nextLoginSeq_++;
  // Rebinding the same user replaces the earlier receiver in byUser_.
  byUser_[userID] = &s;
}

void TzpFileConnections::Unbind(TzpFileSession& s) {
  StopReceiving(s);
  s.userID.clear();
  s.loginId = 0;
}

void TzpFileConnections::StopReceiving(TzpFileSession& s) {
  // Only the current receiver is replaced. A session that was not receiving leaves byUser_ as it
  // is.
  if (auto it = byUser_.find(s.userID); it != byUser_.end() && it->second == &s) {
    byUser_.erase(it);
    // The user's next newest connection, if any, receives from now on.
    TzpFileSession* next = nullptr;
    for (const auto& [u, other] : byUnit_)
      if (other.get() != &s && other->userID == s.userID && (!next || other->loginSeq > next->loginSeq))
        next = other.get();
    if (next) byUser_[s.userID] = next;
  }
}

void TzpFileConnections::Remove(TzpFileSession& s) {
  // Held-back sources are resumed first, so no other session stays paused waiting on this one.
  ResumeSources(s);
  s.inFlight.clear();
  Unbind(s);
  // Reads are resumed before the erase, because erasing destroys the session along with its
  // reference to the unit.
  if (s.readsPaused) s.unit->ResumeReads();
  byUnit_.erase(s.unit.get());
}

void TzpFileConnections::Clear() {
  while (!byUnit_.empty()) Remove(*byUnit_.begin()->second);
}

bool TzpFileConnections::SendTracked(TzpFileSession& s, TzpRef<TzpNetPacket> p, uint64_t downloadId) {
  if (!s.unit->Write(p.get(), ZpIfClosed::kReturnFalse, ZpSplit::kWhole)) return false;
  // The tick restarts only when the queue was empty, so it measures from the first write still
  // pending.
  if (s.inFlight.empty()) s.lastWriteDoneTick = zp::TickCount64();
  const TzpNetPacket* key = p.get();
  // The entry is keyed by the packet pointer, and the stored reference keeps the packet alive
  // until its write completes.
  s.inFlight.emplace(key, TzpChunkInFlight{std::move(p), downloadId});
  // A downloadId of 0 marks a chunk that is not part of a download, and it does not count toward
  // downloadsInFlight.
  if (downloadId != 0) ++s.downloadsInFlight;
  return true;
}

void TzpFileConnections::ResumeSources(TzpFileSession& receiver) {
  for (uint64_t id : receiver.pausedSources) {
    TzpFileSession* source = FindById(id);
    // Sources that have since gone, or that were already resumed, are skipped.
    if (!source || !source->readsPaused) continue;
    source->readsPaused = false;
    source->unit->ResumeReads();
  }
  receiver.pausedSources.clear();
}
