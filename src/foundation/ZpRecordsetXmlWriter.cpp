// Writes a dataset in ADO's XML dialect: the schema of a client-built recordset, then one
// z:row per row with NULLs omitted. Names that are not plain XML names are aliased c<index>.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <set>

#include "foundation/ZpRecordsetValues.h"
#include "foundation/ZpRecordsetXml.h"

namespace zp::recordset {
namespace {

// The fixed head of the document: the root element with its four namespace declarations, the
// schema element and the opening of the row element type. Each column's AttributeType is appended
// after it, and kSchemaEnd closes the schema and opens the data section. Every line ends in CRLF.
constexpr char kPrologue[] =
    "<xml xmlns:s='uuid:BDC6E3F0-6DA3-11d1-A2A3-00AA00C14882'\r\n"
    "\txmlns:dt='uuid:C2F41010-65B3-11d1-A29F-00AA00C14882'\r\n"
    "\txmlns:rs='urn:schemas-microsoft-com:rowset'\r\n"
    "\txmlns:z='#RowsetSchema'>\r\n"
    "<s:Schema id='RowsetSchema'>\r\n"
    "\t<s:ElementType name='row' content='eltOnly' rs:updatable='true'>\r\n";
constexpr char kSchemaEnd[] =
    "\t\t<s:extends type='rs:rowbase'/>\r\n"
    "\t</s:ElementType>\r\n"
    "</s:Schema>\r\n"
    "<rs:data>\r\n";
// Closes the data section and the root, with no line end after the final tag.
constexpr char kEpilogue[] = "</rs:data>\r\n</xml>";
// Decimal scales above this are written through FormatDouble instead of a ScaledDecimal.
constexpr int kMaxDecimalScale = 38;
// The dt:maxLength written for a column with neither a fixed size nor a declared size, that is
// 4294967295.
constexpr uint32_t kUnlimited = 0xFFFFFFFF;

// Every writing error carries the column's name; the row is not reported.
[[noreturn]] void Bad(const TzpDataColumn& c, const std::string& why) {
  throw TzpDataSetError("recordset: column '" + c.name + "': " + why);
}

// An attribute value: the five specials as hexadecimal references, everything else raw.
void AppendEscaped(std::string& out, std::string_view s) {
  // Control characters and bytes above 127 pass through unchanged; only these five are replaced.
  for (char ch : s) {
    switch (ch) {
      case '\'':
        out += "&#x27;";
        break;
      case '"':
        out += "&#x22;";
        break;
      case '&':
        out += "&#x26;";
        break;
      case '<':
        out += "&#x3c;";
        break;
      case '>':
        out += "&#x3e;";
        break;
      default:
        out.push_back(ch);
    }
  }
}

// True for a leading letter or underscore followed by letters, digits and underscores, so "qty_2"
// passes while "2qty", "unit price" and "a-b" get an alias. The unsigned char cast keeps isalpha
// and isalnum defined for bytes above 127.
bool IsPlainName(const std::string& s) {
  if (s.empty()) return false;
  const auto first = static_cast<unsigned char>(s[0]);
  if (!(std::isalpha(first) || first == '_')) return false;
  for (unsigned char c : s)
    if (!(std::isalnum(c) || c == '_')) return false;
  return true;
}

// True for 'c' followed by at least one digit: "c07" matches, while "c" and "c7x" do not.
bool LooksLikeAlias(const std::string& s) {
  if (s.size() < 2 || s[0] != 'c') return false;
  for (size_t i = 1; i < s.size(); ++i)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

// The names the rows use: the column name when it is a plain XML name, c<index> otherwise
// (also for duplicates and for names that could be taken for another column's alias).
std::vector<std::string> XmlNames(const TzpDataSet& ds) {
  // Trace for the columns "id", "c0", "first name", "id": "id" is kept; "c0" at index 1 looks like
  // an alias that is not its own, so it becomes "c1"; "first name" is not plain and becomes "c2";
  // the second "id" is already used and becomes "c3".
  std::vector<std::string> names;
  std::set<std::string> used;
  for (int i = 0; i < ds.ColumnCount(); ++i) {
    const std::string& n = ds.Column(i).name;
    const std::string alias = "c" + std::to_string(i);
    // A name such as "c2" at index 0 would clash with the alias that column 2 may later get, so a
    // name that looks like an alias is kept only when it equals its own alias.
    const bool plain = IsPlainName(n) && (!LooksLikeAlias(n) || n == alias) && !used.count(n);
    names.push_back(plain ? n : alias);
    // The chosen name is recorded, alias or not, so that a later duplicate of it is aliased.
    used.insert(names.back());
  }
  return names;
}

// The dt:type text and the optional rs:dbtype text that the schema writes for one column type.
struct TypeText {
  const char* dtType;
  const char* dbType;  // nullptr when none
};

// Several types share a dt:type and differ only in rs:dbtype; for example, Currency and Decimal
// are both "number". Types without a case throw through Bad, which never returns, so the switch
// needs no value after it.
TypeText TypeOf(const TzpDataColumn& c) {
  switch (c.type) {
    case TzpColumnType::I1:
      return {"i1", nullptr};
    case TzpColumnType::UI1:
      return {"ui1", nullptr};
    case TzpColumnType::I2:
      return {"i2", nullptr};
    case TzpColumnType::UI2:
      return {"ui2", nullptr};
    case TzpColumnType::I4:
      return {"int", nullptr};
    case TzpColumnType::UI4:
      return {"ui4", nullptr};
    case TzpColumnType::I8:
      return {"i8", nullptr};
    case TzpColumnType::UI8:
      return {"ui8", nullptr};
    case TzpColumnType::R4:
      return {"r4", nullptr};
    case TzpColumnType::R8:
      return {"float", nullptr};
    case TzpColumnType::Currency:
      return {"number", "currency"};
    case TzpColumnType::Decimal:
      return {"number", "decimal"};
    case TzpColumnType::Numeric:
      return {"number", "numeric"};
    case TzpColumnType::VarNumeric:
      return {"number", "varnumeric"};
    case TzpColumnType::Bool:
      return {"boolean", nullptr};
    case TzpColumnType::Date:
      return {"dateTime", "variantdate"};
    case TzpColumnType::DbDate:
      return {"date", nullptr};
    case TzpColumnType::DbTime:
      return {"time", nullptr};
    case TzpColumnType::DbTimeStamp:
      return {"dateTime", "timestamp"};
    case TzpColumnType::FileTime:
      return {"dateTime", "filetime"};
    case TzpColumnType::Guid:
      return {"uuid", nullptr};
    case TzpColumnType::Bytes:
      return {"bin.hex", nullptr};
    case TzpColumnType::Str:
      return {"string", "str"};
    case TzpColumnType::WStr:
    case TzpColumnType::Variant:
      return {"string", nullptr};
    default:
      Bad(c, std::string("cannot write type ") + ColumnTypeName(c.type));
  }
}

// Writes the value as given, with no escaping; the callers pass only numbers and the fixed type
// texts.
void AppendAttr(std::string& out, const char* name, const std::string& value) {
  out += ' ';
  out += name;
  out += "='";
  out += value;
  out += '\'';
}

// Writes one AttributeType. It gives the XML name, then the column's own name as rs:name only when
// the two differ, then the 1-based rs:number (index 0 gives "1"), then the datatype element. The
// rs:nullable flag written here is what lets WriteRecordsetXml leave a value out of a row.
void AppendColumn(std::string& out, const TzpDataColumn& c, const std::string& xmlName, int index) {
  const TypeText tt = TypeOf(c);
  out += "\t\t<s:AttributeType name='";
  AppendEscaped(out, xmlName);
  out += '\'';
  if (xmlName != c.name) {
    out += " rs:name='";
    AppendEscaped(out, c.name);
    out += '\'';
  }
  AppendAttr(out, "rs:number", std::to_string(index + 1));
  if (c.nullable) out += " rs:nullable='true'";
  out += " rs:write='true'>\r\n\t\t\t<s:datatype";
  AppendAttr(out, "dt:type", tt.dtType);
  if (tt.dbType) AppendAttr(out, "rs:dbtype", tt.dbType);
  const uint32_t fixed = FixedSizeOf(c.type);
  // A Variant column gets only its dt:type, with no length, scale, precision or fixed-length
  // flags.
  if (c.type == TzpColumnType::Variant) {
    out += " rs:maybenull='false'/>\r\n\t\t</s:AttributeType>\r\n";
    return;
  }
  // The length comes from the type's fixed size first, then from the declared size, and is
  // kUnlimited when both are zero. A string column of size 50 writes dt:maxLength='50'.
  uint32_t maxLength = fixed != 0 ? fixed : (c.size != 0 ? c.size : kUnlimited);
  if (c.type == TzpColumnType::Date || c.type == TzpColumnType::DbTimeStamp ||
      c.type == TzpColumnType::FileTime)
    maxLength = 16;  // ADO's text length of these types
  AppendAttr(out, "dt:maxLength", std::to_string(maxLength));
  // Scale is written only for these four types, while precision is written for every column that
  // is not a Variant.
  const bool scaled = c.type == TzpColumnType::Decimal || c.type == TzpColumnType::Numeric ||
                      c.type == TzpColumnType::VarNumeric || c.type == TzpColumnType::DbTimeStamp;
  if (scaled) AppendAttr(out, "rs:scale", std::to_string(c.scale));
  AppendAttr(out, "rs:precision", std::to_string(c.precision));
  // Fixed-size types are always marked fixed length and never long; variable types take both flags
  // from the column.
  if (fixed != 0 || c.fixedLength) out += " rs:fixedlength='true'";
  if (fixed == 0 && c.isLong) out += " rs:long='true'";
  out += " rs:maybenull='false'/>\r\n\t\t</s:AttributeType>\r\n";
}

// Builds "YYYY-MM-DD", "hh:mm:ss", or both joined by 'T', from an OLE date value. The nine-digit
// fraction is added only for the fractional types and only when it is nonzero. So 500 nanoseconds
// gives ".000000500", and a whole second gives no fraction.
std::string DateText(double v, bool withTime, bool withDate, bool fraction) {
  const DateParts p = OleDateToParts(v, fraction ? 9 : 0);
  char buf[48];
  int n = 0;
  if (withDate) n += std::snprintf(buf + n, sizeof buf - n, "%04d-%02d-%02d", p.year, p.month, p.day);
  // The 'T' goes in by hand between the two snprintf parts; n advances by each returned count.
  if (withDate && withTime) buf[n++] = 'T';
  if (withTime) n += std::snprintf(buf + n, sizeof buf - n, "%02d:%02d:%02d", p.hour, p.minute, p.second);
  if (withTime && fraction && p.nanos != 0) n += std::snprintf(buf + n, sizeof buf - n, ".%09u", p.nanos);
  return std::string(buf, static_cast<size_t>(n));
}

// Currency calls this with scale 4. A value that DecimalFromDouble rejects at the given scale
// throws with the column's name.
std::string DecimalText(const TzpDataColumn& c, double v, int scale) {
  if (scale > kMaxDecimalScale) return FormatDouble(v);
  ScaledDecimal d;
  if (!DecimalFromDouble(v, scale, d)) Bad(c, "value out of range");
  return FormatDecimal(d);
}

// Writes the attribute text of one non-null value according to the column type. Only text values
// are escaped: the numbers, dates, GUIDs and hex produced here never hold any of the five special
// characters.
void AppendValue(std::string& out, const TzpDataColumn& c, const TzpFieldValue& v) {
  switch (c.type) {
    case TzpColumnType::I1:
    case TzpColumnType::UI1:
    case TzpColumnType::I2:
    case TzpColumnType::UI2:
    case TzpColumnType::I4:
    case TzpColumnType::UI4:
    case TzpColumnType::I8:
      out += std::to_string(v.AsInteger());
      break;
    // A UI8 value held as text is written as that text, escaped; otherwise it goes through
    // AsInteger like the signed types.
    case TzpColumnType::UI8:
      if (v.IsText())
        AppendEscaped(out, v.TextValue());
      else
        out += std::to_string(v.AsInteger());
      break;
    case TzpColumnType::R4:
      out += FormatSingle(static_cast<float>(v.AsFloat()));
      break;
    case TzpColumnType::R8:
      out += FormatDouble(v.AsFloat());
      break;
    case TzpColumnType::Currency:
      out += DecimalText(c, v.AsFloat(), 4);
      break;
    case TzpColumnType::Decimal:
    case TzpColumnType::Numeric:
    case TzpColumnType::VarNumeric:
      out += DecimalText(c, v.AsFloat(), c.scale);
      break;
    case TzpColumnType::Bool:
      // Booleans are written capitalised, as "True" or "False".
      out += v.AsBoolean() ? "True" : "False";
      break;
    case TzpColumnType::Date:
      out += DateText(v.AsFloat(), true, true, false);
      break;
    case TzpColumnType::DbTimeStamp:
    case TzpColumnType::FileTime:
      out += DateText(v.AsFloat(), true, true, true);
      break;
    case TzpColumnType::DbDate:
      out += DateText(v.AsFloat(), false, true, false);
      break;
    case TzpColumnType::DbTime:
      out += DateText(v.AsFloat(), true, false, false);
      break;
    // The GUID is parsed and then reformatted, so every accepted spelling comes out in
    // FormatGuid's single form; an unparsable one throws.
    case TzpColumnType::Guid: {
      uint8_t g[16];
      if (!ParseGuid(v.AsString(), g)) Bad(c, "bad GUID '" + v.AsString() + "'");
      out += FormatGuid(g);
      break;
    }
    case TzpColumnType::Bytes: {
      const TzpFieldValue::Bytes b = v.AsBytes();
      out += FormatHex(b.data(), b.size());
      break;
    }
    // Str, WStr and Variant land here. Any other type has already thrown in TypeOf while the
    // schema was being written.
    default:
      AppendEscaped(out, v.AsString());
      break;
  }
}

}  // namespace

// Builds the whole document in one string: the prologue, one AttributeType per column, the schema
// end, one z:row per record, then the epilogue. The result is the bytes of that string; any error
// throws and nothing is returned.
std::vector<uint8_t> WriteRecordsetXml(const TzpDataSet& ds) {
  // A schema needs at least one column, so an empty column set throws.
  if (ds.ColumnCount() == 0) throw TzpDataSetError("recordset: no columns to write");
  // The names are computed once, so the schema and every row use the same alias for a column.
  const std::vector<std::string> names = XmlNames(ds);
  std::string out = kPrologue;
  for (int i = 0; i < ds.ColumnCount(); ++i)
    AppendColumn(out, ds.Column(i), names[static_cast<size_t>(i)], i);
  out += kSchemaEnd;
  for (size_t r = 0; r < ds.RecordCount(); ++r) {
    const std::vector<TzpFieldValue>& row = ds.Row(r);
    out += "\t<z:row";
    for (int i = 0; i < ds.ColumnCount(); ++i) {
      const TzpFieldValue& v = row[static_cast<size_t>(i)];
      const TzpDataColumn& c = ds.Column(i);
      // A NULL is written by leaving the attribute out, which only a nullable column allows.
      if (v.IsNull()) {
        if (!c.nullable) Bad(c, "null in a column that is not nullable");
        continue;
      }
      out += ' ';
      // Names are not escaped here, because XmlNames yields only letters, digits and underscores.
      out += names[static_cast<size_t>(i)];
      out += "='";
      AppendValue(out, c, v);
      out += '\'';
    }
    // Each row is self-closing and sits on its own line.
    out += "/>\r\n";
  }
  out += kEpilogue;
  return std::vector<uint8_t>(out.begin(), out.end());
}

}  // namespace zp::recordset
