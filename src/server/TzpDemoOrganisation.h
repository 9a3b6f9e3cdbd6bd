#pragma once
// The demo organisation: a few departments, twenty users with Chinese names, teams and contact
// groups, written into an empty store.
#include <optional>
#include <string>
#include <vector>

#include "server/TzpPasswordHash.h"

class TzpServerStore;

namespace zpserver {

struct TzpDemoAccount {
  std::string loginCode, password, userID, userName, departName;
  bool admin = false;
};

// Fills the store (which must hold no user yet; std::runtime_error otherwise). Every account
// gets `password` when given, else a random one of its own.
std::vector<TzpDemoAccount> MakeDemoOrganisation(TzpServerStore& store,
                                                 const std::optional<std::string>& password,
                                                 TzpHashCost cost = TzpHashCost::Interactive);

}  // namespace zpserver
