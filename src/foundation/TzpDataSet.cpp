/*
 * Implements TzpFieldValue's conversions and TzpDataSet's column index, row storage, cursor,
 * loading and saving. Variant index 0 is null, 1 int64, 2 double, 3 text and 4 bytes; each
 * conversion switches on that index. Columns stay in order, and a map from lower-cased names gives
 * case-insensitive lookup; every row holds exactly one value per column. LoadFromBytes picks a
 * reader from the leading bytes (ADTG magic, ADTG behind the RDS prefix, or XML), fills a fresh
 * dataset and swaps it in only after the reader returns, so a throwing reader leaves this one
 * intact.
 */
#include "foundation/TzpDataSet.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "foundation/ZpAdtg.h"
#include "foundation/ZpRecordsetValues.h"
#include "foundation/ZpRecordsetXml.h"

namespace {

// RDS marshalling in front of a TableGram: VT_DISPATCH, a pad byte, the interface id and the
// class id; the TableGram follows at kRdsTableGramOffset.
constexpr uint8_t kRdsPrefix[] = {0x09, 0x00, 0x00, 0x35, 0x05, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                  0x00, 0x00, 0xAA, 0x00, 0x6D, 0x2E, 0xA4, 0xB6, 0x92, 0xF2, 0x3F, 0x04,
                                  0xB2, 0xCF, 0x11, 0x8D, 0x23, 0x00, 0xAA, 0x00, 0x5F, 0xFE, 0x58};
// A buffer is taken as RDS only when it is longer than this whole prefix.
constexpr size_t kRdsTableGramOffset = sizeof kRdsPrefix;

// Lower-cases ASCII only, so non-ASCII letters in column names still match case-sensitively.
std::string Lower(const std::string& s) {
  std::string r = s;
  for (char& c : r)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return r;
}

// Leading/trailing blanks are ignored when a text is read as a number.
std::string_view Trimmed(const std::string& s) {
  const size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  const size_t e = s.find_last_not_of(" \t\r\n");
  return std::string_view(s).substr(b, e - b + 1);
}

// Clamps instead of letting llround overflow: 1e19 gives INT64_MAX, NaN gives 0, and -2.5 gives -3
// because llround rounds halves away from zero.
int64_t SaturatedRound(double d) {
  if (std::isnan(d)) return 0;
  if (d >= 9.2233720368547758e18) return INT64_MAX;
  if (d <= -9.2233720368547758e18) return INT64_MIN;
  return std::llround(d);
}

}  // namespace

std::string TzpFieldValue::AsString() const {
  switch (v_.index()) {
    case 1:
      return std::to_string(std::get<1>(v_));
    case 2: {
      char buf[32];
      // Without a format, to_chars writes the shortest text that reads back as the same double
      // (0.1 gives "0.1"); 32 bytes are enough for any double.
      auto r = std::to_chars(buf, buf + sizeof buf, std::get<2>(v_));
      return std::string(buf, r.ptr);
    }
    case 3:
      return std::get<3>(v_);
    case 4: {
      const Bytes& b = std::get<4>(v_);
      // Bytes go into the string one-to-one, without any encoding step.
      return std::string(b.begin(), b.end());
    }
    default:
      return {};
  }
}

int64_t TzpFieldValue::AsInteger() const {
  switch (v_.index()) {
    case 1:
      return std::get<1>(v_);
    case 2:
      return SaturatedRound(std::get<2>(v_));
    case 3: {
      const std::string_view s = Trimmed(std::get<3>(v_));
      int64_t v = 0;
      auto r = std::from_chars(s.data(), s.data() + s.size(), v);
      // The whole trimmed text must parse, so "12abc" is not read as 12; otherwise ParseDouble's
      // result is rounded, so text it reads as 42.6 gives 43.
      if (r.ec == std::errc() && r.ptr == s.data() + s.size()) return v;
      double d = 0;
      if (zp::recordset::ParseDouble(s, d)) return SaturatedRound(d);
      return 0;
    }
    default:
      return 0;
  }
}

double TzpFieldValue::AsFloat() const {
  switch (v_.index()) {
    case 1:
      return static_cast<double>(std::get<1>(v_));
    case 2:
      return std::get<2>(v_);
    case 3: {
      double d = 0;
      return zp::recordset::ParseDouble(Trimmed(std::get<3>(v_)), d) ? d : 0.0;
    }
    default:
      return 0.0;
  }
}

bool TzpFieldValue::AsBoolean() const {
  switch (v_.index()) {
    case 1:
      return std::get<1>(v_) != 0;
    case 2:
      return std::get<2>(v_) != 0.0;
    case 3: {
      // "TRUE" or " Yes " is true; any other text is true only when AsInteger reads it as
      // non-zero, so "2" is true and "0" is false.
      const std::string t = Lower(std::string(Trimmed(std::get<3>(v_))));
      if (t == "true" || t == "yes") return true;
      return AsInteger() != 0;
    }
    default:
      return false;
  }
}

