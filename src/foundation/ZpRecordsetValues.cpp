/*
 * Converts recordset column values between their binary forms and text or double. It handles OLE
 * dates (days from 1899-12-30 with the time as a fraction) to and from calendar parts and 100 ns
 * file-time ticks, 128-bit scaled decimals, GUIDs, hex byte strings, UTF-16LE and code-page text
 * to UTF-8, and floating-point text. Date conversions all pass through DateParts: file times reach
 * OLE dates through OleDateFromParts and come back through OleDateToParts. FixedSizeOf gives the
 * stored width of the fixed-size column types, and IsKnownType relies on it.
 */
#include "foundation/ZpRecordsetValues.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/ZpCodePage.h"
#include "platform/ZpDateTime.h"

namespace zp::recordset {
namespace {

constexpr long kSecondsPerDay = 86400;
constexpr double kNanosPerDay = 86400e9;
constexpr uint64_t kFileTimeTicksPerDay = 864000000000ULL;
constexpr uint64_t kFileTimeTicksPerSecond = 10000000ULL;
constexpr int kMaxDecimalScale = 38;
// 0100-01-01 and 9999-12-31 as day counts: the range every date type can hold.
constexpr double kMinOleDate = -657434.0;
constexpr double kMaxOleDate = 2958465.99999999;

// Both epochs are used only as differences of DaysFromCivil results, so that function's own origin
// cancels out.
const long kOleEpoch = DaysFromCivil(1899, 12, 30);
const long kFileTimeEpoch = DaysFromCivil(1601, 1, 1);

// Powers of ten up to 1e22 are exact doubles and come from the table. Other powers come from
// std::pow and may carry rounding.
double Pow10(int n) {
  static const double kExact[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                  1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  if (n >= 0 && n <= 22) return kExact[n];
  return std::pow(10.0, n);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Encodes a code point as one to four UTF-8 bytes chosen by its range, e.g. U+00E9 gives C3 A9.
void AppendCodePointImpl(uint32_t cp, std::string& out) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// std::to_chars writes a lower-case exponent; this turns 1e+20 into 1E+20.
std::string UpperExponent(const char* begin, const char* end) {
  std::string s(begin, end);
  for (char& c : s)
    if (c == 'e') c = 'E';
  return s;
}

}  // namespace

// Negative day counts subtract the time fraction, so the day and the time share the sign:
// 1899-12-29 12:00 gives -1 - 0.5 = -1.5.
double OleDateFromParts(const DateParts& p) {
  const long days =
      DaysFromCivil(p.year, static_cast<unsigned>(p.month), static_cast<unsigned>(p.day)) - kOleEpoch;
  const double secs = static_cast<double>(p.hour) * 3600 + p.minute * 60 + p.second;
  const double t = (secs * 1e9 + p.nanos) / kNanosPerDay;
  return days >= 0 ? static_cast<double>(days) + t : static_cast<double>(days) - t;
}

DateParts OleDateToParts(double v, int fractionDigits) {
  DateParts p;
  // Non-finite values, and values more than one day outside the supported range, yield a
  // default-constructed DateParts.
  if (!std::isfinite(v) || v < kMinOleDate - 1 || v > kMaxOleDate + 1) return p;
  if (fractionDigits < 0) fractionDigits = 0;
  if (fractionDigits > 9) fractionDigits = 9;
  // The day comes from truncation toward zero and the time from the absolute fraction, mirroring
  // OleDateFromParts: -1.5 gives day -1 at 12:00.
  const double dayPart = std::trunc(v);
  const double frac = std::fabs(v - dayPart);
  const long unitsPerSecond = static_cast<long>(Pow10(fractionDigits));
  const long unitsPerDay = kSecondsPerDay * unitsPerSecond;
  // The fraction is rounded to whole units of 10^-fractionDigits seconds. With 0 digits, 0.9999999
  // rounds to 86400 units, which the next step carries into 1899-12-31 00:00:00.
  long units = std::lround(frac * static_cast<double>(unitsPerDay));
  long day = static_cast<long>(dayPart);
  if (units >= unitsPerDay) {  // rounded up to midnight: the next day
    units -= unitsPerDay;
    ++day;
  }
  CivilFromDays(day + kOleEpoch, p.year, p.month, p.day);
  const long secs = units / unitsPerSecond;
  p.hour = static_cast<int>(secs / 3600);
  p.minute = static_cast<int>(secs / 60 % 60);
  p.second = static_cast<int>(secs % 60);
  // Leftover units are scaled back to nanoseconds: with 3 digits, 250 units become 250,000,000 ns.
  p.nanos = static_cast<uint32_t>((units % unitsPerSecond) * static_cast<long>(Pow10(9 - fractionDigits)));
  return p;
}

// Ticks are 100 ns units counted from 1601-01-01. They are split into calendar parts and converted
// through OleDateFromParts.
double OleDateFromFileTime(uint64_t ticks) {
  const uint64_t days = ticks / kFileTimeTicksPerDay;
  const uint64_t rest = ticks % kFileTimeTicksPerDay;
  DateParts p;
  CivilFromDays(kFileTimeEpoch + static_cast<long>(days), p.year, p.month, p.day);
  const uint64_t secs = rest / kFileTimeTicksPerSecond;
  p.hour = static_cast<int>(secs / 3600);
  p.minute = static_cast<int>(secs / 60 % 60);
  p.second = static_cast<int>(secs % 60);
  p.nanos = static_cast<uint32_t>(rest % kFileTimeTicksPerSecond * 100);
  return OleDateFromParts(p);
}

uint64_t OleDateToFileTime(double v) {
  // Seven fraction digits give 100 ns resolution, which is one file-time tick. Dates before
  // 1601-01-01 return 0.
  const DateParts p = OleDateToParts(v, 7);
  const long days =
      DaysFromCivil(p.year, static_cast<unsigned>(p.month), static_cast<unsigned>(p.day)) - kFileTimeEpoch;
  if (days < 0) return 0;
  const uint64_t secs = static_cast<uint64_t>(p.hour) * 3600 + p.minute * 60 + p.second;
  return static_cast<uint64_t>(days) * kFileTimeTicksPerDay + secs * kFileTimeTicksPerSecond + p.nanos / 100;
}

double DecimalToDouble(ScaledDecimal d) {
  if (d.magnitude == 0) return 0.0;
  // Trailing zeros are stripped first so that the divisor stays small: magnitude 1500 at scale 3
  // becomes 15 at scale 1, giving 1.5. A negative scale multiplies instead.
  while (d.scale > 0 && d.magnitude % 10 == 0) {
    d.magnitude /= 10;
    --d.scale;
  }
  double v = static_cast<double>(d.magnitude);
  v = d.scale >= 0 ? v / Pow10(d.scale) : v * Pow10(-d.scale);
  return d.negative ? -v : v;
}

// Accepts an optional sign, then digits with at most one '.', and needs at least one digit. A
// second point, any other character, more than 38 fraction digits or an overflowing magnitude
// returns false and leaves out untouched. '-12.50' gives magnitude 1250, scale 2, negative.
bool ParseDecimal(std::string_view s, ScaledDecimal& out) {
  ScaledDecimal d;
  size_t i = 0;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) d.negative = s[i++] == '-';
  bool digits = false;
  bool point = false;
  // Checked before each multiply, so that magnitude * 10 + 9 always fits in 128 bits.
  constexpr unsigned __int128 kLimit = (~static_cast<unsigned __int128>(0)) / 10 - 1;
  for (; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '.' && !point) {
      point = true;
      continue;
    }
    if (c < '0' || c > '9') return false;
    digits = true;
    if (d.magnitude > kLimit) return false;
    d.magnitude = d.magnitude * 10 + static_cast<unsigned>(c - '0');
    if (point && ++d.scale > kMaxDecimalScale) return false;
  }
  if (!digits) return false;
  // A parsed '-0' is stored as positive zero.
  if (d.magnitude == 0) d.negative = false;
  out = d;
  return true;
}

bool DecimalFromDouble(double v, int scale, ScaledDecimal& out) {
  if (!std::isfinite(v) || scale < 0 || scale > kMaxDecimalScale) return false;
  // The product is taken in long double. Values whose scaled magnitude reaches 1.7e38 are refused.
  const long double x = std::fabs(static_cast<long double>(v)) * std::pow(10.0L, scale);
  if (x >= 1.7e38L) return false;
  out.negative = v < 0;
  // Rounds half away from zero on the absolute value: 1.25 at scale 1 is 12.5, which gives 13.
  out.magnitude = static_cast<unsigned __int128>(std::floor(x + 0.5L));
  out.scale = scale;
  if (out.magnitude == 0) out.negative = false;
  return true;
}

// Digits are collected lowest first and padded so that at least one stands before the point. They
// are then written in reverse, with '.' after the units digit. Magnitude 5 at scale 2 gives 0.05,
// and magnitude 12 at scale -2 gives 1200.
std::string FormatDecimal(ScaledDecimal d) {
  while (d.scale > 0 && d.magnitude % 10 == 0) {
    d.magnitude /= 10;
    --d.scale;
  }
  std::string digits;
  unsigned __int128 m = d.magnitude;
  do {
    digits.push_back(static_cast<char>('0' + static_cast<int>(m % 10)));
    m /= 10;
  } while (m != 0);
  while (static_cast<int>(digits.size()) <= d.scale) digits.push_back('0');
  std::string out;
  if (d.negative && d.magnitude != 0) out.push_back('-');
  for (size_t i = digits.size(); i-- > 0;) {
    out.push_back(digits[i]);
    if (d.scale > 0 && i == static_cast<size_t>(d.scale)) out.push_back('.');
  }
  for (int z = d.scale; z < 0; ++z) out.push_back('0');
  return out;
}

// The first three groups are read little-endian and the last eight bytes in order, written as
// upper-case hex in braces. Bytes 01 02 03 04 therefore start the text {04030201-.
std::string FormatGuid(const uint8_t b[16]) {
  char buf[40];
  const uint32_t d1 = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
  const unsigned d2 = unsigned(b[4]) | unsigned(b[5]) << 8;
  const unsigned d3 = unsigned(b[6]) | unsigned(b[7]) << 8;
  std::snprintf(buf, sizeof buf, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", d1, d2, d3, b[8], b[9],
                b[10], b[11], b[12], b[13], b[14], b[15]);
  return buf;
}

bool ParseGuid(std::string_view s, uint8_t b[16]) {
  // Braces are optional. The 36-character body must have hyphens at positions 8, 13, 18 and 23.
  if (s.size() == 38 && s.front() == '{' && s.back() == '}') s = s.substr(1, 36);
  if (s.size() != 36 || s[8] != '-' || s[13] != '-' || s[18] != '-' || s[23] != '-') return false;
  uint8_t text[16];  // bytes in text order
  size_t k = 0;
  for (size_t i = 0; i < s.size();) {
    if (s[i] == '-') {
      ++i;
      continue;
    }
    const int hi = HexDigit(s[i]);
    const int lo = HexDigit(s[i + 1]);
    if (hi < 0 || lo < 0 || k >= 16) return false;
    text[k++] = static_cast<uint8_t>(hi << 4 | lo);
    i += 2;
  }
  if (k != 16) return false;
  // Undoes FormatGuid's byte swaps in the first three groups, so ParseGuid on FormatGuid(b) gives
  // back b.
  const uint8_t order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
  for (int i = 0; i < 16; ++i) b[i] = text[order[i]];
  return true;
}

void AppendUtf8(uint32_t cp, std::string& out) { AppendCodePointImpl(cp, out); }

std::string FormatHex(const uint8_t* p, size_t n) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out(n * 2, '0');
  for (size_t i = 0; i < n; ++i) {
    out[2 * i] = kDigits[p[i] >> 4];
    out[2 * i + 1] = kDigits[p[i] & 15];
  }
  return out;
}

