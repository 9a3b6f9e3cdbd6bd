#pragma once
// Password hashes: Argon2id strings from libsodium (algorithm, cost and salt inside the string).
// Thread-safe. Interactive cost costs tens of milliseconds and 64 MiB per call, so the logic
// thread hands this work to TzpPasswordWorker.
#include <string>

namespace zpserver {

enum class TzpHashCost {
  Interactive,  // every hash the programs make
  Minimal,      // tests only: the least cost libsodium allows
};

// Throws std::runtime_error when libsodium cannot start or runs out of memory.
std::string HashPassword(const std::string& password, TzpHashCost cost = TzpHashCost::Interactive);
// False for a wrong password and for a hash that is not an Argon2id string.
bool VerifyPassword(const std::string& hash, const std::string& password);
// A random password of `length` characters from an alphabet without look-alikes.
std::string RandomPassword(size_t length);

}  // namespace zpserver
