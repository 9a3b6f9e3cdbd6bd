/*
 * Wraps libsodium for the server's passwords: each call first makes sure the library is
 * initialised, then hashes with Argon2id at one of two cost levels, checks a password against a
 * stored hash string, or draws a random password from a fixed alphabet.
 */
#include "server/TzpPasswordHash.h"

#include <sodium.h>

#include <stdexcept>

namespace zpserver {
namespace {

void EnsureSodium() {
  // A function-local static runs sodium_init once even under concurrent first calls; libsodium
  // answers 1 when already initialised, hence the >= 0 test.
  static const bool ready = sodium_init() >= 0;
  if (!ready) throw std::runtime_error("libsodium cannot be initialised");
}

}  // namespace

std::string HashPassword(const std::string& password, TzpHashCost cost) {
  EnsureSodium();
  const bool minimal = cost == TzpHashCost::Minimal;
  const unsigned long long ops = minimal ? crypto_pwhash_OPSLIMIT_MIN : crypto_pwhash_OPSLIMIT_INTERACTIVE;
  const size_t mem = minimal ? crypto_pwhash_MEMLIMIT_MIN : crypto_pwhash_MEMLIMIT_INTERACTIVE;
  char out[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_str_alg(out, password.data(), password.size(), ops, mem, crypto_pwhash_ALG_ARGON2ID13) !=
      0)
    throw std::runtime_error("password hashing ran out of memory");
  return out;
}

bool VerifyPassword(const std::string& hash, const std::string& password) {
  EnsureSodium();
  // The hash must leave room for a terminator in the buffer and start with the Argon2id prefix
  // (rfind at position 0 is a starts-with test).
  if (hash.size() >= crypto_pwhash_STRBYTES || hash.rfind(crypto_pwhash_argon2id_STRPREFIX, 0) != 0)
    return false;
  // Zero-filled, so the copied hash ends in a null for crypto_pwhash_str_verify.
  char buf[crypto_pwhash_STRBYTES] = {};
  hash.copy(buf, hash.size());
  return crypto_pwhash_str_verify(buf, password.data(), password.size()) == 0;
}

std::string RandomPassword(size_t length) {
  EnsureSodium();
  static constexpr char kAlphabet[] = "abcdefghijkmnpqrstuvwxyzACDEFGHJKLMNPQRTUVWXY346789";
  std::string out;
  out.reserve(length);
  // sizeof counts the terminating null, so subtracting one keeps every index on a letter;
  // randombytes_uniform picks each index with equal chance.
  for (size_t i = 0; i < length; ++i) out.push_back(kAlphabet[randombytes_uniform(sizeof kAlphabet - 1)]);
  return out;
}

}  // namespace zpserver