// Whitespace between digits is skipped. An odd digit count or any other character returns false,
// and out may then hold the bytes decoded so far.
bool ParseHex(std::string_view s, TzpFieldValue::Bytes& out) {
  out.clear();
  out.reserve(s.size() / 2);
  int high = -1;
  for (char c : s) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
    const int v = HexDigit(c);
    if (v < 0) return false;
    if (high < 0) {
      high = v;
    } else {
      out.push_back(static_cast<uint8_t>(high << 4 | v));
      high = -1;
    }
  }
  return high < 0;
}

void AppendUtf16LeAsUtf8(const uint8_t* p, size_t bytes, std::string& out) {
  // A trailing odd byte is ignored.
  const size_t units = bytes / 2;
  out.reserve(out.size() + units);
  for (size_t i = 0; i < units; ++i) {
    uint32_t u = uint32_t(p[2 * i]) | uint32_t(p[2 * i + 1]) << 8;
    if (u < 0x80) {
      out.push_back(static_cast<char>(u));
      continue;
    }
    // A high surrogate followed by a low one combines into one code point: D83D DE00 gives
    // U+1F600. Unpaired surrogates become U+FFFD.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
      const uint32_t lo = uint32_t(p[2 * i + 2]) | uint32_t(p[2 * i + 3]) << 8;
      if (lo >= 0xDC00 && lo <= 0xDFFF) {
        AppendCodePointImpl(0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00), out);
        ++i;
        continue;
      }
    }
    if (u >= 0xD800 && u <= 0xDFFF) u = 0xFFFD;
    AppendCodePointImpl(u, out);
  }
}

