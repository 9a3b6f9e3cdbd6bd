/*
 * Tests TzpDataSet on its own: the cursor and case-insensitive field lookup, value conversions,
 * loading from bytes in each recognised encoding, tolerance of ADO's XML quirks, clear errors for
 * bad values and limits, and name aliasing on write. Small is the shared two-row fixture. Most
 * failure tests start from it and check that a refused load leaves it unchanged.
 */
#include "foundation/TzpDataSet.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "foundation/ZpRecordsetValues.h"
#include "platform/ZpCodePage.h"

namespace {

constexpr uint32_t kUnlimited = 0xFFFFFFFF;

// Same rule as the compress tests: a type with a fixed size overrides the passed size and makes
// the column fixed-length.
TzpDataColumn Col(std::string name, TzpColumnType t, uint32_t size = 0, bool nullable = true) {
  TzpDataColumn c;
  c.name = std::move(name);
  c.type = t;
  c.nullable = nullable;
  const uint32_t fixed = zp::recordset::FixedSizeOf(t);
  c.size = fixed ? fixed : size;
  c.fixedLength = fixed != 0;
  return c;
}

// Re-encodes UTF-8 as UTF-16 in the chosen byte order, optionally preceded by the matching
// byte-order mark: FE FF for big-endian, FF FE for little-endian.
std::vector<uint8_t> Utf16(const std::vector<uint8_t>& utf8, bool bigEndian, bool bom) {
  const std::string le = zp::Utf8ToUtf16Le(std::string(utf8.begin(), utf8.end()));
  std::vector<uint8_t> out;
  if (bom) out = bigEndian ? std::vector<uint8_t>{0xFE, 0xFF} : std::vector<uint8_t>{0xFF, 0xFE};
  // Converts one little-endian pair at a time; for big-endian output the two bytes are swapped.
  for (size_t i = 0; i + 1 < le.size(); i += 2) {
    out.push_back(static_cast<uint8_t>(le[i + (bigEndian ? 1 : 0)]));
    out.push_back(static_cast<uint8_t>(le[i + (bigEndian ? 0 : 1)]));
  }
  return out;
}

// The second row's null UserName is what the cursor test checks after Next.
TzpDataSet Small() {
  TzpDataSet ds;
  ds.AddColumn(Col("UserID", TzpColumnType::I4, 0, false));
  ds.AddColumn(Col("UserName", TzpColumnType::WStr, 40));
  ds.AppendRow({TzpFieldValue::Int(7), TzpFieldValue::Text("王五")});
  ds.AppendRow({TzpFieldValue::Int(8), TzpFieldValue::Null()});
  return ds;
}

}  // namespace

TEST(TzpDataSet, CursorAndFieldByNameIgnoreCase) {
  TzpDataSet ds = Small();
  ds.First();
  EXPECT_EQ(ds.FieldByName("userid").AsInteger(), 7);
  EXPECT_EQ(ds.FieldByName("USERNAME").AsString(), "王五");
  ds.Next();
  EXPECT_TRUE(ds.FieldByName("UserName").IsNull());
  // A null field reads as an empty string.
  EXPECT_EQ(ds.FieldByName("UserName").AsString(), "");
  ds.Next();
  // Past the last row, Eof is true and field reads throw instead of returning a value.
  EXPECT_TRUE(ds.Eof());
  EXPECT_THROW(ds.FieldByName("UserID"), TzpDataSetError);
  ds.First();
  EXPECT_THROW(ds.FieldByName("NoSuchColumn"), TzpDataSetError);
  EXPECT_EQ(ds.FindColumn("nosuch"), -1);
  // A row with fewer values than columns is refused.
  EXPECT_THROW(ds.AppendRow({TzpFieldValue::Int(1)}), TzpDataSetError);
}

// Each value is read as a string, an integer, a float and a boolean. Float 2.5 rounds to 3. " 42 "
// converts to 42 while AsString keeps its blanks. "True" is true as a boolean but 0 as a number.
// Non-numeric text gives 0 and false, and 1e300 clamps to INT64_MAX.
TEST(TzpDataSet, FieldConversions) {
  struct Case {
    TzpFieldValue v;
    std::string s;
    int64_t i;
    double f;
    bool b;
  };
  const Case cases[] = {
      {TzpFieldValue::Null(), "", 0, 0.0, false},
      {TzpFieldValue::Int(-12), "-12", -12, -12.0, true},
      {TzpFieldValue::Float(2.5), "2.5", 3, 2.5, true},
      {TzpFieldValue::Text(" 42 "), " 42 ", 42, 42.0, true},
      {TzpFieldValue::Text("True"), "True", 0, 0.0, true},
      {TzpFieldValue::Text("abc"), "abc", 0, 0.0, false},
      {TzpFieldValue::Float(1e300), "1e+300", INT64_MAX, 1e300, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.v.AsString(), c.s) << c.s;
    EXPECT_EQ(c.v.AsInteger(), c.i) << c.s;
    EXPECT_EQ(c.v.AsFloat(), c.f) << c.s;
    EXPECT_EQ(c.v.AsBoolean(), c.b) << c.s;
  }
  EXPECT_EQ(TzpFieldValue::Blob({1, 2}).AsBytes(), (TzpFieldValue::Bytes{1, 2}));
}

