#pragma once
// Caps on what a client may send, in wire bytes, and on what the server keeps of a name.
// Both ports; any thread.
#include <cstddef>
#include <cstdint>
#include <string>

namespace zpserver {

inline constexpr size_t kMaxIdBytes = 64;
inline constexpr size_t kMaxNameBytes = 1024;
inline constexpr size_t kMaxPasswordBytes = 256;
inline constexpr size_t kMaxTransferNameBytes = 255;
inline constexpr size_t kMaxFileNameBytes = 1024;
// Names, signatures and remarks are kept to this many characters.
inline constexpr size_t kMaxNameChars = 100;
// Presence codes a client may choose: 0 to this.
inline constexpr int32_t kHighestStatus = 7;

// The text cut to at most maxChars characters, never inside one.
inline std::string ClampChars(const std::string& utf8, size_t maxChars) {
  size_t chars = 0;
  for (size_t i = 0; i < utf8.size(); ++i) {
    // Count lead bytes only; continuation bytes are 10xxxxxx.
    if ((static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80) {
      if (chars == maxChars) return utf8.substr(0, i);
      ++chars;
    }
  }
  return utf8;
}

}  // namespace zpserver
