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
};

struct TzpSession {
  uint64_t id = 0;  // unique for the life of the server; results of background work name it
  TzpRef<TzpCommUnit> unit;
  std::string peerAddress;
  TzpServerSessionState state = TzpServerSessionState::Anonymous;
  std::string userID;
  std::string loginCode;
  int32_t status = 0;  // presence code the user chose
  // The organisation (157) was sent here: presence changes are told here from then on.
  bool hasOrganisation = false;
  // A password check runs in the background; packets wait in `held` until it ends.
  bool busy = false;
  uint64_t evictedAtTick = 0;
  // Packets that arrived before login or during a password check, in arrival order.
  std::deque<TzpRef<TzpNetPacket>> held;
  size_t heldBytes = 0;

  bool IsOnline() const { return state == TzpServerSessionState::Online; }
};
