/*
 * Owns every messaging session, keyed by its connection unit, and indexes the logged-in ones by
 * user. BindUser and UnbindUser keep byUser_ and the online address set in step. Held packets are
 * charged to the session's budget, and also to the shared budget if the session was online when
 * they were held.
 */
#include "server/TzpSessionRegistry.h"

#include "foundation/TzpNetPacket.h"
#include "net/TzpCommUnit.h"

TzpSessionRegistry::~TzpSessionRegistry() { Clear(); }

// For example 3 stays 3, while 6, 7, 0 or a negative value all read as 0.
int32_t TzpSessionRegistry::VisibleStatus(int32_t status) { return status >= 1 && status <= 5 ? status : 0; }

TzpSession* TzpSessionRegistry::Add(TzpRef<TzpCommUnit> unit, const std::string& peerAddress) {
  TzpCommUnit* key = unit.get();
  // The open session keeps its first unit, id and address; the unit passed in is not kept.
  if (TzpSession* open = Find(key)) return open;  // the same unit cannot be open twice
  auto s = std::make_unique<TzpSession>();
  s->id = nextId_++;
  s->unit = std::move(unit);
  s->peerAddress = peerAddress;
  TzpSession* raw = s.get();
  byUnit_.emplace(key, std::move(s));
  return raw;
}

TzpSession* TzpSessionRegistry::Find(TzpCommUnit* unit) const {
  auto it = byUnit_.find(unit);
  return it == byUnit_.end() ? nullptr : it->second.get();
}

TzpSession* TzpSessionRegistry::FindById(uint64_t id) const {
  for (const auto& [u, s] : byUnit_)
    if (s->id == id) return s.get();
  return nullptr;
}

bool TzpSessionRegistry::Hold(TzpSession* s, TzpNetPacket& p, size_t maxPerSession, size_t maxShared) {
  const size_t n = p.Size();
  const bool shared = s->IsOnline();
  // Example: with maxPerSession 1000 and 900 bytes held, a 200-byte packet fails and nothing is
  // kept.
  if (s->heldBytes + n > maxPerSession || (shared && heldBytes_ + n > maxShared)) return false;
  // The shared flag is stored so that TakeHeld refunds the shared budget only for packets charged
  // to it, even if the session logs in meanwhile.
  s->held.push_back({TzpRef<TzpNetPacket>::Share(&p), shared});
  s->heldBytes += n;
  if (shared) heldBytes_ += n;
  return true;
}

TzpRef<TzpNetPacket> TzpSessionRegistry::TakeHeld(TzpSession* s) {
  if (s->held.empty()) return nullptr;
  TzpHeldPacket h = std::move(s->held.front());
  s->held.pop_front();
  s->heldBytes -= h.packet->Size();
  if (h.shared) heldBytes_ -= h.packet->Size();
  return std::move(h.packet);
}

void TzpSessionRegistry::DropHeld(TzpSession* s) {
  while (TakeHeld(s)) {
  }
}

void TzpSessionRegistry::Remove(TzpCommUnit* unit) {
  auto it = byUnit_.find(unit);
  if (it == byUnit_.end()) return;
  // Moved out before the erase so the session stays alive while its login ends and its packets are
  // released.
  std::unique_ptr<TzpSession> s = std::move(it->second);
  byUnit_.erase(it);
  UnbindUser(s.get());
  DropHeld(s.get());
}

void TzpSessionRegistry::Clear() {
  while (!byUnit_.empty()) Remove(byUnit_.begin()->first);
}

TzpSession* TzpSessionRegistry::FindUser(const std::string& userID) const {
  auto it = byUser_.find(userID);
  return it == byUser_.end() ? nullptr : it->second;
}

void TzpSessionRegistry::BindUser(TzpSession* s, const std::string& userID, const std::string& fileToken) {
  UnbindUser(s);
  s->userID = userID;
  s->loginId = nextLoginId_++;
  s->fileToken = fileToken;
  TzpSession*& slot = byUser_[userID];
  // An earlier holder of the user loses its address entry here but keeps its login; a later
  // UnbindUser of it leaves byUser_ alone because the slot no longer points to it.
  if (slot) addresses_.Remove(slot->peerAddress);
  slot = s;
  addresses_.Add(s->peerAddress);
}

void TzpSessionRegistry::UnbindUser(TzpSession* s) {
  auto it = byUser_.find(s->userID);
  if (it != byUser_.end() && it->second == s) {
    byUser_.erase(it);
    addresses_.Remove(s->peerAddress);
  }
  const uint64_t ended = s->loginId;
  s->loginId = 0;
  s->fileToken.clear();
  // A loginId of 0 means no login, so unbinding twice reports only once.
  if (ended != 0 && loginEnded_) loginEnded_(ended);
}

int32_t TzpSessionRegistry::VisibleStatusOf(const std::string& userID) const {
  const TzpSession* s = FindUser(userID);
  return s ? VisibleStatus(s->status) : 0;
}

std::vector<TzpSession*> TzpSessionRegistry::All() const {
  std::vector<TzpSession*> out;
  for (const auto& [u, s] : byUnit_) out.push_back(s.get());
  return out;
}

std::vector<TzpSession*> TzpSessionRegistry::PresenceListeners() const {
  std::vector<TzpSession*> out;
  for (const auto& [u, s] : byUnit_)
    if (s->IsOnline() || (s->state == TzpServerSessionState::Anonymous && s->hasOrganisation))
      out.push_back(s.get());
  return out;
}
