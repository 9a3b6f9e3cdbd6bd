#pragma once
// Common functions of the client: GUID texts, system error texts, temporary files, INI values.
#include <cstdint>
#include <string>

// A new GUID: 36 lower-case characters, 8-4-4-4-12 with hyphens; "" when generation fails.
std::string NewGuidText();
// The system's text for an error code (at most 511 characters).
std::string SystemErrorText(int32_t code);
// A new unique empty file in the temporary folder; up to three characters of the prefix are used.
std::string TempFileName(const std::string& prefix);
// One value of an INI file ("" when absent), at most 255 characters.
std::string ReadIniText(const std::string& section, const std::string& key, const std::string& file);
// True when the value was written.
bool WriteIniText(const std::string& section, const std::string& key, const std::string& value,
                  const std::string& file);
