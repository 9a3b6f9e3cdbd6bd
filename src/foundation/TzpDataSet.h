#pragma once
// A table received from the server: named, typed columns and rows of values, read with a cursor
// (First/Next/Eof, FieldByName) the way the model code reads its tables. Filled from either of
// ADO's persisted-recordset formats (ADTG or XML, told apart by their first bytes) and written
// in either of them.
#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

// ADO/OLE DB type numbers (DBTYPE_*) of the columns we read and write.
enum class TzpColumnType : uint16_t {
  Empty = 0,
  I2 = 2,
  I4 = 3,
  R4 = 4,
  R8 = 5,
  Currency = 6,
  Date = 7,
  BStr = 8,
  Error = 10,
  Bool = 11,
  Variant = 12,
  Decimal = 14,
  I1 = 16,
  UI1 = 17,
  UI2 = 18,
  UI4 = 19,
  I8 = 20,
  UI8 = 21,
  Guid = 72,
  Bytes = 128,
  Str = 129,
  WStr = 130,
  Numeric = 131,
  DbDate = 133,
  DbTime = 134,
  DbTimeStamp = 135,
  FileTime = 64,
  VarNumeric = 139,
};

struct TzpDataColumn {
  std::string name;
  TzpColumnType type = TzpColumnType::WStr;
  uint32_t size = 0;  // maximum length in bytes/characters for variable types, 0 = unknown
  uint8_t precision = 0;
  uint8_t scale = 0;
  bool nullable = true;
  bool isLong = false;  // memo / long binary
  bool fixedLength = false;
  bool operator==(const TzpDataColumn&) const = default;
};

// One value: null, integer (also booleans), floating point (also date-times as day counts,
// currency and decimals), text (UTF-8) or bytes.
class TzpFieldValue {
 public:
  using Bytes = std::vector<uint8_t>;
  TzpFieldValue() = default;
  static TzpFieldValue Null() { return {}; }
  static TzpFieldValue Int(int64_t v) {
    TzpFieldValue f;
    f.v_ = v;
    return f;
  }
  static TzpFieldValue Float(double v) {
    TzpFieldValue f;
    f.v_ = v;
    return f;
  }
  static TzpFieldValue Text(std::string v) {
    TzpFieldValue f;
    f.v_ = std::move(v);
    return f;
  }
  static TzpFieldValue Blob(Bytes v) {
    TzpFieldValue f;
    f.v_ = std::move(v);
    return f;
  }

  bool IsNull() const { return v_.index() == 0; }
  bool IsInt() const { return v_.index() == 1; }
  bool IsFloat() const { return v_.index() == 2; }
  bool IsText() const { return v_.index() == 3; }
  bool IsBytes() const { return v_.index() == 4; }

  // The stored value itself; the caller checks the kind first (std::bad_variant_access otherwise).
  int64_t IntValue() const { return std::get<1>(v_); }
  double FloatValue() const { return std::get<2>(v_); }
  const std::string& TextValue() const { return std::get<3>(v_); }
  const Bytes& BytesValue() const { return std::get<4>(v_); }

  // Conversions as a dataset field does them: null reads as 0 / "" / false / empty.
  std::string AsString() const;
  int64_t AsInteger() const;
  double AsFloat() const;
  double AsDateTime() const { return AsFloat(); }
  bool AsBoolean() const;
  Bytes AsBytes() const;

  bool operator==(const TzpFieldValue& o) const { return v_ == o.v_; }

 private:
  std::variant<std::monostate, int64_t, double, std::string, Bytes> v_;
};

class TzpDataSetError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class TzpRecordsetFormat { Adtg, Xml };

class TzpDataSet {
 public:
  // Most values (rows x columns) a loaded recordset may hold: a few bytes of input can announce
  // many empty values, so loading stops here instead of exhausting memory.
  static constexpr size_t kMaxValues = size_t(4) << 20;

  // Columns (names are looked up without regard to case, as ADO does).
  int ColumnCount() const { return static_cast<int>(columns_.size()); }
  const TzpDataColumn& Column(int i) const { return columns_.at(static_cast<size_t>(i)); }
  int FindColumn(const std::string& name) const;  // -1 when absent
  // Before the first row only; a repeated name keeps finding the first column of that name.
  int AddColumn(const TzpDataColumn& c);

  // Rows.
  size_t RecordCount() const { return rows_.size(); }
  const std::vector<TzpFieldValue>& Row(size_t i) const { return rows_.at(i); }
  void ReserveRows(size_t n) { rows_.reserve(n); }
  // Appends a row of nulls and returns its index.
  size_t AppendRow();
  void SetValue(size_t row, int column, TzpFieldValue v);
  void AppendRow(std::vector<TzpFieldValue> values);

  // Cursor.
  void First() { cursor_ = 0; }
  void Next() {
    if (cursor_ < rows_.size()) ++cursor_;
  }
  bool Eof() const { return cursor_ >= rows_.size(); }
  size_t RecNo() const { return cursor_; }
  // The current row's value of the named column; throws TzpDataSetError for an unknown column
  // or when the cursor is past the end.
  const TzpFieldValue& FieldByName(const std::string& name) const;

  // Empties columns and rows.
  void Clear();
  void Swap(TzpDataSet& other) noexcept;

  // Loads a persisted recordset from memory, replacing the contents; the cursor is on the first
  // row. Throws TzpDataSetError with a clear message on anything it cannot read (truncated,
  // unknown format, hierarchical recordsets it does not support, more than maxValues values);
  // the dataset is then unchanged.
  void LoadFromBytes(const uint8_t* data, size_t size, size_t maxValues = kMaxValues);
  std::vector<uint8_t> SaveToBytes(TzpRecordsetFormat format) const;
  static bool LooksLikeAdtg(const uint8_t* data, size_t size);

  bool operator==(const TzpDataSet& o) const;

 private:
  std::vector<TzpDataColumn> columns_;
  std::map<std::string, int> index_;  // lower-cased name -> column
  std::vector<std::vector<TzpFieldValue>> rows_;
  size_t cursor_ = 0;
};
