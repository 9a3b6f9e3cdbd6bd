#pragma once
// The sessions of the messaging port, by connection and by logged-in user; the file port looks
// its users up here too. Logic thread only.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "server/TzpOnlineAddresses.h"
#include "server/TzpSession.h"

class TzpSessionRegistry {
 public:
  ~TzpSessionRegistry();

  // Presence as other users see it: 1 to 5 as chosen; offline, invisible (6) and hidden (7) as 0.
  static int32_t VisibleStatus(int32_t status);

  // A session for the connection; a unit already open keeps its first session.
  TzpSession* Add(TzpRef<TzpCommUnit> unit, const std::string& peerAddress);
  TzpSession* Find(TzpCommUnit* unit) const;
  TzpSession* FindById(uint64_t id) const;
  // Removes the session, releasing its unit and held packets.
  void Remove(TzpCommUnit* unit);
  // Releases every session (shutdown).
  void Clear();

  // The online session of a user, or null.
  TzpSession* FindUser(const std::string& userID) const;
  // Makes the session the user's online one as a new login with its file token (the caller has
  // moved any earlier one away); the session's earlier login ends.
  void BindUser(TzpSession* s, const std::string& userID, const std::string& fileToken);
  // Ends the session's login and its claim on its user, if it holds it.
  void UnbindUser(TzpSession* s);
  // Told the number of every login that ends (logout, eviction, close, a new login on the same
  // connection); the file port ends the file sessions of that login. Empty: nobody is told.
  void SetLoginEndedHandler(std::function<void(uint64_t loginId)> handler) {
    loginEnded_ = std::move(handler);
  }
  // What others see of the user: 0 when not online.
  int32_t VisibleStatusOf(const std::string& userID) const;
  // The addresses of the bound sessions; readable from any thread.
  const TzpOnlineAddresses& OnlineAddresses() const { return addresses_; }

  std::vector<TzpSession*> All() const;
  // Sessions that hold the organisation and so want its presence changes: every online one, and
  // those not logged in yet that were given it (only where the server publishes it before login).
  std::vector<TzpSession*> PresenceListeners() const;
  size_t Count() const { return byUnit_.size(); }

  // Packets waiting in sessions: kept (a reference of their own) while within the session's cap
  // and, for a logged-in session, the server-wide one; what a session not logged in holds has no
  // share of that.
  bool Hold(TzpSession* s, TzpNetPacket& p, size_t maxPerSession, size_t maxShared);
  // The oldest held packet of the session, or null.
  TzpRef<TzpNetPacket> TakeHeld(TzpSession* s);
  void DropHeld(TzpSession* s);
  // Bytes held by logged-in sessions (the server-wide budget's use).
  size_t HeldBytes() const { return heldBytes_; }

 private:
  uint64_t nextId_ = 1;
  uint64_t nextLoginId_ = 1;
  size_t heldBytes_ = 0;
  std::function<void(uint64_t)> loginEnded_;
  std::map<TzpCommUnit*, std::unique_ptr<TzpSession>> byUnit_;
  std::map<std::string, TzpSession*> byUser_;
  TzpOnlineAddresses addresses_;  // of the sessions in byUser_
};
