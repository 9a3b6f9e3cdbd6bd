// Reads an ADTG TableGram into a dataset: metadata first, then the row operations, keeping the
// current view (unchanged rows, changed rows with their new values, inserted rows).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/ZpAdtg.h"
#include "foundation/ZpByteReader.h"
#include "foundation/ZpRecordsetValues.h"

namespace zp::recordset {
namespace {

// The only byte-order value accepted in the header body; ReadHeader refuses any other.
constexpr uint8_t kLittleEndian = 0;
// Bytes before the counts in a result descriptor: a 16-byte GUID and three one-byte fields.
// WriteAdtg emits the same prefix before its counts.
constexpr size_t kResultCountsOffset = 19;  // GUID 16 + ResultInfo + CursorModel + Normalization
// Largest byte capacity a variable-length column may have and still use a one-byte length or no
// length at all. Above it, every value carries a 32-bit length. The writer uses the same limit, so
// both sides pick the same layout.
constexpr uint32_t kShortPrefixLimit = 255;

// Column descriptor presence-map bits (24 bits, stored high byte first).
enum DescriptorBit : uint32_t {
  // The if-tests in ReadColumnDescriptor run in this order, so each bit decides both whether a
  // field is there and where every later field starts. For example, the writer's map bytes 80 01
  // 00 give 0x800100: friendly name plus auto-increment.
  kHasFriendlyName = 0x800000,
  kHasBaseTableOrdinal = 0x400000,
  kHasBaseColumnOrdinal = 0x200000,
  kHasBaseColumnName = 0x100000,
  kHasBaseCatalog = 0x020000,
  kHasBaseSchema = 0x010000,
  kHasCollation = 0x008000,
  kHasComputeMode = 0x004000,
  kHasDateTimePrecision = 0x002000,
  kHasDefaultValue = 0x001000,
  kHasAutoIncrement = 0x000100,
  kHasCaseSensitive = 0x000080,
  kHasMultivalued = 0x000040,
  kHasSearchable = 0x000020,
  kHasUnique = 0x000010,
  kHasOctetLength = 0x000008,
};

// How a variable-length value's byte count is found. None uses the column's fixedBytes; OneByte
// and FourBytes read a uint8 or uint32 just before the value.
enum class Prefix { None, OneByte, FourBytes };

// One column as the row data lays it out.
struct AdtgColumn {
  TzpDataColumn info;
  uint16_t ordinal = 0;
  uint16_t dbtype = 0;
  uint32_t flags = 0;
  // Hidden columns are still decoded from every row to keep the stream aligned. Emit then drops
  // them from the dataset.
  bool visible = true;
  int presenceBit = -1;  // bit in the presence map, -1 when never null
  // Variable-length types: how the length is stored, and the byte count of fixed columns.
  Prefix prefix = Prefix::None;
  uint32_t fixedBytes = 0;
};

// A LENGTH-PREFIXED-STRING: uint16 character count + UTF-16LE.
std::string ReadName(ZpByteReader& r) {
  // The count is in UTF-16 code units, so the body is twice as many bytes. Bytes fails when fewer
  // remain.
  const uint16_t chars = r.U16("name length");
  const uint8_t* p = r.Bytes(size_t(chars) * 2, "name");
  std::string s;
  AppendUtf16LeAsUtf8(p, size_t(chars) * 2, s);
  return s;
}

// Called wherever a chapter column, a second result descriptor or a child row token appears. Such
// input then throws instead of being read with the wrong layout.
[[noreturn]] void Hierarchical(const ZpByteReader& r) {
  r.Fail("hierarchical recordsets (chapter columns, child rowsets) are not supported");
}

AdtgColumn ReadColumnDescriptor(ZpByteReader& body) {
  AdtgColumn c;
  // Three bytes, high byte first; for example 0x80 0x01 0x00 becomes 0x800100.
  const uint8_t* m = body.Bytes(3, "column presence map");
  const uint32_t map = uint32_t(m[0]) << 16 | uint32_t(m[1]) << 8 | m[2];
  c.ordinal = body.U16("column ordinal");
  std::string friendly, baseName;
  if (map & kHasFriendlyName) friendly = ReadName(body);
  if (map & kHasBaseTableOrdinal) body.Skip(2, "base table ordinal");
  if (map & kHasBaseColumnOrdinal) body.Skip(2, "base column ordinal");
  if (map & kHasBaseColumnName) baseName = ReadName(body);
  c.dbtype = body.U16("column type");
  const uint32_t maxLen = body.U32("column size");
  const uint32_t precision = body.U32("column precision");
  const uint32_t scale = body.U32("column scale");
  c.flags = body.U32("column flags");
  if (map & kHasBaseCatalog) ReadName(body);
  if (map & kHasBaseSchema) ReadName(body);
  if (map & kHasCollation) body.Skip(4, "collating sequence");
  if (map & kHasComputeMode) body.Skip(4, "compute mode");
  if (map & kHasDateTimePrecision) body.Skip(4, "date-time precision");
  if (map & kHasDefaultValue) body.Skip(16, "default value");
  if (map & kHasAutoIncrement) body.Skip(2, "auto-increment");
  if (map & kHasCaseSensitive) body.Skip(2, "case-sensitive");
  if (map & kHasMultivalued) body.Skip(2, "multivalued");
  if (map & kHasSearchable) body.Skip(4, "searchable");
  if (map & kHasUnique) body.Skip(2, "unique");
  if (map & kHasOctetLength) body.Skip(4, "octet length");
  // Any nonzero value counts as visible; the writer uses 0xFFFF.
  c.visible = body.U16("column visibility") != 0;
  // The rest (relation conditions, calculation info) is skipped with the element.

  if ((c.flags & kFlagIsChapter) || c.dbtype == kDbTypeChapter) Hierarchical(body);
  // The type is cast first and checked after. Ordinal 0 is refused here because Prepare requires
  // ordinals 1..n.
  const auto type = static_cast<TzpColumnType>(c.dbtype);
  if (!IsKnownType(type)) body.Fail("unsupported column type " + std::to_string(c.dbtype));
  if (c.ordinal == 0) body.Fail("column ordinal 0");

  // The friendly name is preferred. An empty result is still accepted here; Prepare refuses it
  // only for a visible column.
  c.info.name = !friendly.empty() ? friendly : baseName;
  c.info.type = type;
  // Precision and scale are clamped into one byte; for example, a precision of 300 is stored as
  // 255.
  c.info.precision = static_cast<uint8_t>(precision > 255 ? 255 : precision);
  c.info.scale = static_cast<uint8_t>(scale > 255 ? 255 : scale);
  // Either of the two null flags makes the column nullable.
  c.info.nullable = (c.flags & (kFlagIsNullable | kFlagMayBeNull)) != 0;
  c.info.isLong = (c.flags & kFlagIsLong) != 0;
  c.info.fixedLength = (c.flags & kFlagFixedLength) != 0;
  const uint32_t fixed = FixedSizeOf(type);
  // Fixed-size types take their size from the type and ignore the descriptor's size field.
  c.info.size = fixed != 0 ? fixed : maxLen;
  if (fixed == 0) {
    // A WStr size counts characters, so its byte capacity is doubled. Example: WStr of 100 gives
    // 200 bytes, which takes a one-byte length, or exactly 200 unprefixed bytes when fixed-length.
    // WStr of 200 gives 400 bytes and a four-byte length. The writer's 0xFFFFFFFF (unlimited)
    // always lands on FourBytes.
    const uint64_t byteMax = type == TzpColumnType::WStr ? uint64_t(maxLen) * 2 : maxLen;
    if (byteMax > kShortPrefixLimit) {
      c.prefix = Prefix::FourBytes;
    } else if (c.info.fixedLength) {
      c.prefix = Prefix::None;
      c.fixedBytes = static_cast<uint32_t>(byteMax);
    } else {
      c.prefix = Prefix::OneByte;
    }
  }
  return c;
}

// Text of a fixed-length column ends at its first NUL (the rest of the buffer may be garbage).
size_t FixedTextLength(const uint8_t* p, size_t n, bool wide) {
  // A narrow buffer ends at its first zero byte, or runs its full length when there is none.
  if (!wide) {
    const void* z = std::memchr(p, 0, n);
    return z ? static_cast<size_t>(static_cast<const uint8_t*>(z) - p) : n;
  }
  // Wide text is checked only at even offsets, so a zero pair must be a whole UTF-16 unit. A
  // trailing odd byte is never matched.
  for (size_t i = 0; i + 1 < n; i += 2)
    if (p[i] == 0 && p[i + 1] == 0) return i;
  return n;
}

// Builds the magnitude from the most significant byte (the last one) down. Before each 8-bit shift
// it tests the top byte, and if that is set it returns an all-ones magnitude. After 15 bytes the
// value is below 2^120, so 16 bytes always fit; only longer VARNUMERIC payloads can saturate.
ScaledDecimal MagnitudeLe(const uint8_t* p, size_t n, bool negative, int scale) {
  ScaledDecimal d;
  for (size_t i = n; i-- > 0;) {
    if (d.magnitude >> 120) return {negative, ~static_cast<unsigned __int128>(0), scale};  // saturate
    d.magnitude = d.magnitude << 8 | p[i];
  }
  // A zero magnitude is never marked negative.
  d.negative = negative && d.magnitude != 0;
  d.scale = scale;
  return d;
}

// -0.25 and 0.25 both mean 1899-12-30 06:00; the positive form is the one a date text gives.
double CanonicalDate(double v) { return v > -1.0 && v < 0.0 ? -v : v; }

// DECIMAL layout: reserved 2, scale, sign (0x80 = negative), high 32, low 32, middle 32.
double DecimalValue(const uint8_t* p) {
  ScaledDecimal d;
  // The middle word is stored last, so the 96-bit value is put together as hi<<64 | mid<<32 | lo.
  const uint32_t hi = LoadLe<uint32_t>(p + 4);
  const uint32_t lo = LoadLe<uint32_t>(p + 8);
  const uint32_t mid = LoadLe<uint32_t>(p + 12);
  d.magnitude = static_cast<unsigned __int128>(hi) << 64 | static_cast<unsigned __int128>(mid) << 32 | lo;
  // Scale is byte 2; only the top bit of byte 3 carries the sign.
  d.scale = p[2];
  d.negative = (p[3] & 0x80) != 0;
  return DecimalToDouble(d);
}

double TimeStampValue(const uint8_t* p) {
  DateParts d;
  // Only the year is signed; every other part is read unsigned.
  d.year = LoadLe<int16_t>(p);
  d.month = LoadLe<uint16_t>(p + 2);
  d.day = LoadLe<uint16_t>(p + 4);
  d.hour = LoadLe<uint16_t>(p + 6);
  d.minute = LoadLe<uint16_t>(p + 8);
  d.second = LoadLe<uint16_t>(p + 10);
  d.nanos = LoadLe<uint32_t>(p + 12);
  return OleDateFromParts(d);
}

// VARIANT: VARTYPE at 0, the value at 8 (a DECIMAL fills all 16 bytes).
TzpFieldValue VariantValue(const uint8_t* p, const ZpByteReader& r) {
  enum : uint16_t {
    kVtEmpty = 0,
    kVtNull = 1,
    kVtI2 = 2,
    kVtI4 = 3,
    kVtR4 = 4,
    kVtR8 = 5,
    kVtCy = 6,
    kVtDate = 7,
    kVtBool = 11,
    kVtDecimal = 14,
    kVtI1 = 16,
    kVtUi1 = 17,
    kVtUi2 = 18,
    kVtUi4 = 19,
    kVtI8 = 20,
    kVtUi8 = 21,
    kVtInt = 22,
    kVtUint = 23,
  };
  // Scalar values sit at offset 8. The DECIMAL case passes p instead, because a DECIMAL fills all
  // 16 bytes and its 2 reserved bytes hold the VARTYPE.
  const uint8_t* v = p + 8;
  switch (LoadLe<uint16_t>(p)) {
    case kVtEmpty:
    case kVtNull:
      return TzpFieldValue::Null();
    case kVtI1:
      return TzpFieldValue::Int(static_cast<int8_t>(v[0]));
    case kVtUi1:
      return TzpFieldValue::Int(v[0]);
    case kVtI2:
      return TzpFieldValue::Int(LoadLe<int16_t>(v));
    case kVtUi2:
      return TzpFieldValue::Int(LoadLe<uint16_t>(v));
    case kVtI4:
    case kVtInt:
      return TzpFieldValue::Int(LoadLe<int32_t>(v));
    case kVtUi4:
    case kVtUint:
      return TzpFieldValue::Int(LoadLe<uint32_t>(v));
    case kVtI8:
      return TzpFieldValue::Int(LoadLe<int64_t>(v));
    case kVtUi8: {
      const uint64_t u = LoadLe<uint64_t>(v);
      // Values above INT64_MAX become exact decimal text rather than wrapping; 2^63 becomes
      // "9223372036854775808".
      if (u > uint64_t(INT64_MAX)) return TzpFieldValue::Text(std::to_string(u));
      return TzpFieldValue::Int(static_cast<int64_t>(u));
    }
    case kVtR4:
      return TzpFieldValue::Float(LoadLe<float>(v));
    case kVtR8:
      return TzpFieldValue::Float(LoadLe<double>(v));
    case kVtDate:
      return TzpFieldValue::Float(CanonicalDate(LoadLe<double>(v)));
    case kVtCy: {
      const int64_t cy = LoadLe<int64_t>(v);
      // Negating in unsigned arithmetic keeps INT64_MIN's magnitude representable. Currency is
      // scaled by 10^4, so -12345 means -1.2345.
      const uint64_t mag = cy < 0 ? 0 - static_cast<uint64_t>(cy) : static_cast<uint64_t>(cy);
      return TzpFieldValue::Float(DecimalToDouble({cy < 0, mag, 4}));
    }
    case kVtBool:
      // Any nonzero boolean becomes 1.
      return TzpFieldValue::Int(LoadLe<int16_t>(v) != 0 ? 1 : 0);
    case kVtDecimal:
      return TzpFieldValue::Float(DecimalValue(p));
    default:
      // Fail throws, so no value is returned for an unknown VARTYPE.
      r.Fail("unsupported VARIANT type " + std::to_string(LoadLe<uint16_t>(p)));
  }
}

TzpFieldValue ReadFixed(ZpByteReader& r, TzpColumnType t) {
  // The full fixed width is taken before decoding, so a short buffer fails here. Every case below
  // reads only from p.
  const uint8_t* p = r.Bytes(FixedSizeOf(t), "column value");
  switch (t) {
    case TzpColumnType::I1:
      return TzpFieldValue::Int(static_cast<int8_t>(p[0]));
    case TzpColumnType::UI1:
      return TzpFieldValue::Int(p[0]);
    case TzpColumnType::I2:
      return TzpFieldValue::Int(LoadLe<int16_t>(p));
    case TzpColumnType::UI2:
      return TzpFieldValue::Int(LoadLe<uint16_t>(p));
    case TzpColumnType::I4:
      return TzpFieldValue::Int(LoadLe<int32_t>(p));
    case TzpColumnType::UI4:
      return TzpFieldValue::Int(LoadLe<uint32_t>(p));
    case TzpColumnType::I8:
      return TzpFieldValue::Int(LoadLe<int64_t>(p));
    case TzpColumnType::UI8: {
      const uint64_t u = LoadLe<uint64_t>(p);
      if (u > uint64_t(INT64_MAX)) return TzpFieldValue::Text(std::to_string(u));
      return TzpFieldValue::Int(static_cast<int64_t>(u));
    }
    case TzpColumnType::R4:
      return TzpFieldValue::Float(LoadLe<float>(p));
    case TzpColumnType::R8:
      return TzpFieldValue::Float(LoadLe<double>(p));
    case TzpColumnType::Date:
      return TzpFieldValue::Float(CanonicalDate(LoadLe<double>(p)));
    case TzpColumnType::Currency: {
      const int64_t cy = LoadLe<int64_t>(p);
      const uint64_t mag = cy < 0 ? 0 - static_cast<uint64_t>(cy) : static_cast<uint64_t>(cy);
      return TzpFieldValue::Float(DecimalToDouble({cy < 0, mag, 4}));
    }
    case TzpColumnType::Bool:
      return TzpFieldValue::Int(LoadLe<uint16_t>(p) != 0 ? 1 : 0);
    case TzpColumnType::Decimal:
      return TzpFieldValue::Float(DecimalValue(p));
    case TzpColumnType::Numeric:  // precision, scale, sign (1 = positive), 16-byte magnitude
      // A sign byte of 0 means negative. The scale byte is read as signed.
      return TzpFieldValue::Float(
          DecimalToDouble(MagnitudeLe(p + 3, 16, p[2] == 0, static_cast<int8_t>(p[1]))));
    case TzpColumnType::DbDate: {
      DateParts d;
      d.year = LoadLe<int16_t>(p);
      d.month = LoadLe<uint16_t>(p + 2);
      d.day = LoadLe<uint16_t>(p + 4);
      return TzpFieldValue::Float(OleDateFromParts(d));
    }
    case TzpColumnType::DbTime: {
      DateParts d;
      d.hour = LoadLe<uint16_t>(p);
      d.minute = LoadLe<uint16_t>(p + 2);
      d.second = LoadLe<uint16_t>(p + 4);
      return TzpFieldValue::Float(OleDateFromParts(d));
    }
    case TzpColumnType::DbTimeStamp:
      return TzpFieldValue::Float(TimeStampValue(p));
    case TzpColumnType::FileTime:
      return TzpFieldValue::Float(OleDateFromFileTime(LoadLe<uint64_t>(p)));
    case TzpColumnType::Guid:
      return TzpFieldValue::Text(FormatGuid(p));
    case TzpColumnType::Variant:
      // The 16 VARIANT bytes were already consumed above; VariantValue only decodes them, and gets
      // r just to report failures.
      return VariantValue(p, r);
    default:
      r.Fail("unsupported column type " + std::to_string(static_cast<int>(t)));
  }
}

TzpFieldValue ReadValue(ZpByteReader& r, const AdtgColumn& c) {
  // Fixed-size types have neither a length prefix nor fixedBytes.
  if (FixedSizeOf(c.info.type) != 0) return ReadFixed(r, c.info.type);
  // fixedBytes is the count only for Prefix::None; a prefix overrides it.
  size_t n = c.fixedBytes;
  if (c.prefix == Prefix::OneByte) n = r.U8("value length");
  if (c.prefix == Prefix::FourBytes) n = r.U32("value length");
  // The count comes from the stream, and Bytes fails when fewer bytes remain.
  const uint8_t* p = r.Bytes(n, "column value");
  switch (c.info.type) {
    case TzpColumnType::Bytes:
      return TzpFieldValue::Blob(TzpFieldValue::Bytes(p, p + n));
    case TzpColumnType::Str:
      // Only unprefixed fixed-length buffers are cut at a NUL; prefixed text keeps any embedded
      // zeros.
      if (c.prefix == Prefix::None) n = FixedTextLength(p, n, false);
      return TzpFieldValue::Text(AnsiToUtf8(p, n));
    case TzpColumnType::WStr: {
      if (c.prefix == Prefix::None) n = FixedTextLength(p, n, true);
      // Checked after trimming; for example, a 5-byte prefixed WStr value fails here.
      if (n % 2 != 0) r.Fail("odd byte count in a UTF-16 value");
      std::string s;
      AppendUtf16LeAsUtf8(p, n, s);
      return TzpFieldValue::Text(std::move(s));
    }
    // Any other variable-length type that passed IsKnownType is decoded here as VARNUMERIC.
    default: {  // VARNUMERIC: precision, scale, sign (1 = positive), little-endian magnitude
      if (n < 3) r.Fail("short VARNUMERIC value");
      return TzpFieldValue::Float(
          DecimalToDouble(MagnitudeLe(p + 3, n - 3, p[2] == 0, static_cast<int8_t>(p[1]))));
    }
  }
}

// Bits are numbered from the most significant bit of each byte; i = 9 tests byte 1 with mask 0x40.
inline bool Bit(const uint8_t* map, size_t i) { return (map[i >> 3] & (0x80 >> (i & 7))) != 0; }

// A single forward pass over r_. Metadata fills cols_, Prepare derives the map sizes from it, and
// row reading appends to out_.
class AdtgReader {
 public:
  AdtgReader(const uint8_t* data, size_t size, TzpDataSet& out, size_t maxValues)
      : r_(data, size), out_(out), maxValues_(maxValues) {}

