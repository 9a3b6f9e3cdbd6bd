// zprov-dataset-dump FILE: prints a persisted recordset (ADTG or XML) or a compressed dataset
// (uint32 length + zlib data) as JSON: the columns with their types, then the rows.
// Date-time columns print as "yyyy-mm-ddThh:mm:ss[.fff]", binary values as {"hex": "..."}.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include "foundation/TzpCompress.h"
#include "foundation/TzpDataSet.h"
#include "foundation/ZpRecordsetValues.h"
#include "foundation/ZpRecordsetXml.h"

namespace {

// 1 << 30 bytes, 1 GiB, the limit the read loop in main enforces.
constexpr size_t kMaxFileSize = size_t(1) << 30;

void AppendJsonString(std::string& out, const std::string& s) {
  out += '"';
  // Each pass consumes one whole character: a single byte for ASCII or an escape, up to four bytes
  // for a UTF-8 sequence.
  for (size_t i = 0; i < s.size();) {
    const auto c = static_cast<unsigned char>(s[i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
      ++i;
    } else if (c < 0x20) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\u%04x", c);
      out += buf;
      ++i;
    } else if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
    } else {  // copy one valid UTF-8 sequence, or U+FFFD for a stray byte
      // The lead byte gives the length: F0–F4 four bytes, E0–EF three, C2–DF two, and 80–C1 is
      // always a stray byte; C3 A9 copies two bytes, while a lone C3 at the end of the string
      // becomes U+FFFD.
      const size_t len = c >= 0xF0 && c <= 0xF4 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
      bool ok = len != 0 && i + len <= s.size();
      // Each following byte must have its top two bits 10, or the lead byte counts as stray.
      for (size_t k = 1; ok && k < len; ++k) ok = (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
      if (ok) {
        out.append(s, i, len);
        i += len;
      } else {
        out += "\xEF\xBF\xBD";
        ++i;
      }
    }
  }
  out += '"';
}

// Float values in these column types go through OleDateToParts and print as date text rather than
// as numbers.
bool IsDateType(TzpColumnType t) {
  return t == TzpColumnType::Date || t == TzpColumnType::DbDate || t == TzpColumnType::DbTime ||
         t == TzpColumnType::DbTimeStamp || t == TzpColumnType::FileTime;
}

// The fraction is added only when nanos is non-zero, as milliseconds: nanos 250000000 gives .250,
// and n grows so the returned string covers both parts.
std::string DateText(double v) {
  const zp::recordset::DateParts p = zp::recordset::OleDateToParts(v, 3);
  char buf[48];
  int n = std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d", p.year, p.month, p.day, p.hour,
                        p.minute, p.second);
  if (p.nanos != 0)
    n += std::snprintf(buf + n, sizeof buf - static_cast<size_t>(n), ".%03u", p.nanos / 1000000);
  return std::string(buf, static_cast<size_t>(n));
}

void AppendValue(std::string& out, const TzpDataColumn& c, const TzpFieldValue& v) {
  // The checks run null, int, float, text in turn, and any other value is written as bytes.
  if (v.IsNull()) {
    out += "null";
  } else if (v.IsInt()) {
    out += std::to_string(v.IntValue());
  } else if (v.IsFloat()) {
    const double d = v.FloatValue();
    if (IsDateType(c.type)) {
      AppendJsonString(out, DateText(d));
    } else if (std::isnan(d)) {
      out += "\"NaN\"";
    } else if (std::isinf(d)) {
      out += d > 0 ? "\"Infinity\"" : "\"-Infinity\"";
    } else {
      char buf[32];
      // to_chars without a format writes the shortest text that reads back as the same double, so
      // 0.1 prints as 0.1.
      auto r = std::to_chars(buf, buf + sizeof buf, d);
      out.append(buf, r.ptr);
    }
  } else if (v.IsText()) {
    AppendJsonString(out, v.TextValue());
  } else {
    const TzpFieldValue::Bytes& b = v.BytesValue();
    out += "{\"hex\": \"" + zp::recordset::FormatHex(b.data(), b.size()) + "\"}";
  }
}

std::string ToJson(const TzpDataSet& ds, const char* source) {
  std::string out = "{\n  \"source\": \"";
  // source is always one of the two literals set in main, so it is written without escaping.
  out += source;
  out += "\",\n  \"columns\": [";
  for (int i = 0; i < ds.ColumnCount(); ++i) {
    const TzpDataColumn& c = ds.Column(i);
    // The comma goes before every entry except the first, so the array never ends in a trailing
    // comma.
    out += i ? ",\n    {" : "\n    {";
    out += "\"name\": ";
    AppendJsonString(out, c.name);
    out += ", \"type\": \"" + std::string(zp::recordset::ColumnTypeName(c.type)) + "\"";
    out += ", \"dbtype\": " + std::to_string(static_cast<int>(c.type));
    out += ", \"size\": " + std::to_string(c.size);
    out += ", \"nullable\": " + std::string(c.nullable ? "true" : "false");
    if (c.isLong) out += ", \"long\": true";
    if (c.fixedLength) out += ", \"fixed\": true";
    // Precision and scale are written together, and only when either is non-zero.
    if (c.precision || c.scale)
      out += ", \"precision\": " + std::to_string(c.precision) + ", \"scale\": " + std::to_string(c.scale);
    out += '}';
  }
  out += "\n  ],\n  \"rows\": [";
  for (size_t r = 0; r < ds.RecordCount(); ++r) {
    out += r ? ",\n    [" : "\n    [";
    const std::vector<TzpFieldValue>& row = ds.Row(r);
    for (int i = 0; i < ds.ColumnCount(); ++i) {
      if (i) out += ", ";
      // Values are read by column position, one per column of the dataset.
      AppendValue(out, ds.Column(i), row[static_cast<size_t>(i)]);
    }
    out += ']';
  }
  out += "\n  ]\n}\n";
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: zprov-dataset-dump FILE\n"
                 "prints an ADTG or XML recordset, or a compressed dataset (uint32 length + zlib), as JSON\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << "zprov-dataset-dump: cannot open " << argv[1] << "\n";
    return 1;
  }
  std::vector<uint8_t> bytes;
  char buf[65536];
  // The condition also accepts the final short read: read reports failure, but gcount still holds
  // the bytes it got.
  while (in.read(buf, sizeof buf) || in.gcount() > 0) {
    bytes.insert(bytes.end(), buf, buf + in.gcount());
    // Checked after each 64 KiB chunk, so reading stops within one chunk past the limit.
    if (bytes.size() > kMaxFileSize) {
      std::cerr << "zprov-dataset-dump: " << argv[1] << " is larger than 1 GiB\n";
      return 1;
    }
  }
  try {
    TzpDataSet ds;
    const char* source = "recordset";
    // A recognised ADTG or XML recordset goes to LoadFromBytes; anything else is treated as a
    // compressed dataset.
    if (TzpDataSet::LooksLikeAdtg(bytes.data(), bytes.size()) ||
        zp::recordset::LooksLikeXml(bytes.data(), bytes.size())) {
      ds.LoadFromBytes(bytes.data(), bytes.size());
    } else {
      // Four bytes is the uint32 length prefix, so a shorter file is rejected before
      // decompression.
      if (bytes.size() < 4) throw TzpDataSetError("file too short for a compressed dataset");
      TzpCompress compress;
      compress.LoadDataSet(ds, bytes.data(), bytes.size());
      source = "compressed";
    }
    std::cout << ToJson(ds, source);
  } catch (const std::exception& e) {
    std::cerr << "zprov-dataset-dump: " << argv[1] << ": " << e.what() << "\n";
    return 1;
  }
  return 0;
}
