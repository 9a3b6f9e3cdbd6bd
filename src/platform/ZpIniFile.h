#pragma once
// INI profile files in place of the system's profile functions: sections and keys are matched
// without regard to case, values are trimmed and lose one pair of enclosing quotes, and a read
// returns at most `maxChars` bytes (the profile functions' buffer of 256 holds 255).
#include <string>

namespace zp {

constexpr size_t kIniMaxValue = 255;

// The value, or `def` when the file, the section or the key is missing.
std::string IniRead(const std::string& file, const std::string& section, const std::string& key,
                    const std::string& def = "", size_t maxChars = kIniMaxValue);

// Sets the value, creating the file, the section and the key as needed; the file is replaced
// atomically. False when it cannot be written.
bool IniWrite(const std::string& file, const std::string& section, const std::string& key,
              const std::string& value);

}  // namespace zp
