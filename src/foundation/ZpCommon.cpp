/*
 * Thin wrappers that expose the platform's GUID, error text, temporary file and INI helpers as
 * plain functions.
 */
#include "foundation/ZpCommon.h"

#include "platform/ZpIniFile.h"
#include "platform/ZpSystem.h"

std::string NewGuidText() { return zp::NewUuidText(); }

std::string SystemErrorText(int32_t code) {
  std::string s = zp::ErrorText(code);
  // Error texts are capped at 511 bytes.
  if (s.size() > 511) s.resize(511);
  return s;
}

std::string TempFileName(const std::string& prefix) { return zp::CreateTempFile(prefix); }

std::string ReadIniText(const std::string& section, const std::string& key, const std::string& file) {
  return zp::IniRead(file, section, key, "", zp::kIniMaxValue);
}

bool WriteIniText(const std::string& section, const std::string& key, const std::string& value,
                  const std::string& file) {
  return zp::IniWrite(file, section, key, value);
}