  // The order is required: Prepare needs every descriptor, and ReadRows needs presenceBytes_,
  // updateBytes_ and hasHidden_ from Prepare.
  void Run() {
    ReadHeader();
    ReadMetadata();
    Prepare();
    ReadRows();
  }

 private:
  void ReadHeader() {
    // The magic is compared before anything is consumed, and input shorter than the magic fails.
    if (r_.Remaining() < sizeof kAdtgMagic || std::memcmp(r_.Here(), kAdtgMagic, sizeof kAdtgMagic) != 0)
      r_.Fail("not an ADTG TableGram");
    // The token and size byte are skipped, so the sub-reader covers the 7-byte header body.
    r_.Skip(2, "header");
    ZpByteReader h = r_.Sub(7, "header");
    h.Skip(5, "header");  // signature, version
    if (h.U8("byte order") != kLittleEndian) h.Fail("big-endian TableGrams are not supported");
  }

  void ReadMetadata() {
    bool haveResult = false;
    for (;;) {
      const uint8_t token = r_.PeekU8("metadata token");
      // Metadata ends at the first row-level token, which is left unread for ReadRows.
      if (token == kTokRow || token == kTokInsert || token == kTokDone) break;
      r_.Skip(1, "token");
      const uint16_t size = r_.U16("element size");
      // The body is a sub-reader bounded by the declared size. Parsing cannot run past the
      // element, and whatever a case leaves unread is skipped with it.
      ZpByteReader body = r_.Sub(size, "metadata element");
      switch (token) {
        case kTokHandlerOptions:
        case kTokContext:
        case kTokTable:
          break;
        case kTokResultDescriptor:
          // Only one descriptor is allowed; a second one belongs to a child rowset.
          if (haveResult) Hierarchical(body);  // a child rowset's descriptor
          haveResult = true;
          // Skips the fixed prefix and the five uint16 counts. Only the row count is kept, and it
          // serves only as a capacity hint.
          body.Skip(kResultCountsOffset, "result descriptor");
          body.Skip(2 + 2 + 2 + 2 + 2, "result descriptor counts");
          rowHint_ = body.U32("row count");
          break;
        case kTokColumn:
          if (!haveResult) body.Fail("column before the result descriptor");
          cols_.push_back(ReadColumnDescriptor(body));
          break;
        default:
          body.Fail("unexpected metadata token " + std::to_string(token));
      }
    }
    if (!haveResult) r_.Fail("missing result descriptor");
    if (cols_.empty()) r_.Fail("recordset without columns");
  }

