#pragma once
// Conversions of stored texts to numbers and flags, with a default for anything else.
#include <cstdint>
#include <string>

// A decimal 32-bit integer with an optional sign and surrounding blanks; `def` for anything else
// (empty text, other characters, out of range).
int32_t StrToIntDef(const std::string& text, int32_t def);
// "true"/"false" in any case, or a number (non-zero is true); `def` for anything else.
bool StrToBoolDef(const std::string& text, bool def);