TzpFieldValue::Bytes TzpFieldValue::AsBytes() const {
  switch (v_.index()) {
    case 3: {
      // Text yields its raw UTF-8 bytes; ints and floats yield an empty vector.
      const std::string& s = std::get<3>(v_);
      return Bytes(s.begin(), s.end());
    }
    case 4:
      return std::get<4>(v_);
    default:
      return {};
  }
}

int TzpDataSet::FindColumn(const std::string& name) const {
  auto it = index_.find(Lower(name));
  return it == index_.end() ? -1 : it->second;
}

int TzpDataSet::AddColumn(const TzpDataColumn& c) {
  // Rows are sized to the column count when they are appended, so a later column would leave the
  // existing rows too short.
  if (!rows_.empty()) throw TzpDataSetError("dataset: columns cannot be added once rows exist");
  const int i = static_cast<int>(columns_.size());
  columns_.push_back(c);
  index_.emplace(Lower(c.name), i);  // a repeated name keeps finding the first column
  return i;
}

size_t TzpDataSet::AppendRow() {
  // Creates columns_.size() default values, which are all null.
  rows_.emplace_back(columns_.size());
  return rows_.size() - 1;
}

void TzpDataSet::SetValue(size_t row, int column, TzpFieldValue v) {
  // at() throws std::out_of_range for a bad row or column; a negative column converts to a huge
  // index and throws too.
  rows_.at(row).at(static_cast<size_t>(column)) = std::move(v);
}

void TzpDataSet::AppendRow(std::vector<TzpFieldValue> values) {
  // Keeps every row exactly as wide as the column list, which FieldByName's unchecked indexing
  // relies on.
  if (values.size() != columns_.size())
    throw TzpDataSetError("dataset: row of " + std::to_string(values.size()) + " values for " +
                          std::to_string(columns_.size()) + " columns");
  rows_.push_back(std::move(values));
}

const TzpFieldValue& TzpDataSet::FieldByName(const std::string& name) const {
  const int c = FindColumn(name);
  if (c < 0) throw TzpDataSetError("dataset: no column '" + name + "'");
  // At Eof the cursor equals the row count, so this throws instead of indexing past the end.
  if (cursor_ >= rows_.size()) throw TzpDataSetError("dataset: no current row for '" + name + "'");
  return rows_[cursor_][static_cast<size_t>(c)];
}

void TzpDataSet::Clear() {
  columns_.clear();
  index_.clear();
  rows_.clear();
  cursor_ = 0;
}

// Swaps every member without allocating, so the final commit in LoadFromBytes cannot throw.
void TzpDataSet::Swap(TzpDataSet& other) noexcept {
  columns_.swap(other.columns_);
  index_.swap(other.index_);
  rows_.swap(other.rows_);
  std::swap(cursor_, other.cursor_);
}

bool TzpDataSet::LooksLikeAdtg(const uint8_t* data, size_t size) {
  return size >= sizeof zp::recordset::kAdtgMagic &&
         std::memcmp(data, zp::recordset::kAdtgMagic, sizeof zp::recordset::kAdtgMagic) == 0;
}

void TzpDataSet::LoadFromBytes(const uint8_t* data, size_t size, size_t maxValues) {
  // An empty buffer is an error here, unlike TzpCompress's short length word, which leaves the
  // dataset untouched.
  if (size == 0 || data == nullptr) throw TzpDataSetError("recordset: no data");
  TzpDataSet loaded;
  if (LooksLikeAdtg(data, size)) {
    zp::recordset::ReadAdtg(data, size, loaded, maxValues);
  } else if (size > kRdsTableGramOffset && std::memcmp(data, kRdsPrefix, kRdsTableGramOffset) == 0) {
    zp::recordset::ReadAdtg(data + kRdsTableGramOffset, size - kRdsTableGramOffset, loaded, maxValues);
  } else if (zp::recordset::LooksLikeXml(data, size)) {
    zp::recordset::ReadRecordsetXml(data, size, loaded, maxValues);
  } else {
    throw TzpDataSetError("recordset: neither an ADTG nor an XML recordset");
  }
  // The cursor is placed before the swap, so the committed dataset already starts at its first
  // row.
  loaded.First();
  Swap(loaded);
}

std::vector<uint8_t> TzpDataSet::SaveToBytes(TzpRecordsetFormat format) const {
  // Any format other than Adtg is written as XML.
  return format == TzpRecordsetFormat::Adtg ? zp::recordset::WriteAdtg(*this)
                                            : zp::recordset::WriteRecordsetXml(*this);
}

// index_ derives from columns_, and the cursor's position does not take part in equality.
bool TzpDataSet::operator==(const TzpDataSet& o) const { return columns_ == o.columns_ && rows_ == o.rows_; }