  // Orders columns, assigns presence bits and builds the dataset's columns.
  void Prepare() {
    // Descriptors must arrive in ordinal order, because row data is laid out by position in cols_.
    for (size_t i = 0; i < cols_.size(); ++i)
      if (cols_[i].ordinal != i + 1) r_.Fail("column ordinals are not 1.." + std::to_string(cols_.size()));
    int bit = 0;
    for (AdtgColumn& c : cols_) {
      // Presence bits go to nullable columns in column order, hidden ones included, since the row
      // data covers every column. With columns 1 and 3 nullable, they get bits 0 and 1; a column
      // that is not nullable always has a value.
      if (c.info.nullable) c.presenceBit = bit++;
      if (!c.visible) {
        hasHidden_ = true;
        continue;
      }
      if (c.info.name.empty()) r_.Fail("column " + std::to_string(c.ordinal) + " has no name");
      out_.AddColumn(c.info);
    }
    // Rounded up to whole bytes; 9 nullable columns need 2.
    presenceBytes_ = (static_cast<size_t>(bit) + 7) / 8;
    // The update and force-null maps carry one bit for every column, nullable or not.
    updateBytes_ = (cols_.size() + 7) / 8;
    if (out_.ColumnCount() == 0) r_.Fail("recordset without visible columns");
    const size_t cols = static_cast<size_t>(out_.ColumnCount());
    // Capped three ways. Every row takes at least its token byte, so Remaining bounds the row
    // count; maxValues_/cols matches Emit's limit. A huge announced count therefore reserves
    // nothing extra.
    out_.ReserveRows(std::min({size_t(rowHint_), r_.Remaining(), maxValues_ / cols}));
  }

