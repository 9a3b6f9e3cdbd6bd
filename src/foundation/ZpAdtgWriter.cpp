// Writes a dataset as an ADTG TableGram with the constant blocks ADO writes for a client-built
// recordset, one column descriptor per column and every row as an unchanged row (07).
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "foundation/ZpAdtg.h"
#include "foundation/ZpRecordsetValues.h"
#include "platform/ZpCodePage.h"

namespace zp::recordset {
namespace {

// Header and handler options, identical in every file ADO writes.
constexpr uint8_t kHeaderAndOptions[] = {0x01, 0x07, 0x54, 0x47, 0x21, 0x00, 0x00, 0x00, 0x00, 0x02,
                                         0x19, 0x00, 0xB6, 0x92, 0xF2, 0x3F, 0x04, 0xB2, 0xCF, 0x11,
                                         0x8D, 0x23, 0x00, 0xAA, 0x00, 0x5F, 0xFE, 0x58, 0x01, 0x00,
                                         0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
constexpr uint8_t kResultGuid[] = {0xD2, 0xAD, 0x63, 0xF6, 0x02, 0xEB, 0xCF, 0x11,
                                   0xB0, 0xE3, 0x00, 0xAA, 0x00, 0x3F, 0x00, 0x0F};
// The result descriptor's property set (AutoRecalc, Update Resync, Unique Table/Schema/Catalog,
// Resync Command, Reshape Name).
constexpr uint8_t kResultProperties[] = {
    0x01, 0x00, 0xC1, 0x3C, 0x8E, 0xB6, 0xEB, 0x6D, 0xD0, 0x11, 0x8D, 0xF6, 0x00, 0xAA,
    0x00, 0x5F, 0xFE, 0x58, 0x07, 0x00, 0x0B, 0x00, 0x00, 0x00, 0x04, 0x00, 0x01, 0x00,
    0x00, 0x00, 0x13, 0x00, 0x00, 0x00, 0x04, 0x00, 0x01, 0x00, 0x00, 0x00, 0x0D, 0x00,
    0x00, 0x00, 0x00, 0x00, 0x0E, 0x00, 0x00, 0x00, 0x00, 0x00, 0x0F, 0x00, 0x00, 0x00,
    0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x12, 0x00, 0x00, 0x00, 0x00, 0x00};
// Recordset context: rowset and client-cursor properties.
constexpr uint8_t kContext[] = {
    0x10, 0x7C, 0x00, 0x02, 0x00, 0xBE, 0x22, 0xB5, 0xC8, 0xF3, 0x5C, 0xCE, 0x11, 0xAD, 0xE5, 0x00,
    0xAA, 0x00, 0x44, 0x77, 0x3D, 0x04, 0x00, 0x7F, 0x00, 0x00, 0x00, 0x02, 0x00, 0xFF, 0xFF, 0x86,
    0x00, 0x00, 0x00, 0x02, 0x00, 0xFF, 0xFF, 0x22, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00,
    0x00, 0x49, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC1, 0x3C, 0x8E, 0xB6, 0xEB,
    0x6D, 0xD0, 0x11, 0x8D, 0xF6, 0x00, 0xAA, 0x00, 0x5F, 0xFE, 0x58, 0x05, 0x00, 0x04, 0x00, 0x00,
    0x00, 0x04, 0x00, 0x0F, 0x00, 0x00, 0x00, 0x05, 0x00, 0x00, 0x00, 0x04, 0x00, 0x02, 0x00, 0x00,
    0x00, 0x03, 0x00, 0x00, 0x00, 0x04, 0x00, 0x0F, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00, 0x04,
    0x00, 0x32, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x04, 0x00, 0x03, 0x00, 0x00, 0x00};
constexpr uint8_t kClientColumnMap[] = {0x80, 0x01, 0x00};  // friendly name + IsAutoIncrement
// Written as the size of a variable-length column whose size is 0. The reader then picks four-byte
// lengths, and WriteVariable skips the length check.
constexpr uint32_t kUnlimited = 0xFFFFFFFF;
// Must equal the reader's limit so that both sides choose the same value layout.
constexpr uint32_t kShortPrefixLimit = 255;
// Column ordinals and the result descriptor's counts are written as uint16.
constexpr size_t kMaxColumns = 0xFFFF;

// A growing byte buffer. Each integer is appended as the bytes it occupies in memory.
class Out {
 public:
  std::vector<uint8_t> bytes;
  void Raw(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    bytes.insert(bytes.end(), b, b + n);
  }
  void U8(uint8_t v) { bytes.push_back(v); }
  void U16(uint16_t v) { Raw(&v, 2); }
  void U32(uint32_t v) { Raw(&v, 4); }
  void U64(uint64_t v) { Raw(&v, 8); }
  void F64(double v) { Raw(&v, 8); }
  // The length is written in UTF-16 code units; a name of more than 65535 units throws.
  void Name(const std::string& utf8) {
    const std::string w = zp::Utf8ToUtf16Le(utf8);
    if (w.size() / 2 > 0xFFFF) throw TzpDataSetError("recordset: column name too long");
    U16(static_cast<uint16_t>(w.size() / 2));
    Raw(w.data(), w.size());
  }
};

// Always throws, naming the column in the message.
[[noreturn]] void Bad(const TzpDataColumn& c, const std::string& why) {
  throw TzpDataSetError("recordset: column '" + c.name + "': " + why);
}

// Fixed types report their width; a variable column with size 0 reports kUnlimited.
uint32_t MaxLen(const TzpDataColumn& c) {
  const uint32_t fixed = FixedSizeOf(c.type);
  if (fixed != 0) return fixed;
  return c.size != 0 ? c.size : kUnlimited;
}

// Every column is marked writable. Fixed-size types are always flagged fixed length, and IsLong is
// set only for variable types. Only IsNullable marks nullability; the reader accepts it or
// MayBeNull.
uint32_t Flags(const TzpDataColumn& c) {
  uint32_t f = kFlagWrite;
  if (FixedSizeOf(c.type) != 0 || c.fixedLength) f |= kFlagFixedLength;
  if (c.nullable) f |= kFlagIsNullable;
  if (c.isLong && FixedSizeOf(c.type) == 0) f |= kFlagIsLong;
  return f;
}

// Converts the value with AsInteger, then range-checks it for the target type; a UI1 value of 300
// or -1 throws.
int64_t CheckedInt(const TzpDataColumn& c, const TzpFieldValue& v, int64_t lo, int64_t hi) {
  const int64_t x = v.AsInteger();
  if (x < lo || x > hi) Bad(c, "value " + std::to_string(x) + " out of range");
  return x;
}

// Text is accepted for values above INT64_MAX, the form the reader produces for them. A leading
// '-' is refused because strtoull accepts and negates it; errno flags values beyond 2^64-1, and
// *end flags trailing characters. Numbers go through CheckedInt, so negative numbers throw.
uint64_t UnsignedBig(const TzpDataColumn& c, const TzpFieldValue& v) {
  if (v.IsText()) {
    const std::string& s = v.TextValue();
    char* end = nullptr;
    errno = 0;
    const unsigned long long u = std::strtoull(s.c_str(), &end, 10);
    if (s.empty() || *end != '\0' || errno != 0 || s[0] == '-') Bad(c, "bad unsigned value '" + s + "'");
    return u;
  }
  return static_cast<uint64_t>(CheckedInt(c, v, 0, INT64_MAX));
}

// maxBits keeps the magnitude inside the target: 63 bits for the int64 currency, 96 for DECIMAL's
// three words. At 128 the whole magnitude fits, so no shift test is made.
ScaledDecimal Scaled(const TzpDataColumn& c, double v, int scale, int maxBits) {
  ScaledDecimal d;
  if (!DecimalFromDouble(v, scale, d) || (maxBits < 128 && (d.magnitude >> maxBits) != 0))
    Bad(c, "value out of range");
  return d;
}

void WriteTimeStamp(Out& o, double v) {
  const DateParts p = OleDateToParts(v, 9);
  o.U16(static_cast<uint16_t>(static_cast<int16_t>(p.year)));
  o.U16(static_cast<uint16_t>(p.month));
  o.U16(static_cast<uint16_t>(p.day));
  o.U16(static_cast<uint16_t>(p.hour));
  o.U16(static_cast<uint16_t>(p.minute));
  o.U16(static_cast<uint16_t>(p.second));
  o.U32(p.nanos);
}

// Integers are stored as VT_I8 and floats as VT_R8, with the value at offset 8 and the other bytes
// zero. VariantValue decodes both.
void WriteVariant(Out& o, const TzpDataColumn& c, const TzpFieldValue& v) {
  constexpr uint16_t kVtI8 = 20, kVtR8 = 5;
  uint8_t buf[16] = {};
  if (v.IsInt()) {
    const int64_t x = v.IntValue();
    std::memcpy(buf, &kVtI8, 2);
    std::memcpy(buf + 8, &x, 8);
  } else if (v.IsFloat()) {
    const double x = v.FloatValue();
    std::memcpy(buf, &kVtR8, 2);
    std::memcpy(buf + 8, &x, 8);
  } else {
    Bad(c, "a VARIANT column holds only numbers here");
  }
  o.Raw(buf, sizeof buf);
}

void WriteFixed(Out& o, const TzpDataColumn& c, const TzpFieldValue& v) {
  switch (c.type) {
    case TzpColumnType::I1:
      o.U8(static_cast<uint8_t>(CheckedInt(c, v, INT8_MIN, INT8_MAX)));
      break;
    case TzpColumnType::UI1:
      o.U8(static_cast<uint8_t>(CheckedInt(c, v, 0, UINT8_MAX)));
      break;
    case TzpColumnType::I2:
      o.U16(static_cast<uint16_t>(CheckedInt(c, v, INT16_MIN, INT16_MAX)));
      break;
    case TzpColumnType::UI2:
      o.U16(static_cast<uint16_t>(CheckedInt(c, v, 0, UINT16_MAX)));
      break;
    case TzpColumnType::I4:
      o.U32(static_cast<uint32_t>(CheckedInt(c, v, INT32_MIN, INT32_MAX)));
      break;
    case TzpColumnType::UI4:
      o.U32(static_cast<uint32_t>(CheckedInt(c, v, 0, UINT32_MAX)));
      break;
    case TzpColumnType::I8:
      // No range check, since every int64 fits.
      o.U64(static_cast<uint64_t>(v.AsInteger()));
      break;
    case TzpColumnType::UI8:
      o.U64(UnsignedBig(c, v));
      break;
    case TzpColumnType::R4: {
      const float f = static_cast<float>(v.AsFloat());
      o.Raw(&f, 4);
      break;
    }
    case TzpColumnType::R8:
    case TzpColumnType::Date:
      o.F64(v.AsFloat());
      break;
    case TzpColumnType::Currency: {
      // Scaled by 10^4, so 1.5 becomes 15000, negated when negative. The 63-bit limit keeps the
      // cast to int64 exact.
      const ScaledDecimal d = Scaled(c, v.AsFloat(), 4, 63);
      const auto mag = static_cast<int64_t>(d.magnitude);
      o.U64(static_cast<uint64_t>(d.negative ? -mag : mag));
      break;
    }
    case TzpColumnType::Bool:
      // True is written as 0xFFFF; the reader treats any nonzero as true.
      o.U16(v.AsBoolean() ? 0xFFFF : 0);
      break;
    case TzpColumnType::Decimal: {  // reserved 2, scale, sign, high 32, low 32, middle 32
      const ScaledDecimal d = Scaled(c, v.AsFloat(), c.scale, 96);
      o.U16(0);
      o.U8(c.scale);
      o.U8(d.negative ? 0x80 : 0);
      // High, low, then middle word, matching the order in which DecimalValue reads them.
      o.U32(static_cast<uint32_t>(d.magnitude >> 64));
      o.U32(static_cast<uint32_t>(d.magnitude));
      o.U32(static_cast<uint32_t>(d.magnitude >> 32));
      break;
    }
    case TzpColumnType::Numeric: {  // precision, scale, sign (1 = positive), 16-byte magnitude
      // Low 64 bits first, then high, giving the 16-byte little-endian magnitude MagnitudeLe
      // reads. A sign byte of 1 means positive.
      const ScaledDecimal d = Scaled(c, v.AsFloat(), c.scale, 128);
      o.U8(c.precision);
      o.U8(c.scale);
      o.U8(d.negative ? 0 : 1);
      o.U64(static_cast<uint64_t>(d.magnitude));
      o.U64(static_cast<uint64_t>(d.magnitude >> 64));
      break;
    }
    case TzpColumnType::DbDate: {
      // DbDate writes only the date parts, and DbTime below writes only the time parts.
      const DateParts p = OleDateToParts(v.AsFloat(), 0);
      o.U16(static_cast<uint16_t>(static_cast<int16_t>(p.year)));
      o.U16(static_cast<uint16_t>(p.month));
      o.U16(static_cast<uint16_t>(p.day));
      break;
    }
    case TzpColumnType::DbTime: {
      const DateParts p = OleDateToParts(v.AsFloat(), 0);
      o.U16(static_cast<uint16_t>(p.hour));
      o.U16(static_cast<uint16_t>(p.minute));
      o.U16(static_cast<uint16_t>(p.second));
      break;
    }
    case TzpColumnType::DbTimeStamp:
      WriteTimeStamp(o, v.AsFloat());
      break;
    case TzpColumnType::FileTime:
      o.U64(OleDateToFileTime(v.AsFloat()));
      break;
    case TzpColumnType::Guid: {
      uint8_t g[16];
      // The text must parse as a GUID, or the write throws.
      if (!ParseGuid(v.AsString(), g)) Bad(c, "bad GUID '" + v.AsString() + "'");
      o.Raw(g, 16);
      break;
    }
    case TzpColumnType::Variant:
      WriteVariant(o, c, v);
      break;
    default:
      Bad(c, std::string("cannot write type ") + ColumnTypeName(c.type));
  }
}

// VARNUMERIC payload: precision, scale, sign (1 = positive), shortest little-endian magnitude.
std::string VarNumericBytes(const TzpDataColumn& c, const TzpFieldValue& v) {
  // A scale above 38 is replaced by 4. That scale is written into the payload, so the reader uses
  // the same one.
  const int scale = c.scale > 38 ? 4 : c.scale;
  const ScaledDecimal d = Scaled(c, v.AsFloat(), scale, 128);
  std::string b;
  b.push_back(static_cast<char>(c.precision));
  b.push_back(static_cast<char>(scale));
  b.push_back(d.negative ? 0 : 1);
  unsigned __int128 m = d.magnitude;
  // The do-while emits at least one magnitude byte: zero gives 00, and 300 gives 2C 01. The
  // payload is thus at least 4 bytes, above the reader's 3-byte minimum.
  do {
    b.push_back(static_cast<char>(static_cast<uint8_t>(m)));
    m >>= 8;
  } while (m != 0);
  return b;
}

void WriteVariable(Out& o, const TzpDataColumn& c, const TzpFieldValue& v) {
  std::string data;
  TzpFieldValue::Bytes blob;
  const uint8_t* p = nullptr;
  size_t n = 0;
  // Text is padded with spaces; Bytes are padded with zeros.
  char pad = ' ';
  switch (c.type) {
    case TzpColumnType::Bytes:
      blob = v.AsBytes();
      p = blob.data();
      n = blob.size();
      pad = 0;
      break;
    case TzpColumnType::Str:
      data = zp::Utf8ToWire(v.AsString());
      break;
    case TzpColumnType::WStr:
      data = zp::Utf8ToUtf16Le(v.AsString());
      break;
    default:
      data = VarNumericBytes(c, v);
      break;
  }
  // Only Bytes sets p; every other type points into data.
  if (p == nullptr) {
    p = reinterpret_cast<const uint8_t*>(data.data());
    n = data.size();
  }
  const uint32_t maxLen = MaxLen(c);
  // A WStr size counts characters, so its byte limit doubles, as in the reader. For WStr of 10,
  // byteMax is 20 and a 12-character value (24 bytes) throws.
  const uint64_t byteMax = c.type == TzpColumnType::WStr ? uint64_t(maxLen) * 2 : maxLen;
  if (maxLen != kUnlimited && n > byteMax) Bad(c, "value longer than the column");
  if (n > kUnlimited) Bad(c, "value too long");
  // These three layouts mirror the reader's Prefix choice, made from the same byteMax and
  // fixed-length flag. If they differ, the reader loses its place in the row.
  if (byteMax > kShortPrefixLimit) {
    o.U32(static_cast<uint32_t>(n));
    o.Raw(p, n);
  } else if (c.fixedLength) {  // exactly byteMax bytes, padded (spaces for text, as ADO pads)
    o.Raw(p, n);
    // WStr padding alternates the pad byte and zero, giving UTF-16 spaces. n is even, so padding
    // starts on a character boundary.
    for (size_t i = n; i < byteMax; ++i) {
      if (c.type == TzpColumnType::WStr) {
        if ((i - n) % 2 == 0)
          o.U8(static_cast<uint8_t>(pad));
        else
          o.U8(0);
      } else {
        o.U8(static_cast<uint8_t>(pad));
      }
    }
  } else {
    // Here byteMax is at most 255, so n fits in one byte.
    o.U8(static_cast<uint8_t>(n));
    o.Raw(p, n);
  }
}

// The body is built in its own Out so its size is known before the token and size are written. Its
// fields follow the order ReadColumnDescriptor reads for map 0x800100, ending with the
// auto-increment and visibility words.
void WriteColumn(Out& o, const TzpDataColumn& c, uint16_t ordinal) {
  Out body;
  body.Raw(kClientColumnMap, sizeof kClientColumnMap);
  body.U16(ordinal);
  body.Name(c.name);
  body.U16(static_cast<uint16_t>(c.type));
  body.U32(MaxLen(c));
  body.U32(c.precision);
  body.U32(c.scale);
  body.U32(Flags(c));
  body.U16(0);       // IsAutoIncrement
  body.U16(0xFFFF);  // IsVisible
  // The element size field is a uint16.
  if (body.bytes.size() > 0xFFFF) Bad(c, "column descriptor too long");
  o.U8(kTokColumn);
  o.U16(static_cast<uint16_t>(body.bytes.size()));
  o.Raw(body.bytes.data(), body.bytes.size());
}

}  // namespace

std::vector<uint8_t> WriteAdtg(const TzpDataSet& ds) {
  const size_t cols = static_cast<size_t>(ds.ColumnCount());
  if (cols == 0) throw TzpDataSetError("recordset: no columns to write");
  if (cols > kMaxColumns) throw TzpDataSetError("recordset: too many columns");
  // SIZE_MAX marks a column that is not nullable. Bits go to nullable columns in column order, the
  // same order Prepare uses when reading.
  std::vector<size_t> nullableBit(cols, SIZE_MAX);
  size_t bits = 0;
  for (size_t i = 0; i < cols; ++i) {
    const TzpDataColumn& c = ds.Column(static_cast<int>(i));
    if (!IsKnownType(c.type)) Bad(c, std::string("cannot write type ") + ColumnTypeName(c.type));
    if (c.nullable) nullableBit[i] = bits++;
  }
  // Rounded up; 10 nullable columns need 2 bytes, and none need 0.
  const size_t mapBytes = (bits + 7) / 8;

  Out o;
  o.Raw(kHeaderAndOptions, sizeof kHeaderAndOptions);
  o.U8(kTokResultDescriptor);
  // The 16-byte GUID, three single bytes, five uint16 counts and a uint32 row count, then the
  // properties. The reader skips 19 and 10 bytes and reads the count.
  o.U16(static_cast<uint16_t>(16 + 3 + 14 + sizeof kResultProperties));
  o.Raw(kResultGuid, sizeof kResultGuid);
  o.U8(0);                             // ResultInfo
  o.U8(0);                             // CursorModel: snapshot
  o.U8(0);                             // Normalization
  o.U16(static_cast<uint16_t>(cols));  // visible
  o.U16(static_cast<uint16_t>(cols));  // total
  o.U16(0);                            // computed
  o.U16(0);                            // tables
  o.U16(0);                            // order-by
  // Saturates at UINT32_MAX; the reader uses this only as a capacity hint.
  o.U32(ds.RecordCount() > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(ds.RecordCount()));
  o.Raw(kResultProperties, sizeof kResultProperties);
  o.Raw(kContext, sizeof kContext);
  for (size_t i = 0; i < cols; ++i)
    WriteColumn(o, ds.Column(static_cast<int>(i)), static_cast<uint16_t>(i + 1));

  std::vector<uint8_t> map(mapBytes);
  for (size_t r = 0; r < ds.RecordCount(); ++r) {
    const std::vector<TzpFieldValue>& row = ds.Row(r);
    // A set bit means present, and each null clears its bit below. The map is refilled for every
    // row.
    std::fill(map.begin(), map.end(), 0xFF);  // unused trailing bits stay 1, as ADO writes them
    for (size_t i = 0; i < cols; ++i) {
      if (!row[i].IsNull()) continue;
      if (nullableBit[i] == SIZE_MAX)
        Bad(ds.Column(static_cast<int>(i)), "null in a column that is not nullable");
      map[nullableBit[i] >> 3] &= static_cast<uint8_t>(~(0x80 >> (nullableBit[i] & 7)));
    }
    o.U8(kTokRow);
    o.Raw(map.data(), map.size());
    for (size_t i = 0; i < cols; ++i) {
      // A null has no bytes in the row; only its cleared presence bit marks it.
      if (row[i].IsNull()) continue;
      const TzpDataColumn& c = ds.Column(static_cast<int>(i));
      if (FixedSizeOf(c.type) != 0)
        WriteFixed(o, c, row[i]);
      else
        WriteVariable(o, c, row[i]);
    }
  }
  // The reader needs this token to stop; without it, reading fails at the end of the input.
  o.U8(kTokDone);
  return std::move(o.bytes);
}

}  // namespace zp::recordset
