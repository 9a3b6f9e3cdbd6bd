#pragma once
// The secret of one messaging login that its file login (251) must bring: random, hex, compared in
// constant time. Any thread.
#include <cstddef>
#include <string>

namespace zpserver {

// Random bytes in a token; it travels as twice as many hex digits.
inline constexpr size_t kFileTokenBytes = 16;

// A fresh token from the system's random source. Throws std::runtime_error when it cannot start.
std::string NewFileToken();
// True when `given` is the non-empty `expected`; the time taken does not depend on where they
// differ.
bool FileTokenMatches(const std::string& expected, const std::string& given);

}  // namespace zpserver
