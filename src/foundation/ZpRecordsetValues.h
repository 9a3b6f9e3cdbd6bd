#pragma once
// Value conversions shared by the recordset readers and writers (ADTG and XML), so that both
// formats turn the same stored value into the same in-memory value.
#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/TzpDataSet.h"

namespace zp::recordset {

// Date-times are double days since 1899-12-30 (local time, no zone). Before that day the
// integer part counts days back and the fraction still runs forward: -1.5 = 1899-12-29 12:00.
struct DateParts {
  int year = 1899, month = 12, day = 30;
  int hour = 0, minute = 0, second = 0;
  uint32_t nanos = 0;
};
double OleDateFromParts(const DateParts& p);
// Splits a day count; nanoseconds are rounded to `fractionDigits` decimal places of a second
// (0 = whole seconds). Non-finite or out-of-range values give year 1899-12-30.
DateParts OleDateToParts(double v, int fractionDigits);
double OleDateFromFileTime(uint64_t ticks);  // 100-ns ticks since 1601-01-01
uint64_t OleDateToFileTime(double v);

// An exact decimal number: magnitude / 10^scale.
struct ScaledDecimal {
  bool negative = false;
  unsigned __int128 magnitude = 0;
  int scale = 0;
};
// Both readers convert through this, so equal numbers give equal doubles.
double DecimalToDouble(ScaledDecimal d);
// "-12.3400", ".5", "7" -> decimal; false when not a plain decimal number or too long.
bool ParseDecimal(std::string_view text, ScaledDecimal& out);
// Rounds a double to `scale` decimal places (scale 0..28); false when out of range.
bool DecimalFromDouble(double v, int scale, ScaledDecimal& out);
// Plain text, trailing fraction zeros dropped: "1234.56", "-0.5", "0".
std::string FormatDecimal(ScaledDecimal d);

// GUIDs in Windows memory order <-> "{0123ABCD-...}" (upper case, braces).
std::string FormatGuid(const uint8_t bytes[16]);
// Accepts the text with or without braces, any case.
bool ParseGuid(std::string_view text, uint8_t bytes[16]);

// Lower-case hex <-> bytes; ParseHex skips whitespace (ADO wraps long values).
std::string FormatHex(const uint8_t* p, size_t n);
bool ParseHex(std::string_view text, TzpFieldValue::Bytes& out);

// One code point as UTF-8, appended.
void AppendUtf8(uint32_t cp, std::string& out);
// UTF-16LE -> UTF-8, appended; unpaired surrogates become U+FFFD.
void AppendUtf16LeAsUtf8(const uint8_t* p, size_t bytes, std::string& out);
// ANSI column data (the wire code page) -> UTF-8.
std::string AnsiToUtf8(const uint8_t* p, size_t n);

// Floating-point text as ADO writes it ("3.1415899999999999", "1.7976931348623157E+308").
std::string FormatDouble(double v);
std::string FormatSingle(float v);
// Parses a decimal or exponent number; false on anything else.
bool ParseDouble(std::string_view text, double& out);

// Size in bytes of a fixed-size type's value, 0 for variable-length types.
uint32_t FixedSizeOf(TzpColumnType t);
// The type's name for messages and dumps ("WStr", "I4", ...).
const char* ColumnTypeName(TzpColumnType t);
// True for the types both formats can carry (the readers produce only these).
bool IsKnownType(TzpColumnType t);

}  // namespace zp::recordset