// The text encodings a real server may use for XML, and the binary format behind an RDS prefix,
// all load the same dataset; anything else is refused with a clear message.
TEST(TzpDataSet, SniffsEveryEncodingAndRefusesTheRest) {
  const TzpDataSet ds = Small();
  const std::vector<uint8_t> xml = ds.SaveToBytes(TzpRecordsetFormat::Xml);
  // A UTF-8 byte-order mark followed by a line break and a blank: white space between the mark and
  // the document is accepted.
  std::vector<uint8_t> bomXml = {0xEF, 0xBB, 0xBF, '\r', '\n', ' '};
  bomXml.insert(bomXml.end(), xml.begin(), xml.end());
  // The binary save is appended after these prefix bytes, so the loader must find the binary
  // stream behind them.
  std::vector<uint8_t> rds = {0x09, 0x00, 0x00, 0x35, 0x05, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                              0x00, 0x00, 0xAA, 0x00, 0x6D, 0x2E, 0xA4, 0xB6, 0x92, 0xF2, 0x3F, 0x04,
                              0xB2, 0xCF, 0x11, 0x8D, 0x23, 0x00, 0xAA, 0x00, 0x5F, 0xFE, 0x58};
  const std::vector<uint8_t> adtg = ds.SaveToBytes(TzpRecordsetFormat::Adtg);
  rds.insert(rds.end(), adtg.begin(), adtg.end());
  // The last four inputs are UTF-16 in both byte orders, first with and then without a byte-order
  // mark.
  const std::vector<std::vector<uint8_t>> inputs = {adtg,
                                                    xml,
                                                    bomXml,
                                                    rds,
                                                    Utf16(xml, false, true),
                                                    Utf16(xml, true, true),
                                                    Utf16(xml, false, false),
                                                    Utf16(xml, true, false)};
  for (size_t i = 0; i < inputs.size(); ++i) {
    TzpDataSet loaded;
    loaded.LoadFromBytes(inputs[i].data(), inputs[i].size());
    EXPECT_EQ(loaded, ds) << "input " << i;
    EXPECT_EQ(loaded.RecNo(), 0u);
  }
  const std::string junk = "PK\x03\x04 not a recordset";
  // Starting from Small lets the final check show that a refused input keeps the earlier content.
  TzpDataSet loaded = Small();
  try {
    loaded.LoadFromBytes(reinterpret_cast<const uint8_t*>(junk.data()), junk.size());
    FAIL() << "junk loaded";
  } catch (const TzpDataSetError& e) {
    EXPECT_NE(std::string(e.what()).find("neither an ADTG nor an XML"), std::string::npos) << e.what();
  }
  EXPECT_EQ(loaded, ds);
}

// ADO writes control characters raw inside attribute values and wraps long hex values; the
// reader keeps the former byte for byte and ignores the white space inside the latter.
TEST(TzpDataSet, XmlReaderSurvivesAdoQuirks) {
  // The prefixes here are q and r, whereas the next test uses rs and z, so the reader cannot
  // depend on fixed prefixes. The column name comes from q:name, not from the c0 alias. The loaded
  // rows are the data row, the inserted row and the update's new row; the deleted row is not
  // loaded.
  const std::string doc =
      "<xml xmlns:s='uuid:BDC6E3F0-6DA3-11d1-A2A3-00AA00C14882' "
      "xmlns:dt='uuid:C2F41010-65B3-11d1-A29F-00AA00C14882' xmlns:q='urn:schemas-microsoft-com:rowset' "
      "xmlns:r='#RowsetSchema'>\r\n<s:Schema id='RowsetSchema'><s:ElementType name='row' content='eltOnly'>"
      "<s:AttributeType name='c0' q:name='Message Text' q:number='1'><s:datatype dt:type='string' "
      "dt:maxLength='100'/></s:AttributeType>"
      "<s:AttributeType name='Data' q:number='2'><s:datatype dt:type='bin.hex' dt:maxLength='100'/>"
      "</s:AttributeType><s:extends type='q:rowbase'/></s:ElementType></s:Schema>\r\n<q:data>"
      "<r:row c0='line1\r\nline2\t&#x26;&lt;\x01\x1f end' Data='00ff\r\n\t\t\t10e4' unknown='x'/>"
      "<q:insert><r:row Data='' q:forcenull='c0'/></q:insert>"
      "<q:delete><r:row c0='gone'/></q:delete>"
      "<q:update><q:original><r:row c0='old' Data='01'/></q:original><r:row c0='new'/></q:update>"
      "</q:data></xml>";
  TzpDataSet ds;
  ds.LoadFromBytes(reinterpret_cast<const uint8_t*>(doc.data()), doc.size());
  ASSERT_EQ(ds.ColumnCount(), 2);
  EXPECT_EQ(ds.Column(0).name, "Message Text");
  ASSERT_EQ(ds.RecordCount(), 3u);
  // Raw CR, LF, tab and control bytes are kept as they are, and &#x26; and &lt; decode to & and <.
  EXPECT_EQ(ds.Row(0)[0].AsString(), "line1\r\nline2\t&<\x01\x1f end");
  // The line break and tabs inside the hex value are skipped, so 00ff and 10e4 join into four
  // bytes.
  EXPECT_EQ(ds.Row(0)[1].AsBytes(), (TzpFieldValue::Bytes{0x00, 0xFF, 0x10, 0xE4}));
  // In the inserted row, forcenull makes c0 null, and Data='' yields no bytes.
  EXPECT_TRUE(ds.Row(1)[0].IsNull());
  EXPECT_EQ(ds.Row(1)[1].AsBytes(), TzpFieldValue::Bytes{});
  // Only the update's new row is kept. Its Data, absent there, is taken from the original row's
  // 01.
  EXPECT_EQ(ds.Row(2)[0].AsString(), "new");
  EXPECT_EQ(ds.Row(2)[1].AsBytes(), TzpFieldValue::Bytes{0x01});
}

