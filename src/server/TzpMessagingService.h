#pragma once
// The messaging port: routes each command of a session to the handler of its domain (login,
// presence, chat relay, teams, contacts, file offers), holds what arrives before login or
// during a password check, and closes idle and evicted connections.
// Runs on the logic thread. Before login only 151, 157, 152, 154 and 452 are served; other
// packets wait (bounded) until the login on that connection succeeds and are dropped when it
// fails.
#include <cstddef>
#include <cstdint>

#include "server/TzpChatRelay.h"
#include "server/TzpConnectionDeadlines.h"
#include "server/TzpConnectionSink.h"
#include "server/TzpContactHandler.h"
#include "server/TzpFileOfferHandler.h"
#include "server/TzpLoginHandler.h"
#include "server/TzpPresenceHandler.h"
#include "server/TzpReplySender.h"
#include "server/TzpTeamHandler.h"
#include "server/TzpTeamRelay.h"

class TzpNetPacketAllocator;
class TzpPasswordWorker;
class TzpServerLoop;
class TzpServerStore;
class TzpSessionRegistry;
struct TzpServerConfig;
struct TzpSession;

class TzpMessagingService : public TzpConnectionSink, private TzpLoginEvents {
 public:
  // Packets that may wait for a login or a password check: per connection and in all.
  static constexpr size_t kMaxHeldPackets = 1000;
  static constexpr size_t kMaxHeldBytes = size_t(64) << 20;
  static constexpr size_t kMaxHeldBytesTotal = size_t(512) << 20;
  // An evicted connection gets this long to read its 155 before it is closed.
  static constexpr uint32_t kEvictGraceMs = 2000;

  TzpMessagingService(const TzpServerConfig& config, TzpServerStore& store, TzpSessionRegistry& sessions,
                      TzpServerLoop& loop, TzpPasswordWorker& passwords, TzpNetPacketAllocator& outgoing);

  void OnOpened(TzpRef<TzpCommUnit> unit) override;
  void OnPacket(TzpCommUnit* unit, TzpNetPacket& packet) override;
  void OnClosed(TzpCommUnit* unit) override;

  // Closes idle connections and evicted ones whose grace has passed. Logic thread tick.
  void OnTick();
  const TzpPresenceHandler& Presence() const { return presence_; }

 private:
  void Dispatch(TzpSession& s, TzpNetPacket& p);
  void DispatchOnline(TzpSession& s, TzpNetPacket& p);
  void Hold(TzpSession& s, TzpNetPacket& p);

  // TzpLoginEvents.
  void OnLoggedIn(TzpSession& s, TzpLoginKind kind) override;
  void OnCheckDone(TzpSession& s) override;

  const TzpServerConfig& config_;
  TzpSessionRegistry& sessions_;
  TzpConnectionDeadlines deadlines_;
  TzpReplySender sender_;
  TzpPresenceHandler presence_;
  TzpLoginHandler login_;
  TzpChatRelay chat_;
  TzpTeamHandler teams_;
  TzpTeamRelay teamRelay_;
  TzpContactHandler contacts_;
  TzpFileOfferHandler fileOffers_;
};
