/*
 * Makes new GUID-text keys, throwing when an empty one comes back, and reads the wall clock in
 * whole seconds.
 */
#include "server/TzpServerIds.h"

#include <ctime>
#include <stdexcept>

#include "foundation/ZpCommon.h"

namespace zpserver {

std::string NewId() {
  std::string id = NewGuidText();
  if (id.empty()) throw std::runtime_error("no UUID could be made");
  return id;
}

int64_t NowSeconds() { return static_cast<int64_t>(std::time(nullptr)); }

}  // namespace zpserver
