/*
 * Creates the random hex token that a file login must present, and checks a presented token
 * against the expected one using libsodium's constant-time comparison.
 */
#include "server/TzpFileToken.h"

#include <sodium.h>

#include <stdexcept>

namespace zpserver {

std::string NewFileToken() {
  if (sodium_init() < 0) throw std::runtime_error("libsodium cannot be initialised");
  unsigned char bytes[kFileTokenBytes];
  randombytes_buf(bytes, sizeof bytes);
  // Two hex digits per byte plus the terminating NUL: 33 characters for 16 bytes.
  char hex[kFileTokenBytes * 2 + 1];
  sodium_bin2hex(hex, sizeof hex, bytes, sizeof bytes);
  sodium_memzero(bytes, sizeof bytes);
  return hex;
}

bool FileTokenMatches(const std::string& expected, const std::string& given) {
  // The length is no secret: every token has the same.
  if (expected.empty() || expected.size() != given.size()) return false;
  return sodium_memcmp(expected.data(), given.data(), expected.size()) == 0;
}

}  // namespace zpserver
