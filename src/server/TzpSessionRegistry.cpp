#include "server/TzpSessionRegistry.h"

#include "foundation/TzpNetPacket.h"
#include "net/TzpCommUnit.h"

TzpSessionRegistry::~TzpSessionRegistry() { Clear(); }

int32_t TzpSessionRegistry::VisibleStatus(int32_t status) { return status >= 1 && status <= 5 ? status : 0; }

TzpSession* TzpSessionRegistry::Add(TzpCommUnit* unit, const std::string& peerAddress) {
  auto s = std::make_unique<TzpSession>();
  s->id = nextId_++;
  s->unit = unit;
  s->peerAddress = peerAddress;
  TzpSession* raw = s.get();
  auto [it, inserted] = byUnit_.emplace(unit, std::move(s));
  if (!inserted) {
    // The same unit cannot be open twice; keep the first and give back this reference.
    unit->Release();
    return it->second.get();
  }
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

bool TzpSessionRegistry::Hold(TzpSession* s, TzpNetPacket* p, size_t maxPerSession, size_t maxTotal) {
  const size_t n = p->Size();
  if (s->heldBytes + n > maxPerSession || heldBytes_ + n > maxTotal) return false;
  p->AddRef();
  s->held.push_back(p);
  s->heldBytes += n;
  heldBytes_ += n;
  return true;
}

TzpNetPacket* TzpSessionRegistry::TakeHeld(TzpSession* s) {
  if (s->held.empty()) return nullptr;
  TzpNetPacket* p = s->held.front();
  s->held.pop_front();
  s->heldBytes -= p->Size();
  heldBytes_ -= p->Size();
  return p;
}

void TzpSessionRegistry::DropHeld(TzpSession* s) {
  while (TzpNetPacket* p = TakeHeld(s)) p->Release();
}

void TzpSessionRegistry::Remove(TzpCommUnit* unit) {
  auto it = byUnit_.find(unit);
  if (it == byUnit_.end()) return;
  std::unique_ptr<TzpSession> s = std::move(it->second);
  byUnit_.erase(it);
  UnbindUser(s.get());
  DropHeld(s.get());
  s->unit->Release();
}

void TzpSessionRegistry::Clear() {
  while (!byUnit_.empty()) Remove(byUnit_.begin()->first);
}

TzpSession* TzpSessionRegistry::FindUser(const std::string& userID) const {
  auto it = byUser_.find(userID);
  return it == byUser_.end() ? nullptr : it->second;
}

void TzpSessionRegistry::BindUser(TzpSession* s, const std::string& userID) {
  UnbindUser(s);
  s->userID = userID;
  byUser_[userID] = s;
}

void TzpSessionRegistry::UnbindUser(TzpSession* s) {
  auto it = byUser_.find(s->userID);
  if (it != byUser_.end() && it->second == s) byUser_.erase(it);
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
