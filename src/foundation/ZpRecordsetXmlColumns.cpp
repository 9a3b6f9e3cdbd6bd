/*
 * Turns an XML recordset's schema entries into columns and row-attribute text into values.
 * MakeXmlColumn chooses the column type from dt:type, refined by rs:dbtype, and records in an
 * XmlColumn which parser ParseXmlValue will use and, for integers, the inclusive range it
 * enforces. The reader calls MakeXmlColumn once per column and ParseXmlValue once per attribute.
 * Date and time text is split into DateParts by local helpers and converted through
 * OleDateFromParts; fixed-length text is cut at its first NUL.
 */
#include "foundation/ZpRecordsetXmlColumns.h"

#include <algorithm>

#include "foundation/ZpRecordsetValues.h"

namespace zp::recordset {
namespace {

// Size given to a variable-length column that has no dt:maxLength; such a column is also marked
// long.
constexpr uint32_t kUnlimited = 0xFFFFFFFF;

// "yyyy-mm-dd", "hh:mm:ss[.fffffffff]" or both joined by 'T' (or a space).
bool ParseDatePart(std::string_view s, DateParts& p) {
  // Only the exact ten-character form passes. Month and day are range-checked; the year is
  // whatever its four characters parse to.
  if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
  return ParseXmlInteger(s.substr(0, 4), p.year) && ParseXmlInteger(s.substr(5, 2), p.month) &&
         ParseXmlInteger(s.substr(8, 2), p.day) && p.month >= 1 && p.month <= 12 && p.day >= 1 && p.day <= 31;
}

bool ParseTimePart(std::string_view s, DateParts& p) {
  if (s.size() < 8 || s[2] != ':' || s[5] != ':') return false;
  if (!ParseXmlInteger(s.substr(0, 2), p.hour) || !ParseXmlInteger(s.substr(3, 2), p.minute) ||
      !ParseXmlInteger(s.substr(6, 2), p.second) || p.hour > 23 || p.minute > 59 || p.second > 59 ||
      p.hour < 0 || p.minute < 0 || p.second < 0)
    return false;
  if (s.size() == 8) return true;
  // A fraction needs one to nine digits: 8 characters, then '.', then at most 9 more, giving at
  // most 18.
  if (s[8] != '.' || s.size() == 9 || s.size() > 18) return false;
  uint32_t nanos = 0;
  // Always runs nine digit positions and pads the missing ones with zero, so ".5" gives 500000000
  // ns and ".000001" gives 1000 ns.
  for (size_t i = 9; i < 18; ++i) {
    uint32_t digit = 0;
    if (i < s.size()) {
      if (s[i] < '0' || s[i] > '9') return false;
      digit = static_cast<uint32_t>(s[i] - '0');
    }
    nanos = nanos * 10 + digit;
  }
  p.nanos = nanos;
  return true;
}

// For Time the date stays at the DateParts default of day zero, so "06:00:00" gives 0.25. Date and
// DateTime both accept a date alone or a date with a time.
bool ParseDateTime(std::string_view s, XmlParse kind, double& out) {
  DateParts p;
  bool ok = false;
  if (kind == XmlParse::Time) {
    ok = ParseTimePart(s, p);
  } else if (s.size() == 10) {
    ok = ParseDatePart(s, p);
  } else if (s.size() > 11 && (s[10] == 'T' || s[10] == ' ')) {
    ok = ParseDatePart(s.substr(0, 10), p) && ParseTimePart(s.substr(11), p);
  }
  if (!ok) return false;
  out = OleDateFromParts(p);
  return true;
}

// Text of a fixed-length column ends at its first NUL, as in the binary format.
std::string_view CutAtNul(std::string_view s) {
  const size_t z = s.find('\0');
  return z == std::string_view::npos ? s : s.substr(0, z);
}

}  // namespace

// Types ADO's loader does not implement (bin.base64, dateTime.tz, fixed.14.4, ...) and a
// missing type become long strings, as ADO loads them.
XmlColumn MakeXmlColumn(const XmlColumnDef& d) {
  XmlColumn c;
  TzpDataColumn& i = c.info;
  // Falls back to the XML attribute name when rs:name is absent.
  i.name = d.realName.empty() ? d.xmlName : d.realName;
  const std::string_view t = d.dtType;
  const std::string_view db = d.dbType;
  // Sets the type, the parser and the inclusive range that ParseXmlValue checks values against.
  auto integer = [&](TzpColumnType type, int64_t lo, int64_t hi) {
    i.type = type;
    c.parse = XmlParse::Int;
    c.min = lo;
    c.max = hi;
  };
  if (t == "i1")
    integer(TzpColumnType::I1, INT8_MIN, INT8_MAX);
  else if (t == "ui1")
    integer(TzpColumnType::UI1, 0, UINT8_MAX);
  else if (t == "i2")
    integer(TzpColumnType::I2, INT16_MIN, INT16_MAX);
  else if (t == "ui2")
    integer(TzpColumnType::UI2, 0, UINT16_MAX);
  else if (t == "int" || t == "i4")
    integer(TzpColumnType::I4, INT32_MIN, INT32_MAX);
  else if (t == "ui4")
    integer(TzpColumnType::UI4, 0, UINT32_MAX);
  else if (t == "i8")
    integer(TzpColumnType::I8, INT64_MIN, INT64_MAX);
  else if (t == "ui8") {
    // Has no range, because ParseXmlValue keeps values above INT64_MAX as text.
    i.type = TzpColumnType::UI8;
    c.parse = XmlParse::UInt64;
  } else if (t == "r4") {
    i.type = TzpColumnType::R4;
    c.parse = XmlParse::Single;
  } else if (t == "float" || t == "r8") {
    i.type = TzpColumnType::R8;
    c.parse = XmlParse::Double;
  } else if (t == "boolean") {
    i.type = TzpColumnType::Bool;
    c.parse = XmlParse::Bool;
  } else if (t == "number" || t == "currency" || t == "decimal") {
    // dt:type only selects decimal parsing; the storage type comes from dt:type or rs:dbtype, and
    // currency is checked first. 'number' with dbtype 'numeric' gives Numeric, and 'number' with
    // no dbtype gives VarNumeric.
    c.parse = XmlParse::Decimal;
    if (db == "currency" || t == "currency")
      i.type = TzpColumnType::Currency;
    else if (db == "decimal" || t == "decimal")
      i.type = TzpColumnType::Decimal;
    else if (db == "numeric")
      i.type = TzpColumnType::Numeric;
    else
      i.type = TzpColumnType::VarNumeric;
  } else if (t == "dateTime") {
    c.parse = XmlParse::DateTime;
    if (db == "variantdate")
      i.type = TzpColumnType::Date;
    else if (db == "filetime")
      i.type = TzpColumnType::FileTime;
    else
      i.type = TzpColumnType::DbTimeStamp;
  } else if (t == "date") {
    i.type = TzpColumnType::DbDate;
    c.parse = XmlParse::Date;
  } else if (t == "time") {
    i.type = TzpColumnType::DbTime;
    c.parse = XmlParse::Time;
  } else if (t == "uuid") {
    i.type = TzpColumnType::Guid;
    c.parse = XmlParse::Guid;
  } else if (t == "bin.hex") {
    i.type = TzpColumnType::Bytes;
    c.parse = XmlParse::Hex;
  } else {
    // Any other dt:type, including an empty one, is read as text. rs:dbtype='str' selects Str;
    // everything else selects WStr.
    i.type = db == "str" ? TzpColumnType::Str : TzpColumnType::WStr;
    c.parse = XmlParse::Text;
  }
  // Fixed-size types ignore dt:maxLength, rs:long and rs:fixedlength. Only variable-length types
  // take them.
  const uint32_t fixed = FixedSizeOf(i.type);
  if (fixed != 0) {
    i.size = fixed;
    i.fixedLength = true;
  } else {
    i.size = d.maxLength.value_or(kUnlimited);
    i.isLong = d.isLong || !d.maxLength;
    i.fixedLength = d.fixed;
  }
  // Without a precision ADO marks both as unknown (255); with one, a missing scale is 0.
  constexpr uint32_t kUnknown = 255;
  // Clamped before the uint8_t cast so that precision 300 stores 255 rather than wrapping.
  // Precision 10 with no scale gives scale 0; with neither attribute, both are 255.
  i.precision = static_cast<uint8_t>(std::min(d.precision.value_or(kUnknown), kUnknown));
  i.scale = static_cast<uint8_t>(std::min(d.scale.value_or(d.precision ? 0 : kUnknown), kUnknown));
  // rs:maybenull='false' alone marks a column that is never null; nullable otherwise.
  i.nullable = d.nullable.value_or(false) || d.maybeNull.value_or(true);
  return c;
}

// Writes `out` only on success, so on false the slot keeps its previous value.
bool ParseXmlValue(const XmlColumn& c, std::string_view s, TzpFieldValue& out) {
  switch (c.parse) {
    case XmlParse::Int: {
      int64_t v = 0;
      if (!ParseXmlInteger(s, v) || v < c.min || v > c.max) return false;
      out = TzpFieldValue::Int(v);
      return true;
    }
    case XmlParse::UInt64: {
      uint64_t v = 0;
      if (!ParseXmlInteger(s, v)) return false;
      // 18446744073709551615 does not fit an Int, so it is kept as its decimal text.
      out = v > uint64_t(INT64_MAX) ? TzpFieldValue::Text(std::to_string(v)) : TzpFieldValue::Int(int64_t(v));
      return true;
    }
    case XmlParse::Bool: {
      const std::optional<bool> b = ParseXmlBool(s);
      // Also accepts "-1". b.value_or(true) yields true only in that case, because every other
      // accepted text sets b. The value is stored as 1 or 0.
      if (!b && s != "-1") return false;
      out = TzpFieldValue::Int(b.value_or(true) ? 1 : 0);
      return true;
    }
    case XmlParse::Single: {
      // std::from_chars rejects a leading '+', so it is stripped here. The empty check then
      // rejects a lone "+".
      if (!s.empty() && s.front() == '+') s.remove_prefix(1);
      float f = 0;
      auto r = std::from_chars(s.data(), s.data() + s.size(), f);
      if (s.empty() || r.ec != std::errc() || r.ptr != s.data() + s.size()) return false;
      out = TzpFieldValue::Float(f);
      return true;
    }
    case XmlParse::Double: {
      double d = 0;
      if (!ParseDouble(s, d)) return false;
      out = TzpFieldValue::Float(d);
      return true;
    }
    case XmlParse::Decimal: {
      ScaledDecimal d;
      double v = 0;
      // Tries the exact decimal path first so that both formats produce the same double. Exponent
      // text such as "1.5E+3" falls back to ParseDouble.
      if (ParseDecimal(s, d))
        v = DecimalToDouble(d);
      else if (!ParseDouble(s, v))
        return false;
      out = TzpFieldValue::Float(v);
      return true;
    }
    case XmlParse::DateTime:
    case XmlParse::Date:
    case XmlParse::Time: {
      double v = 0;
      if (!ParseDateTime(s, c.parse, v)) return false;
      out = TzpFieldValue::Float(v);
      return true;
    }
    case XmlParse::Guid: {
      uint8_t g[16];
      if (!ParseGuid(s, g)) return false;
      // Stored as normalised text, so "0123abcd-..." without braces becomes "{0123ABCD-...}".
      out = TzpFieldValue::Text(FormatGuid(g));
      return true;
    }
    case XmlParse::Hex: {
      TzpFieldValue::Bytes b;
      if (!ParseHex(s, b)) return false;
      out = TzpFieldValue::Blob(std::move(b));
      return true;
    }
    case XmlParse::Text:
      // Only fixed-length text is cut at its first NUL; variable-length text keeps embedded NULs.
      out = TzpFieldValue::Text(std::string(c.info.fixedLength ? CutAtNul(s) : s));
      return true;
  }
  // Reached only when c.parse holds a value outside the enumerators.
  return false;
}

// Folds ASCII letters only; every other byte, including UTF-8 sequences, must match exactly.
bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::optional<bool> ParseXmlBool(std::string_view v) {
  // Accepts "TRUE" and "True"; "yes" gives nullopt.
  if (EqualsNoCase(v, "true") || v == "1") return true;
  if (EqualsNoCase(v, "false") || v == "0") return false;
  return std::nullopt;
}

}  // namespace zp::recordset
