#pragma once
// One connection of the messaging port and who is behind it. Lives on the logic thread, owned
// by the session registry; holds one reference on its unit and one on each held packet.
#include <cstdint>
#include <deque>
#include <string>

#include "foundation/TzpNetPacket.h"
#include "foundation/TzpRef.h"
#include "net/TzpCommUnit.h"

enum class TzpServerSessionState {
  Anonymous,  // connected, not logged in
  Online,     // logged in as userID
  Evicted,    // the account logged in elsewhere: told so (155), closing
  Refused,    // too many failed logins on this connection: told so, closing
};

// A packet waiting for a password check, and whether it counts in the server-wide budget (only
// what a logged-in session holds does).
struct TzpHeldPacket {
  TzpRef<TzpNetPacket> packet;
  bool shared = false;
};

struct TzpSession {
  uint64_t id = 0;  // unique for the life of the server; results of background work name it
  TzpRef<TzpCommUnit> unit;
  std::string peerAddress;
  TzpServerSessionState state = TzpServerSessionState::Anonymous;
  std::string userID;
  std::string loginCode;
  int32_t status = 0;  // presence code the user chose
  // The current login: its number (unique for the life of the server, 0 while there is none) and
  // the secret its file login must bring. The file port's sessions of a login end with it.
  uint64_t loginId = 0;
  std::string fileToken;
  // The organisation (157) was sent here: presence changes are told here from then on.
  bool hasOrganisation = false;
  // The organisation was asked for before login: it is sent once the login succeeds.
  bool organisationWanted = false;
  // A password check waits or runs in the background; packets wait in `held` until it ends.
  bool busy = false;
  uint32_t failedLogins = 0;      // on this connection
  uint64_t closingSinceTick = 0;  // Evicted or Refused: when it was told
  // Packets that arrived during a password check, in arrival order.
  std::deque<TzpHeldPacket> held;
  size_t heldBytes = 0;
  // Packets not served because the session had not logged in, logged once (TzpSessionLog).
  uint32_t droppedBeforeLogin = 0;
  uint32_t firstDroppedCommand = 0;

  bool IsOnline() const { return state == TzpServerSessionState::Online; }
  // Told to go and closing: nothing it sends is served.
  bool Closing() const {
    return state == TzpServerSessionState::Evicted || state == TzpServerSessionState::Refused;
  }
};