  void ReadOriginal(std::vector<TzpFieldValue>& row) {
    // A cleared bit means the value is absent. That slot is skipped and keeps whatever the row was
    // built with.
    const uint8_t* map = r_.Bytes(presenceBytes_, "presence map");
    for (size_t i = 0; i < cols_.size(); ++i) {
      const AdtgColumn& c = cols_[i];
      if (c.presenceBit >= 0 && !Bit(map, static_cast<size_t>(c.presenceBit))) continue;
      row[i] = ReadValue(r_, c);
    }
  }

  // Two maps of updateBytes_ each are read. Force-null wins over update, and a column with neither
  // bit keeps its earlier value. Used for change records on an existing row and for inserted rows,
  // which start from a fresh row.
  void ApplyUpdate(std::vector<TzpFieldValue>& row) {
    const uint8_t* update = r_.Bytes(updateBytes_, "update map");
    const uint8_t* forceNull = r_.Bytes(updateBytes_, "force-null map");
    for (size_t i = 0; i < cols_.size(); ++i) {
      if (Bit(forceNull, i)) {
        row[i] = TzpFieldValue::Null();
      } else if (Bit(update, i)) {
        row[i] = ReadValue(r_, cols_[i]);
      }
    }
  }

  void Emit(std::vector<TzpFieldValue>&& row) {
    // Counted in visible columns and checked before appending, so the dataset never holds more
    // than maxValues_ values.
    values_ += static_cast<size_t>(out_.ColumnCount());
    if (values_ > maxValues_) r_.Fail("more than " + std::to_string(maxValues_) + " values");
    // Without hidden columns the row already matches the dataset's columns and is moved whole.
    if (!hasHidden_) {
      out_.AppendRow(std::move(row));
      return;
    }
    std::vector<TzpFieldValue> visible;
    visible.reserve(static_cast<size_t>(out_.ColumnCount()));
    for (size_t i = 0; i < cols_.size(); ++i)
      if (cols_[i].visible) visible.push_back(std::move(row[i]));
    out_.AppendRow(std::move(visible));
  }

