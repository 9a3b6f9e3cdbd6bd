#pragma once
// The columns of an XML recordset: what its schema section says about each one, the column
// type ADO gives that, and how a row attribute's text becomes a value.
#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/TzpDataSet.h"

namespace zp::recordset {

// How a column's text turns into a value.
enum class XmlParse { Int, UInt64, Bool, Single, Double, Decimal, DateTime, Date, Time, Guid, Hex, Text };

// A schema entry: the attributes of one s:AttributeType and its s:datatype.
struct XmlColumnDef {
  std::string xmlName;
  std::string realName;
  long number = -1;
  std::string dtType;
  std::string dbType;
  std::optional<uint32_t> maxLength;
  std::optional<uint32_t> precision;
  std::optional<uint32_t> scale;
  bool fixed = false;
  bool isLong = false;
  bool hidden = false;
  std::optional<bool> nullable;
  std::optional<bool> maybeNull;
};

// A column ready for the rows.
struct XmlColumn {
  TzpDataColumn info;
  XmlParse parse = XmlParse::Text;
  int64_t min = 0, max = 0;  // Int range
};

// Plain decimal integers with an optional sign; false on anything else or out of T's range.
template <typename T>
bool ParseXmlInteger(std::string_view s, T& out) {
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  auto r = std::from_chars(s.data(), s.data() + s.size(), out);
  return r.ec == std::errc() && r.ptr == s.data() + s.size() && !s.empty();
}

bool EqualsNoCase(std::string_view a, std::string_view b);
// "true"/"1" and "false"/"0" in any case; nothing otherwise.
std::optional<bool> ParseXmlBool(std::string_view v);

// The column type ADO gives a schema entry.
XmlColumn MakeXmlColumn(const XmlColumnDef& d);
// A row attribute's text as the column's value; false when the text is not one.
bool ParseXmlValue(const XmlColumn& c, std::string_view text, TzpFieldValue& out);

}  // namespace zp::recordset
