/*
 * Exercises the compressed dataset stream that TzpCompress writes into packets and reads back: a
 * 4-byte announced length followed by zlib data holding an ADTG or XML recordset. Each test writes
 * with WriteDataSet or Compress, then calls Finish and ParseHeader on the packet so that
 * LoadDataSet can read it as received data. EveryType supplies one column per type with boundary
 * values. The failure cases build broken streams by hand and expect a typed exception with a known
 * phrase, while the target dataset keeps its previous content.
 */
#include "foundation/TzpCompress.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/TzpNetPacket.h"
#include "foundation/ZpRecordsetValues.h"

using namespace std::string_literals;

namespace {

// Column size given to the two long columns, Memo and Photo.
constexpr uint32_t kUnlimited = 0xFFFFFFFF;

// When the type has a fixed size, that size replaces the passed one and the column becomes
// fixed-length. For example, an I4 column gets FixedSizeOf(I4) whatever is passed. A Str column
// keeps the passed 50 and stays variable-length unless the caller sets fixedLength afterwards, as
// Code, BigFixed and Key4 do.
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

// Converts calendar parts into the double that the date columns hold, via OleDateFromParts. nanos
// defaults to 0, so whole-second dates need no extra argument.
double Date(int y, int mo, int d, int h, int mi, int s, uint32_t nanos = 0) {
  zp::recordset::DateParts p;
  p.year = y, p.month = mo, p.day = d, p.hour = h, p.minute = mi, p.second = s, p.nanos = nanos;
  return zp::recordset::OleDateFromParts(p);
}

// One column of every type the server sends, with boundary sizes of the binary format
// (1-byte vs 4-byte length prefixes, fixed columns beyond 255 bytes), and more than 8 nullable
// columns so that the presence map takes two bytes.
TzpDataSet EveryType() {
  TzpDataSet ds;
  ds.AddColumn(Col("UserID", TzpColumnType::I4, 0, false));
  ds.AddColumn(Col("NameAnsi", TzpColumnType::Str, 50));
  ds.AddColumn(Col("NameWide", TzpColumnType::WStr, 50));
  TzpDataColumn memo = Col("Memo", TzpColumnType::WStr, kUnlimited);
  memo.isLong = true;
  ds.AddColumn(memo);
  ds.AddColumn(Col("Wide127", TzpColumnType::WStr, 127));
  ds.AddColumn(Col("Wide128", TzpColumnType::WStr, 128));
  TzpDataColumn code = Col("Code", TzpColumnType::Str, 6);
  code.fixedLength = true;
  ds.AddColumn(code);
  TzpDataColumn bigFixed = Col("BigFixed", TzpColumnType::Str, 300);
  bigFixed.fixedLength = true;
  ds.AddColumn(bigFixed);
  TzpDataColumn photo = Col("Photo", TzpColumnType::Bytes, kUnlimited);
  photo.isLong = true;
  ds.AddColumn(photo);
  ds.AddColumn(Col("Hash255", TzpColumnType::Bytes, 255));
  TzpDataColumn key = Col("Key4", TzpColumnType::Bytes, 4);
  key.fixedLength = true;
  ds.AddColumn(key);
  ds.AddColumn(Col("LoginAt", TzpColumnType::Date));
  ds.AddColumn(Col("Stamp", TzpColumnType::DbTimeStamp));
  ds.AddColumn(Col("Birthday", TzpColumnType::DbDate));
  ds.AddColumn(Col("Alarm", TzpColumnType::DbTime));
  ds.AddColumn(Col("Written", TzpColumnType::FileTime));
  ds.AddColumn(Col("Tiny", TzpColumnType::I1));
  ds.AddColumn(Col("Byte", TzpColumnType::UI1));
  ds.AddColumn(Col("Small", TzpColumnType::I2));
  ds.AddColumn(Col("Word", TzpColumnType::UI2));
  ds.AddColumn(Col("DWord", TzpColumnType::UI4));
  ds.AddColumn(Col("Big", TzpColumnType::I8));
  ds.AddColumn(Col("UBig", TzpColumnType::UI8));
  ds.AddColumn(Col("Ratio", TzpColumnType::R8));
  ds.AddColumn(Col("Single", TzpColumnType::R4));
  ds.AddColumn(Col("Money", TzpColumnType::Currency));
  TzpDataColumn dec = Col("Dec", TzpColumnType::Decimal);
  dec.precision = 18;
  dec.scale = 4;
  ds.AddColumn(dec);
  TzpDataColumn num = dec;
  num.name = "Num";
  num.type = TzpColumnType::Numeric;
  num.size = 19;
  ds.AddColumn(num);
  ds.AddColumn(Col("Online", TzpColumnType::Bool));
  ds.AddColumn(Col("Guid", TzpColumnType::Guid));

  // Every byte value from 0 to 255 appears once, so a Photo round trip would expose any single
  // byte value that is changed or lost.
  std::vector<uint8_t> allBytes(256);
  for (int i = 0; i < 256; ++i) allBytes[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
  using V = TzpFieldValue;
  // Values are given in column order, one per column, 30 in all. The s suffix keeps the embedded
  // NUL and the tail after it inside the Memo text. The integer columns take their type's
  // extremes: -128, 255, -32768, 65535, 4294967295 and INT64_MIN. The UI8 maximum is passed as
  // text because it lies above INT64_MAX.
  ds.AppendRow({V::Int(1001),
                V::Text("张三 Zhang"),
                V::Text("李四 𠀀 한글"),
                V::Text("line1\r\nline2\t'\"&<> \x01 end\0tail"s),
                V::Text(std::string(127, 'w')),
                V::Text(std::string(128, 'W')),
                V::Text("研发  "),
                V::Text(std::string(300, 'x')),
                V::Blob(allBytes),
                V::Blob(std::vector<uint8_t>(255, 0xAB)),
                V::Blob({0xDE, 0xAD, 0xBE, 0xEF}),
                V::Float(Date(2013, 12, 4, 18, 0, 0)),
                V::Float(Date(2024, 2, 29, 23, 59, 58, 125000000)),
                V::Float(Date(1980, 1, 31, 0, 0, 0)),
                V::Float(Date(1899, 12, 30, 7, 30, 15)),
                V::Float(Date(2026, 1, 2, 3, 4, 5)),
                V::Int(-128),
                V::Int(255),
                V::Int(-32768),
                V::Int(65535),
                V::Int(4294967295),
                V::Int(INT64_MIN),
                V::Text("18446744073709551615"),
                V::Float(3.141592653589793),
                V::Float(1.5),
                V::Float(-1234567.8901),
                V::Float(12345.6789),
                V::Float(-0.0001),
                V::Int(1),
                V::Text("{0123ABCD-4567-89EF-0123-456789ABCDEF}")});
  // Every field is left default-constructed except UserID, which is the one column declared not
  // nullable.
  std::vector<V> nulls(static_cast<size_t>(ds.ColumnCount()));
  nulls[0] = V::Int(1002);
  ds.AppendRow(std::move(nulls));
  // Covers emptiness and range ends: empty texts and blobs, fixed texts made only of blanks that
  // must keep those blanks, zero numbers, dates from 1601 to 9999 plus the value 0.0, and
  // -3.4028234663852886e38 for the R4 column. Num gets 99999999999999.9999, which is 14 integer
  // and 4 decimal digits, the most that precision 18 with scale 4 allows.
  ds.AppendRow({V::Int(1003),
                V::Text(""),
                V::Text(""),
                V::Text(""),
                V::Text(""),
                V::Text(""),
                V::Text("      "),
                V::Text(std::string(300, ' ')),
                V::Blob({}),
                V::Blob({}),
                V::Blob({0, 0, 0, 0}),
                V::Float(Date(1899, 12, 29, 12, 0, 0)),
                V::Float(Date(1753, 1, 1, 0, 0, 0)),
                V::Float(Date(9999, 12, 31, 0, 0, 0)),
                V::Float(0.0),
                V::Float(Date(1601, 1, 1, 0, 0, 0)),
                V::Int(0),
                V::Int(0),
                V::Int(0),
                V::Int(0),
                V::Int(0),
                V::Int(INT64_MAX),
                V::Int(0),
                V::Float(-1e-300),
                V::Float(-3.4028234663852886e38),
                V::Float(0.0),
                V::Float(0.0),
                V::Float(99999999999999.9999),
                V::Int(0),
                V::Text("{00000000-0000-0000-0000-000000000000}")});
  return ds;
}

const TzpRecordsetFormat kFormats[] = {TzpRecordsetFormat::Adtg, TzpRecordsetFormat::Xml};

// Builds the same layout Compress produces, but with a chosen announced length. n is copied in
// host byte order into the first 4 bytes and zlibData follows unchanged, so a valid stream can be
// given a false length.
std::vector<uint8_t> WithLength(uint32_t n, const std::vector<uint8_t>& zlibData) {
  std::vector<uint8_t> out(4 + zlibData.size());
  std::memcpy(out.data(), &n, 4);
  std::copy(zlibData.begin(), zlibData.end(), out.begin() + 4);
  return out;
}

}  // namespace

// Uses a fresh TzpCompress per format and compares each column and each cell separately, so a
// failure names the column and shows both values as text.
TEST(TzpCompress, EveryColumnTypeRoundTripsThroughAPacketInBothFormats) {
  const TzpDataSet original = EveryType();
  for (TzpRecordsetFormat format : kFormats) {
    TzpNetPacket packet(nullptr, kDefaultChunkSize);
    packet.SetCommand(157);
    packet.BeginWrite();
    TzpCompress::WriteDataSet(packet, original, format);
    packet.Finish();
    packet.ParseHeader();
    TzpCompress compress;
    TzpDataSet loaded;
    compress.LoadDataSet(loaded, packet);
    ASSERT_EQ(loaded.ColumnCount(), original.ColumnCount());
    for (int i = 0; i < original.ColumnCount(); ++i)
      EXPECT_EQ(loaded.Column(i), original.Column(i)) << "column " << original.Column(i).name;
    ASSERT_EQ(loaded.RecordCount(), original.RecordCount());
    for (size_t r = 0; r < original.RecordCount(); ++r)
      for (int i = 0; i < original.ColumnCount(); ++i)
        EXPECT_EQ(loaded.Row(r)[static_cast<size_t>(i)], original.Row(r)[static_cast<size_t>(i)])
            << "row " << r << " column " << original.Column(i).name << ": "
            << loaded.Row(r)[static_cast<size_t>(i)].AsString() << " vs "
            << original.Row(r)[static_cast<size_t>(i)].AsString();
    // After loading, the cursor is on the first record.
    EXPECT_EQ(loaded.RecNo(), 0u);
  }
}

// Each LoadDataSet consumes one stream and leaves the packet positioned at the next one. Each load
// replaces the target's columns and rows rather than appending to them, which is why scratch
// equals users exactly after the second read.
TEST(TzpCompress, TwoDatasetsInOnePacketAreReadInOrder) {
  TzpDataSet depts;
  depts.AddColumn({"DeptID", TzpColumnType::I4, 4, 0, 0, false, false, true});
  depts.AddColumn({"DeptName", TzpColumnType::WStr, 40});
  depts.AppendRow({TzpFieldValue::Int(1), TzpFieldValue::Text("研发部")});
  TzpDataSet users;
  users.AddColumn({"UserID", TzpColumnType::I4, 4, 0, 0, false, false, true});
  for (int i = 0; i < 3; ++i) users.AppendRow({TzpFieldValue::Int(100 + i)});

  TzpNetPacket packet(nullptr, kDefaultChunkSize);
  packet.BeginWrite();
  TzpCompress::WriteDataSet(packet, depts, TzpRecordsetFormat::Adtg);
  TzpCompress::WriteDataSet(packet, users, TzpRecordsetFormat::Xml);
  packet.Finish();
  packet.ParseHeader();

  TzpCompress compress;
  TzpDataSet scratch;
  compress.LoadDataSet(scratch, packet);
  EXPECT_EQ(scratch, depts);
  compress.LoadDataSet(scratch, packet);
  EXPECT_EQ(scratch, users);
  // After First and one Next, the cursor is on the second user, 100 + 1.
  scratch.First();
  scratch.Next();
  EXPECT_EQ(scratch.FieldByName("UserID").AsInteger(), 101);
  // The packet holds no third dataset: the read finds fewer than 4 bytes and keeps the rows.
  compress.LoadDataSet(scratch, packet);
  EXPECT_EQ(scratch, users);
}

// Stream data of 0, 1 or 3 bytes cannot hold the 4-byte length. LoadDataSet returns without
// throwing, since any exception here would fail the test, and the row stays as it was.
TEST(TzpCompress, InputShorterThanFourBytesLeavesTheDataSetUnchanged) {
  TzpDataSet ds;
  ds.AddColumn({"A", TzpColumnType::I4, 4});
  ds.AppendRow({TzpFieldValue::Int(5)});
  const TzpDataSet before = ds;
  for (size_t n : {0, 1, 3}) {
    TzpNetPacket packet(nullptr, kDefaultChunkSize);
    packet.BeginWrite();
    const uint8_t bytes[3] = {1, 2, 3};
    packet.WriteStreamBytes(bytes, n);
    packet.Finish();
    packet.ParseHeader();
    TzpCompress compress;
    compress.LoadDataSet(ds, packet);
    EXPECT_EQ(ds, before) << n << " bytes";
  }
}

// A zlib or size problem must raise TzpCompressError, while a valid zlib stream that holds no
// recordset raises TzpDataSetError. In both cases the message must contain the case's phrase.
TEST(TzpCompress, BadStreamsFailClearlyAndLeaveTheDataSetUnchanged) {
  TzpDataSet users;
  users.AddColumn({"UserName", TzpColumnType::WStr, 40});
  for (int i = 0; i < 50; ++i) users.AppendRow({TzpFieldValue::Text("用户" + std::to_string(i))});
  // good is a valid stream for the 50-row users table; n is its announced decompressed length and
  // zlibData is everything after those 4 bytes.
  const std::vector<uint8_t> good = TzpCompress::Compress(users, TzpRecordsetFormat::Adtg);
  uint32_t n = 0;
  std::memcpy(&n, good.data(), 4);
  const std::vector<uint8_t> zlibData(good.begin() + 4, good.end());

  std::vector<uint8_t> corrupt = good;
  // Flips bits at indexes 6, 13, 20 and so on. Starting at 6 skips the 4-byte length and the
  // 2-byte zlib header, so the damage falls in the deflate data.
  for (size_t i = 6; i < corrupt.size(); i += 7) corrupt[i] ^= 0x5A;
  std::vector<uint8_t> badChecksum = good;
  // The last byte of a zlib stream belongs to its Adler-32 trailer. Flipping it leaves the data
  // inflatable but fails the checksum, which reports the same phrase as corrupt data.
  badChecksum.back() ^= 0xFF;
  std::vector<uint8_t> truncated(good.begin(), good.begin() + static_cast<long>(good.size() / 2));
  const std::string notRecordset = "just some text that is not a recordset";
  // This is valid zlib around plain text, so decompression succeeds and only the recordset reader
  // can reject it.
  const std::vector<uint8_t> wrongContent =
      TzpCompress::CompressBytes(reinterpret_cast<const uint8_t*>(notRecordset.data()), notRecordset.size());

  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    size_t limit;
    const char* message;
    bool compressError;
  };
  // The cap case sets the limit to n - 1, one byte under the real size. The last zlib case raises
  // the limit to SIZE_MAX, so the cap cannot be what rejects 0xFFFFFFF0.
  const Case cases[] = {
      {"corrupt zlib data", corrupt, TzpCompress::kDefaultMaxDecompressed, "corrupt zlib data", true},
      {"bad checksum", badChecksum, TzpCompress::kDefaultMaxDecompressed, "corrupt zlib data", true},
      {"stream shorter than announced", WithLength(n + 100, zlibData), TzpCompress::kDefaultMaxDecompressed,
       "announced bytes", true},
      {"truncated zlib stream", truncated, TzpCompress::kDefaultMaxDecompressed, "announced bytes", true},
      {"length beyond the cap", good, n - 1, "exceeds the limit", true},
      {"length no stream can reach", WithLength(0xFFFFFFF0u, zlibData), SIZE_MAX, "cannot inflate", true},
      {"not a recordset", wrongContent, TzpCompress::kDefaultMaxDecompressed, "neither an ADTG nor an XML",
       false},
  };
  for (const Case& c : cases) {
    TzpDataSet ds;
    ds.AddColumn({"Kept", TzpColumnType::I4, 4});
    ds.AppendRow({TzpFieldValue::Int(1)});
    const TzpDataSet before = ds;
    TzpCompress compress(c.limit);
    TzpNetPacket packet(nullptr, kDefaultChunkSize);
    packet.BeginWrite();
    packet.WriteStreamBytes(c.bytes.data(), c.bytes.size());
    packet.Finish();
    packet.ParseHeader();
    // Loading must throw. An exception of any other type escapes and fails the test.
    try {
      compress.LoadDataSet(ds, packet);
      ADD_FAILURE() << c.what << ": loaded";
    } catch (const TzpCompressError& e) {
      EXPECT_TRUE(c.compressError) << c.what << ": " << e.what();
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.what << ": " << e.what();
    } catch (const TzpDataSetError& e) {
      EXPECT_FALSE(c.compressError) << c.what << ": " << e.what();
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.what << ": " << e.what();
    }
    // A failed load leaves the Kept column and its row in place.
    EXPECT_EQ(ds, before) << c.what;
    // The same object still loads a good dataset afterwards.
    compress.SetMaxDecompressed(TzpCompress::kDefaultMaxDecompressed);
    // This overload takes the raw stream without a packet. Success replaces Kept with the users
    // table, which shows that the same object still works after an error.
    compress.LoadDataSet(ds, good.data(), good.size());
    EXPECT_EQ(ds, users) << c.what;
  }
}
