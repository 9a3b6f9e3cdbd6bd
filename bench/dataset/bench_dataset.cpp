// Decoding the organisation's user table (10,000 users) as a login does: inflate + load, in
// both recordset formats. Prints each step's best time and its ratio to the bare inflate of the
// same data, measured in the same run (a ratio near 1 means the reader costs about as much as
// zlib itself).
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <zlib.h>

#include "foundation/TzpCompress.h"
#include "foundation/TzpDataSet.h"

namespace {

// UserTable makes this many rows.
constexpr int kUsers = 10000;
// BestMs keeps the fastest of this many runs.
constexpr int kRepeats = 15;

// Twelve columns as in the organisation's user table; Sign is filled only when i % 3 == 0 and null
// otherwise, and ModifyTime, a Date column, is given Float(45000.5 + i).
TzpDataSet UserTable() {
  TzpDataSet ds;
  auto col = [&](const char* name, TzpColumnType t, uint32_t size, bool nullable) {
    TzpDataColumn c;
    c.name = name;
    c.type = t;
    c.size = size;
    c.nullable = nullable;
    ds.AddColumn(c);
  };
  col("UserID", TzpColumnType::I4, 4, false);
  col("LoginCode", TzpColumnType::WStr, 32, false);
  col("UserName", TzpColumnType::WStr, 32, false);
  col("DeptID", TzpColumnType::I4, 4, false);
  col("Sex", TzpColumnType::I2, 2, true);
  col("Duty", TzpColumnType::Str, 50, true);
  col("Mobile", TzpColumnType::WStr, 20, true);
  col("Email", TzpColumnType::WStr, 64, true);
  col("Sign", TzpColumnType::WStr, 200, true);
  col("FaceIndex", TzpColumnType::I4, 4, true);
  col("OrderNo", TzpColumnType::I4, 4, true);
  col("ModifyTime", TzpColumnType::Date, 8, true);
  for (int i = 0; i < kUsers; ++i) {
    using V = TzpFieldValue;
    ds.AppendRow({V::Int(10000 + i), V::Text("user" + std::to_string(i)), V::Text("员工" + std::to_string(i)),
                  V::Int(i % 120), V::Int(i % 2), V::Text("工程师"), V::Text("1380000" + std::to_string(i)),
                  V::Text("user" + std::to_string(i) + "@example.com"),
                  i % 3 ? V::Null() : V::Text("今天天气不错 & <ok>"), V::Int(i % 100), V::Int(i),
                  V::Float(45000.5 + i)});
  }
  return ds;
}

// The minimum instead of a mean drops one-off stalls; 1e30 ensures the first run always replaces
// it.
double BestMs(const std::function<void()>& f) {
  double best = 1e30;
  for (int r = 0; r < kRepeats; ++r) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    best = std::min(best,
                    std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  return best;
}

}  // namespace

int main() {
  const TzpDataSet users = UserTable();
  for (TzpRecordsetFormat format : {TzpRecordsetFormat::Adtg, TzpRecordsetFormat::Xml}) {
    const char* name = format == TzpRecordsetFormat::Adtg ? "ADTG" : "XML";
    const std::vector<uint8_t> raw = users.SaveToBytes(format);
    // The packed form has 4 bytes before the zlib stream; the inflate baseline skips them, and
    // raw.size() is the output capacity because inflating gives back the raw bytes.
    const std::vector<uint8_t> packed = TzpCompress::Compress(users, format);
    // Made once outside the timing, so every repeat reuses the same reader and dataset.
    TzpCompress compress;
    TzpDataSet scratch;
    // Baseline: zlib alone, into a fresh buffer.
    const double inflateOnly = BestMs([&] {
      // n is in and out: the capacity going in, the inflated length coming out.
      uLongf n = static_cast<uLongf>(raw.size());
      std::vector<uint8_t> out(raw.size());
      uncompress(out.data(), &n, packed.data() + 4, static_cast<uLong>(packed.size() - 4));
    });
    const double loadOnly = BestMs([&] { scratch.LoadFromBytes(raw.data(), raw.size()); });
    // The whole packed buffer, leading bytes included, is passed to LoadDataSet, so this is
    // inflate and load together.
    const double full = BestMs([&] { compress.LoadDataSet(scratch, packed.data(), packed.size()); });
    // Ratios are to the bare inflate: inflate 2.00 ms and inflate+load 3.00 ms print 1.50x.
    std::printf(
        "%-4s %6zu KiB raw, %5zu KiB packed: inflate %.2f ms; load %.2f ms (%.2fx inflate); "
        "inflate+load %.2f ms (%.2fx inflate)\n",
        name, raw.size() / 1024, packed.size() / 1024, inflateOnly, loadOnly, loadOnly / inflateOnly, full,
        full / inflateOnly);
  }
  return 0;
}
