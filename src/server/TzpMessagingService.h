#pragma once
// The messaging port: routes each command of a session to the handler of its domain (login,
// presence, chat relay, teams, contacts, file offers), holds what arrives during a password
// check, and closes idle and evicted connections. Runs on the logic thread.
//
// Before login only 151, 152, 154 and 452 are served. One 157 is kept and answered once the login
// on that connection succeeds (at once where the server publishes its directory before login).
// Other packets wait only behind a login being checked on that connection, a few of them, outside
// the server-wide budget; the rest is dropped and counted.
#include <cstddef>
#include <cstdint>

#include "server/TzpChatRelay.h"
#include "server/TzpConnectionDeadlines.h"
#include "server/TzpConnectionSink.h"
#include "server/TzpContactHandler.h"
#include "server/TzpFileOfferHandler.h"
#include "server/TzpKeptDelivery.h"
#include "server/TzpLoginHandler.h"
#include "server/TzpOfflineKeeper.h"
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
  // Packets that may wait for a password check of a logged-in session: per connection and in all.
  static constexpr size_t kMaxHeldPackets = 1000;
  static constexpr size_t kMaxHeldBytes = size_t(64) << 20;
  static constexpr size_t kMaxHeldBytesTotal = size_t(512) << 20;
  // Packets that may wait behind a login being checked on a connection not logged in yet (a
  // client's queue right after its login).
  static constexpr size_t kMaxHeldBeforeLogin = 64;
  static constexpr size_t kMaxHeldBytesBeforeLogin = size_t(1) << 20;
  // A connection told to go (155, or too many failed logins) gets this long to read it before it
  // is closed.
  static constexpr uint32_t kEvictGraceMs = 2000;

  TzpMessagingService(const TzpServerConfig& config, TzpServerStore& store, TzpSessionRegistry& sessions,
                      TzpServerLoop& loop, TzpPasswordWorker& passwords, TzpNetPacketAllocator& outgoing);

  void OnOpened(TzpRef<TzpCommUnit> unit) override;
  void OnPacket(TzpCommUnit* unit, TzpNetPacket& packet) override;
  void OnClosed(TzpCommUnit* unit) override;
  void OnWritten(TzpCommUnit* unit, TzpNetPacket& packet) override;

  // Closes idle connections and evicted ones whose grace has passed. Logic thread tick.
  void OnTick();
  const TzpPresenceHandler& Presence() const { return presence_; }

 private:
  void Dispatch(TzpSession& s, TzpNetPacket& p);
  void DispatchOnline(TzpSession& s, TzpNetPacket& p);
  void Hold(TzpSession& s, TzpNetPacket& p);
  void OnOrganisationRequest(TzpSession& s, TzpNetPacket& p);

  // TzpLoginEvents.
  void OnLoggedIn(TzpSession& s, TzpLoginKind kind) override;
  void OnCheckDone(TzpSession& s) override;

  const TzpServerConfig& config_;
  TzpSessionRegistry& sessions_;
  TzpConnectionDeadlines deadlines_;
  TzpReplySender sender_;
  TzpPresenceHandler presence_;
  TzpLoginHandler login_;
  TzpOfflineKeeper keeper_;
  TzpKeptDelivery delivery_;
  TzpChatRelay chat_;
  TzpTeamHandler teams_;
  TzpTeamRelay teamRelay_;
  TzpContactHandler contacts_;
  TzpFileOfferHandler fileOffers_;
};