  void ReadRows() {
    for (;;) {
      // A missing Done token makes this read fail at the end of the input.
      const uint8_t token = r_.U8("row token");
      if (token == kTokDone) return;
      // A fresh row each time, sized for every column, hidden ones included.
      std::vector<TzpFieldValue> row(cols_.size());
      if (token == kTokRow) {
        ReadOriginal(row);
      } else if (token == kTokInsert) {
        ApplyUpdate(row);
      } else if (token == kTokChildRow) {
        Hierarchical(r_);
      } else {
        r_.Fail("unexpected row token " + std::to_string(token));
      }
      bool deleted = false;
      // Any number of change and delete records may follow a row; changes apply in order. A delete
      // only marks the row, so records after it are still consumed. Example: 07, 0A, 0C leaves the
      // row out.
      for (;;) {
        const uint8_t next = r_.PeekU8("row token");
        if (next == kTokChange) {
          r_.Skip(1, "token");
          ApplyUpdate(row);
        } else if (next == kTokDelete) {
          r_.Skip(1, "token");
          deleted = true;
        } else {
          break;
        }
      }
      // Deleted rows are consumed from the stream but never appended or counted.
      if (!deleted) Emit(std::move(row));
    }
  }

  ZpByteReader r_;
  TzpDataSet& out_;
  size_t maxValues_;
  std::vector<AdtgColumn> cols_;
  uint32_t rowHint_ = 0;
  size_t presenceBytes_ = 0;
  size_t updateBytes_ = 0;
  // Running count of appended values, compared against maxValues_.
  size_t values_ = 0;
  bool hasHidden_ = false;
};

}  // namespace

// On a throw, out may already hold the columns and the rows appended so far.
void ReadAdtg(const uint8_t* data, size_t size, TzpDataSet& out, size_t maxValues) {
  AdtgReader(data, size, out, maxValues).Run();
}

}  // namespace zp::recordset