// The i2 column N cannot hold 40000, since its range ends at 32767. Removing the last 9 characters
// of head cuts exactly <rs:data>. The third LoadFromBytes argument, 10, limits the number of
// values, which eleven rows of one column exceed.
TEST(TzpDataSet, BadValuesAndLimitsAreClearErrors) {
  struct Case {
    const char* what;
    std::string doc;
    const char* message;
  };
  const std::string head =
      "<xml xmlns:s='uuid:BDC6E3F0-6DA3-11d1-A2A3-00AA00C14882' "
      "xmlns:dt='uuid:C2F41010-65B3-11d1-A29F-00AA00C14882' "
      "xmlns:rs='urn:schemas-microsoft-com:rowset' xmlns:z='#RowsetSchema'><s:Schema id='RowsetSchema'>"
      "<s:ElementType name='row'><s:AttributeType name='N'><s:datatype dt:type='i2'/></s:AttributeType>"
      "</s:ElementType></s:Schema><rs:data>";
  std::string elevenRows;
  for (int i = 0; i < 11; ++i) elevenRows += "<z:row/>";
  const Case cases[] = {
      {"out of range", head + "<z:row N='40000'/></rs:data></xml>", "bad value '40000' for column 'N'"},
      {"not a number", head + "<z:row N='x1'/></rs:data></xml>", "bad value 'x1'"},
      {"no data section", head.substr(0, head.size() - 9) + "</xml>", "no rs:data"},
      {"too many values", head + elevenRows + "</rs:data></xml>", "more than 10 values"},
  };
  for (const Case& c : cases) {
    TzpDataSet ds = Small();
    try {
      ds.LoadFromBytes(reinterpret_cast<const uint8_t*>(c.doc.data()), c.doc.size(), 10);
      ADD_FAILURE() << c.what << " loaded";
    } catch (const TzpDataSetError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.what << ": " << e.what();
    }
    EXPECT_EQ(ds, Small()) << c.what;
  }
}

// Names that are not plain XML names travel as c<index> aliases and come back unchanged;
// writers refuse values their column cannot hold.
TEST(TzpDataSet, WritersAliasNamesAndRefuseBadValues) {
  TzpDataSet ds;
  ds.AddColumn(Col("Dept Name", TzpColumnType::WStr, 20));
  ds.AddColumn(Col("1st", TzpColumnType::I4));
  ds.AddColumn(Col("c0", TzpColumnType::I4));
  ds.AddColumn(Col("部门", TzpColumnType::Str, 20));
  ds.AppendRow({TzpFieldValue::Text("a'b\"c"), TzpFieldValue::Int(1), TzpFieldValue::Int(2),
                TzpFieldValue::Text("研发")});
  const std::vector<uint8_t> xml = ds.SaveToBytes(TzpRecordsetFormat::Xml);
  const std::string text(xml.begin(), xml.end());
  EXPECT_NE(text.find("name='c0' rs:name='Dept Name'"), std::string::npos);
  EXPECT_NE(text.find("name='c2' rs:name='c0'"), std::string::npos);
  TzpDataSet back;
  back.LoadFromBytes(xml.data(), xml.size());
  EXPECT_EQ(back, ds);

  struct Bad {
    TzpDataColumn col;
    TzpFieldValue value;
  };
  const Bad bad[] = {
      {Col("A", TzpColumnType::I4, 0, false), TzpFieldValue::Null()},
      {Col("B", TzpColumnType::I2), TzpFieldValue::Int(70000)},
      {Col("C", TzpColumnType::WStr, 3), TzpFieldValue::Text("four")},
      {Col("D", TzpColumnType::Guid), TzpFieldValue::Text("not a guid")},
  };
  // AppendRow accepts each bad value, and only SaveToBytes refuses it. The four cases are a null
  // in a non-nullable column, 70000 for I2, four characters in a size-3 column, and text that is
  // not a GUID.
  for (const Bad& b : bad) {
    TzpDataSet one;
    one.AddColumn(b.col);
    one.AppendRow({b.value});
    EXPECT_THROW(one.SaveToBytes(TzpRecordsetFormat::Adtg), TzpDataSetError) << b.col.name;
  }
}
