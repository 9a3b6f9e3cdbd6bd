/*
 * Parses stored text into a 32-bit integer or a flag, returning the caller's default for anything
 * it cannot parse. Both functions first trim spaces, tabs, CRs and LFs from each end.
 */
#include "foundation/ZpTextConvert.h"

#include <strings.h>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace {

std::string TrimBlanks(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  // Text made only of blanks becomes empty.
  if (b == std::string::npos) return {};
  size_t e = s.find_last_not_of(" \t\r\n");
  return s.substr(b, e - b + 1);
}

}  // namespace

int32_t StrToIntDef(const std::string& text, int32_t def) {
  std::string t = TrimBlanks(text);
  const char* first = t.data();
  const char* last = t.data() + t.size();
  // from_chars rejects a leading '+', so it is skipped here, while a leading '-' is left for
  // from_chars. "  42 " gives 42, while "12a" and "2147483648" give def.
  if (first != last && *first == '+') ++first;
  int32_t v = 0;
  auto [end, ec] = std::from_chars(first, last, v, 10);
  if (ec != std::errc() || end != last || first == last) return def;
  return v;
}

bool StrToBoolDef(const std::string& text, bool def) {
  std::string t = TrimBlanks(text);
  if (strcasecmp(t.c_str(), "true") == 0) return true;
  if (strcasecmp(t.c_str(), "false") == 0) return false;
  if (t.empty()) return def;
  char* end = nullptr;
  // errno is cleared first because strtod sets it only on error. "1e999" (ERANGE), "nan" and "2x"
  // give def; "0.0" gives false and "-3" gives true.
  errno = 0;
  double d = std::strtod(t.c_str(), &end);
  if (end != t.c_str() + t.size() || errno == ERANGE || !std::isfinite(d)) return def;
  return d != 0.0;
}