std::string AnsiToUtf8(const uint8_t* p, size_t n) {
  std::string_view v(reinterpret_cast<const char*>(p), n);
  return zp::WireToUtf8(v);
}

std::string FormatDouble(double v) {
  char buf[64];
  // Seventeen significant digits are enough for the text to parse back to the same double.
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 17);
  return UpperExponent(buf, r.ptr);
}

std::string FormatSingle(float v) {
  char buf[64];
  // Without a precision, to_chars writes the shortest text that reads back as the same float.
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  return UpperExponent(buf, r.ptr);
}

bool ParseDouble(std::string_view s, double& out) {
  // std::from_chars rejects a leading '+', so it is removed here. The rest must be consumed
  // completely, so '1.5x' fails.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return false;
  auto r = std::from_chars(s.data(), s.data() + s.size(), out);
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// Stored width in bytes of each fixed-size type. Variable-length types such as Str, and any
// unlisted value, give 0.
uint32_t FixedSizeOf(TzpColumnType t) {
  switch (t) {
    case TzpColumnType::I1:
    case TzpColumnType::UI1:
      return 1;
    case TzpColumnType::I2:
    case TzpColumnType::UI2:
    case TzpColumnType::Bool:
      return 2;
    case TzpColumnType::I4:
    case TzpColumnType::UI4:
    case TzpColumnType::R4:
      return 4;
    case TzpColumnType::I8:
    case TzpColumnType::UI8:
    case TzpColumnType::R8:
    case TzpColumnType::Currency:
    case TzpColumnType::Date:
    case TzpColumnType::FileTime:
      return 8;
    case TzpColumnType::DbDate:
    case TzpColumnType::DbTime:
      return 6;
    case TzpColumnType::Decimal:
    case TzpColumnType::DbTimeStamp:
    case TzpColumnType::Guid:
    case TzpColumnType::Variant:
      return 16;
    case TzpColumnType::Numeric:
      return 19;
    default:
      return 0;
  }
}

// Values not named in the switch fall through to "Unknown".
const char* ColumnTypeName(TzpColumnType t) {
  switch (t) {
    case TzpColumnType::Empty:
      return "Empty";
    case TzpColumnType::I2:
      return "I2";
    case TzpColumnType::I4:
      return "I4";
    case TzpColumnType::R4:
      return "R4";
    case TzpColumnType::R8:
      return "R8";
    case TzpColumnType::Currency:
      return "Currency";
    case TzpColumnType::Date:
      return "Date";
    case TzpColumnType::BStr:
      return "BStr";
    case TzpColumnType::Error:
      return "Error";
    case TzpColumnType::Bool:
      return "Bool";
    case TzpColumnType::Variant:
      return "Variant";
    case TzpColumnType::Decimal:
      return "Decimal";
    case TzpColumnType::I1:
      return "I1";
    case TzpColumnType::UI1:
      return "UI1";
    case TzpColumnType::UI2:
      return "UI2";
    case TzpColumnType::UI4:
      return "UI4";
    case TzpColumnType::I8:
      return "I8";
    case TzpColumnType::UI8:
      return "UI8";
    case TzpColumnType::Guid:
      return "Guid";
    case TzpColumnType::Bytes:
      return "Bytes";
    case TzpColumnType::Str:
      return "Str";
    case TzpColumnType::WStr:
      return "WStr";
    case TzpColumnType::Numeric:
      return "Numeric";
    case TzpColumnType::DbDate:
      return "DbDate";
    case TzpColumnType::DbTime:
      return "DbTime";
    case TzpColumnType::DbTimeStamp:
      return "DbTimeStamp";
    case TzpColumnType::FileTime:
      return "FileTime";
    case TzpColumnType::VarNumeric:
      return "VarNumeric";
  }
  return "Unknown";
}

// The four variable-length types are listed as known. Any other type is known only when
// FixedSizeOf gives it a nonzero width.
bool IsKnownType(TzpColumnType t) {
  switch (t) {
    case TzpColumnType::Bytes:
    case TzpColumnType::Str:
    case TzpColumnType::WStr:
    case TzpColumnType::VarNumeric:
      return true;
    default:
      return FixedSizeOf(t) != 0;
  }
}

}  // namespace zp::recordset
