// The readers against recordsets written by real ADO: every flat .adtg must decode to the
// same columns and rows as the .xml (and .roundtrip.xml) ADO wrote for the same recordset;
// hierarchical files are refused cleanly; every truncation fails cleanly.
#include <gtest/gtest.h>
#include <iconv.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "foundation/TzpDataSet.h"
#include "foundation/ZpRecordsetValues.h"
#include "platform/ZpCodePage.h"

namespace fs = std::filesystem;

namespace {

const fs::path kFixtures = fs::path(ZPROV_FIXTURE_DIR) / "ado-recordsets";
constexpr double kHalfSecond = 0.5 / 86400.0 + 1e-9;
// Truncation: every offset for files up to this size, an even sample of offsets above it.
constexpr size_t kEveryOffsetUpTo = 512;
constexpr size_t kSampledOffsets = 100;

std::vector<uint8_t> ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::vector<fs::path> FilesIn(const std::string& dir, const std::string& suffix) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(kFixtures / dir)) {
    const std::string name = e.path().filename().string();
    if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
      out.push_back(e.path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The corpus was written on a Korean system: its ANSI (STR) columns hold code page 949 bytes,
// which our reader decodes as the wire code page. The XML twin holds the text itself, so the
// expected value is that text taken through the same bytes.
std::string AsReadFromCp949(const std::string& utf8) {
  if (zp::IsAscii(utf8)) return utf8;
  iconv_t cd = iconv_open("CP949", "UTF-8");
  std::string in = utf8, out(utf8.size() * 2 + 8, '\0');
  char* src = in.data();
  char* dst = out.data();
  size_t srcLeft = in.size(), dstLeft = out.size();
  while (srcLeft > 0 && iconv(cd, &src, &srcLeft, &dst, &dstLeft) == static_cast<size_t>(-1)) {
    *dst++ = '?';  // not in the code page: ADO writes '?'
    --dstLeft;
    while (srcLeft > 0 && (static_cast<unsigned char>(*++src) & 0xC0) == 0x80) --srcLeft;
    --srcLeft;
  }
  iconv_close(cd);
  out.resize(out.size() - dstLeft);
  return zp::WireToUtf8(out);
}

// ADO writes VARIANT values to XML as text formatted for its locale (en-US here).
bool ParseUsDateTime(const std::string& s, double& out) {
  int mo = 12, d = 30, y = 1899, h = 0, mi = 0, sec = 0;
  char ampm[3] = {};
  if (std::sscanf(s.c_str(), "%d/%d/%d %d:%d:%d %2s", &mo, &d, &y, &h, &mi, &sec, ampm) != 7 &&
      std::sscanf(s.c_str(), "%d:%d:%d %2s", &h, &mi, &sec, ampm) != 4)
    return false;
  if (h == 12) h = 0;
  if (std::string(ampm) == "PM") h += 12;
  zp::recordset::DateParts p;
  p.year = y, p.month = mo, p.day = d, p.hour = h, p.minute = mi, p.second = sec;
  out = zp::recordset::OleDateFromParts(p);
  return true;
}

bool VariantMatches(const TzpFieldValue& bin, const TzpFieldValue& xml) {
  if (bin.IsNull() || xml.IsNull()) return bin.IsNull() && xml.IsNull();
  if (!xml.IsText()) return false;
  const std::string& t = xml.TextValue();
  if (bin.IsText()) return bin.TextValue() == t;
  double d = 0;
  if (bin.IsInt()) {
    if (t == "True" || t == "False") return bin.IntValue() == (t == "True" ? 1 : 0);
    return std::to_string(bin.IntValue()) == t;
  }
  if (zp::recordset::ParseDouble(t, d))
    return d == bin.FloatValue() || static_cast<float>(d) == static_cast<float>(bin.FloatValue());
  return ParseUsDateTime(t, d) && std::fabs(d - bin.FloatValue()) <= kHalfSecond;
}

bool ValueMatches(const TzpDataColumn& c, const TzpFieldValue& bin, const TzpFieldValue& xml) {
  if (c.type == TzpColumnType::Variant) return VariantMatches(bin, xml);
  if (bin.IsNull() || xml.IsNull()) return bin.IsNull() && xml.IsNull();
  if (c.type == TzpColumnType::Date)  // XML keeps whole seconds only
    return bin.IsFloat() && xml.IsFloat() && std::fabs(bin.FloatValue() - xml.FloatValue()) <= kHalfSecond;
  if (c.type == TzpColumnType::Str && xml.IsText())
    return bin.IsText() && bin.TextValue() == AsReadFromCp949(xml.TextValue());
  return bin == xml;
}

std::string Show(const TzpFieldValue& v) {
  if (v.IsNull()) return "null";
  if (v.IsBytes()) return "0x" + zp::recordset::FormatHex(v.BytesValue().data(), v.BytesValue().size());
  char buf[40];
  if (v.IsFloat()) return std::snprintf(buf, sizeof buf, "%.17g", v.FloatValue()), buf;
  return v.AsString();
}

// Empty when both hold the same columns and rows, else what differs first.
std::string Difference(const TzpDataSet& bin, const TzpDataSet& xml) {
  if (bin.ColumnCount() != xml.ColumnCount())
    return "columns " + std::to_string(bin.ColumnCount()) + " vs " + std::to_string(xml.ColumnCount());
  for (int i = 0; i < bin.ColumnCount(); ++i) {
    const TzpDataColumn& a = bin.Column(i);
    TzpDataColumn b = xml.Column(i);
    if (a.type == TzpColumnType::Variant && b.type == TzpColumnType::WStr) b = a;  // written as text
    // Only decimal columns carry a meaningful precision and scale (ADO writes 255 for unknown).
    if (a.type != TzpColumnType::Decimal && a.type != TzpColumnType::Numeric) {
      b.precision = a.precision;
      b.scale = a.scale;
    }
    if (!(a == b))
      return "column " + std::to_string(i) + " '" + a.name + "' " + zp::recordset::ColumnTypeName(a.type) +
             "/" + std::to_string(a.size) + (a.nullable ? " null" : "") + (a.isLong ? " long" : "") +
             (a.fixedLength ? " fixed" : "") + " p" + std::to_string(a.precision) + " s" +
             std::to_string(a.scale) + " vs '" + b.name + "' " + zp::recordset::ColumnTypeName(b.type) + "/" +
             std::to_string(b.size) + (b.nullable ? " null" : "") + (b.isLong ? " long" : "") +
             (b.fixedLength ? " fixed" : "") + " p" + std::to_string(b.precision) + " s" +
             std::to_string(b.scale);
  }
  if (bin.RecordCount() != xml.RecordCount())
    return "rows " + std::to_string(bin.RecordCount()) + " vs " + std::to_string(xml.RecordCount());
  for (size_t r = 0; r < bin.RecordCount(); ++r)
    for (int i = 0; i < bin.ColumnCount(); ++i)
      if (!ValueMatches(bin.Column(i), bin.Row(r)[i], xml.Row(r)[i]))
        return "row " + std::to_string(r) + " column '" + bin.Column(i).name + "': " + Show(bin.Row(r)[i]) +
               " vs " + Show(xml.Row(r)[i]);
  return {};
}

std::string Load(const fs::path& p, TzpDataSet& ds) {
  const std::vector<uint8_t> bytes = ReadFile(p);
  try {
    ds.LoadFromBytes(bytes.data(), bytes.size());
    return {};
  } catch (const TzpDataSetError& e) {
    return e.what();
  }
}

const char* const kFlatDirs[] = {"generated", "exh", "fuzz", "variant"};

}  // namespace

TEST(ZpRecordsetFixtures, EveryFlatAdtgMatchesItsXmlTwins) {
  int pairs = 0;
  std::vector<std::string> failures;
  for (const char* dir : kFlatDirs) {
    for (const fs::path& adtg : FilesIn(dir, ".adtg")) {
      TzpDataSet bin;
      const std::string error = Load(adtg, bin);
      if (!error.empty()) {
        failures.push_back(adtg.filename().string() + ": " + error);
        continue;
      }
      for (const char* suffix : {".xml", ".roundtrip.xml"}) {
        const fs::path twin = adtg.parent_path() / (adtg.stem().string() + suffix);
        if (!fs::exists(twin)) continue;
        ++pairs;
        TzpDataSet xml;
        std::string why = Load(twin, xml);
        if (why.empty()) why = Difference(bin, xml);
        if (!why.empty()) failures.push_back(std::string(dir) + "/" + twin.filename().string() + ": " + why);
      }
    }
  }
  EXPECT_GT(pairs, 500);
  for (const std::string& f : failures) ADD_FAILURE() << f;
  std::printf("%d ADTG/XML pairs compared, %zu mismatching\n", pairs, failures.size());
}

// Hand-written documents from the format's documentation and a byte-swapped UTF-16 stream.
TEST(ZpRecordsetFixtures, XmlWithoutAnAdtgTwinLoads) {
  int loaded = 0;
  for (const char* dir : kFlatDirs)
    for (const fs::path& xml : FilesIn(dir, ".xml")) {
      std::string stem = xml.stem().string();
      if (stem.size() > 10 && stem.compare(stem.size() - 10, 10, ".roundtrip") == 0) continue;
      if (fs::exists(xml.parent_path() / (stem + ".adtg"))) continue;
      TzpDataSet ds;
      EXPECT_EQ(Load(xml, ds), "") << xml;
      EXPECT_GT(ds.RecordCount(), 0u) << xml;
      ++loaded;
    }
  EXPECT_EQ(loaded, 4);
  TzpDataSet bigEndian, littleEndian;
  ASSERT_EQ(Load(kFixtures / "fuzz/utf16be_xml_stream.xml", bigEndian), "");
  ASSERT_EQ(Load(kFixtures / "fuzz/utf16_xml_stream.xml", littleEndian), "");
  EXPECT_EQ(bigEndian, littleEndian);
}

TEST(ZpRecordsetFixtures, HierarchicalFilesAreRefusedWithAClearError) {
  int refused = 0;
  for (const char* suffix : {".adtg", ".xml"})
    for (const fs::path& p : FilesIn("shape", suffix)) {
      TzpDataSet ds;
      ds.AddColumn({"Before"});
      ds.AppendRow();
      const std::string error = Load(p, ds);
      ASSERT_NE(error, "") << p << " loaded";
      EXPECT_NE(error.find("hierarchical"), std::string::npos) << p << ": " << error;
      EXPECT_EQ(ds.ColumnCount(), 1) << p;
      EXPECT_EQ(ds.RecordCount(), 1u) << p;
      ++refused;
    }
  EXPECT_GT(refused, 100);
}

TEST(ZpRecordsetFixtures, EveryTruncationFailsCleanly) {
  const auto start = std::chrono::steady_clock::now();
  size_t cuts = 0;
  std::vector<std::string> failures;
  for (const char* dir : {"generated", "exh", "fuzz", "variant", "shape"})
    for (const char* suffix : {".adtg", ".xml"})
      for (const fs::path& p : FilesIn(dir, suffix)) {
        const std::vector<uint8_t> bytes = ReadFile(p);
        // Cutting only the white space after the document's last '>' leaves a whole document.
        size_t end = bytes.size();
        if (p.extension() == ".xml")
          while (end > 0 && bytes[end - 1] != '>' && (bytes[end - 1] != 0 || bytes[end - 2] != '>')) --end;
        const size_t step = end <= kEveryOffsetUpTo ? 1 : end / kSampledOffsets + 1;
        for (size_t n = 0; n < end; n += step) {
          TzpDataSet ds;
          ds.AddColumn({"Before"});
          ds.AppendRow();
          // A copy of exactly n bytes, so that reading past the end is caught by the sanitizers.
          std::vector<uint8_t> cut(bytes.begin(), bytes.begin() + static_cast<long>(n));
          ++cuts;
          try {
            ds.LoadFromBytes(cut.data(), cut.size());
            failures.push_back(p.filename().string() + " loaded when cut at " + std::to_string(n));
          } catch (const TzpDataSetError&) {
            if (ds.ColumnCount() != 1 || ds.RecordCount() != 1)
              failures.push_back(p.filename().string() + " changed when cut at " + std::to_string(n));
          }
        }
      }
  for (const std::string& f : failures) ADD_FAILURE() << f;
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("%zu truncations in %.1f s\n", cuts, secs);
}
