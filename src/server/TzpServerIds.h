#pragma once
// Keys the server makes and the clock of its stored files and offers. Any thread.
#include <cstdint>
#include <string>

namespace zpserver {

// A new GUID text; raises std::runtime_error when none can be made.
std::string NewId();
// Seconds since 1970.
int64_t NowSeconds();

}  // namespace zpserver
