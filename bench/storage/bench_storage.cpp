// Message history paging on a large conversation: 1,000,000 messages of one owner and peer.
// Prints the time of page 0, of page 5,000 (20 per page, each with its total count) and of the
// count alone, each as the median of several runs and as a ratio to a plain indexed read of 20
// rows by keyID.
// Usage: bench_storage [MESSAGES]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "foundation/TzpEnhanceStream.h"
#include "foundation/TzpSqliteDb.h"
#include "platform/ZpSystem.h"
#include "ports/TzpGlobalVars.h"
#include "storage/TzpClientConfig.h"
#include "storage/TzpClientData.h"
#include "storage/TzpMemorySecretStore.h"
#include "storage/TzpStorageSchema.h"

namespace fs = std::filesystem;

namespace {

constexpr int64_t kDefaultMessages = 1000000;
constexpr int32_t kPageSize = 20;
constexpr int32_t kDeepPage = 5000;
// Each measurement is the median of this many runs; with 15, MedianMs returns the eighth fastest
// (index 7 after sorting).
constexpr int kRuns = 15;
// Rows per transaction in Fill: 1,000,000 messages are inserted in 20 committed transactions of
// 50,000 rows.
constexpr int kInsertBatch = 50000;

// Counts the rows of a page whose content is non-empty; BeginPage resets the count, so after
// MedianMs it holds only the last run's page.
class CountingSink : public TzpMsgPageSink {
 public:
  void BeginPage() override { rows = 0; }
  void AddMessage(const TzpMsgPageRow& r) override { rows += r.content.Size() > 0; }
  void EndPage() override {}
  int rows = 0;
};

// Median wall time of `runs` calls, in milliseconds.
double MedianMs(const std::function<void()>& f, int runs = kRuns) {
  std::vector<double> t;
  for (int i = 0; i < runs; ++i) {
    auto a = std::chrono::steady_clock::now();
    f();
    auto b = std::chrono::steady_clock::now();
    t.push_back(std::chrono::duration<double, std::milli>(b - a).count());
  }
  std::sort(t.begin(), t.end());
  // Index size/2 is the middle of an odd count; with an even count it takes the upper of the two
  // middle values.
  return t[t.size() / 2];
}

void Fill(const std::string& file, int64_t count) {
  TzpSqliteDb db(file);
  TzpEnhanceStream content;
  content.WriteText("message text of typical length, about sixty bytes").WriteInt32(0);
  // `done` advances only in the inner loop; each outer pass opens a transaction, prepares the
  // insert and commits up to kInsertBatch rows.
  for (int64_t done = 0; done < count;) {
    TzpSqlTransaction tx(db);
    TzpSqlStatement ins = db.Prepare(
        "INSERT INTO tbMsg (msgID, ownerID, msgType, relatedID, time, content) VALUES (?1, 'me', ?2, 'peer', "
        "?3, ?4)");
    for (int i = 0; i < kInsertBatch && done < count; ++i, ++done) {
      ins.Reset();
      // Every row gets a distinct msgID, alternating msgType 0 and 1, and a time rising by 1e-4
      // per message, so message 10,000 has time 46000.
      ins.Bind(1, "msg-" + std::to_string(done))
          .Bind(2, static_cast<int32_t>(done % 2))
          .Bind(3, 45000.0 + done / 1e4);
      // The same content blob is bound to every row.
      ins.BindBlob(4, content.Memory(), content.Size());
      ins.Run();
    }
    tx.Commit();
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int64_t messages = argc > 1 ? std::atoll(argv[1]) : kDefaultMessages;
  std::string root = zp::TempDir() + "/zpbench-XXXXXX";
  // mkdtemp replaces the XXXXXX in place inside `root`'s buffer, giving the unique folder name.
  if (!mkdtemp(root.data())) return 1;
  const std::string program = root + "/program/";
  fs::create_directories(program);
  {
    std::FILE* ini = std::fopen((program + "ClientConfig.ini").c_str(), "w");
    std::fputs("[Params]\nVersion=bench\n", ini);
    std::fclose(ini);
  }
  // The database files are written from the schema before TzpClientConfig opens the program
  // folder.
  WriteDatabaseTemplate(program + TzpClientConfig::kDataFile, ClientDataTables());
  WriteDatabaseTemplate(program + TzpClientConfig::kLogFile, ClientLogTables());
  TzpClientConfig config(program, root + "/docs");

  auto t0 = std::chrono::steady_clock::now();
  Fill(config.GetDataFile(), messages);
  const double fillSec = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();

  TzpMemorySecretStore secrets;
  TzpGlobalVars globals;
  globals.SetUserID("me");
  TzpClientData data(config, secrets);
  data.AttachGlobals(&globals);
  TzpEnhanceStream work;
  CountingSink sink;

  // A separate direct handle for the baseline and count queries, beside the one TzpClientData
  // uses.
  TzpSqliteDb raw(config.GetDataFile());
  const int64_t mid = messages / 2;
  const double baseline = MedianMs([&] {
    TzpSqlStatement st = raw.Prepare(
        "SELECT keyID, msgID, msgType, relatedID, time, content FROM tbMsg WHERE keyID > ?1 ORDER BY keyID "
        "LIMIT 20");
    st.Bind(1, mid);
    int n = 0;
    while (st.Step()) n += st.ColumnBytes(5) > 0;
    // Aborting unless exactly 20 rows with content came back keeps a short read from being timed
    // as the baseline.
    if (n != kPageSize) std::abort();
  });
  auto countBy = [&](const char* sql) {
    return MedianMs([&] {
      TzpSqlStatement st = raw.Prepare(sql);
      st.Bind(1, "me").Bind(2, "peer");
      // Both queries must return exactly `messages`, so the count table is checked against the
      // rows Fill inserted before its time is reported.
      if (!st.Step() || st.ColumnInt64(0) != messages) std::abort();
    });
  };
  const double count = countBy("SELECT msgCount FROM tbMsgCount WHERE ownerID = ?1 AND relatedID = ?2");
  const double scan = countBy("SELECT count(*) FROM tbMsg WHERE ownerID = ?1 AND relatedID = ?2");
  int64_t total = 0;
  // LoadMsgPage's return value is kept and printed as the message count.
  const double page0 = MedianMs([&] { total = data.LoadMsgPage("peer", 0, work, sink, kPageSize); });
  const int page0Rows = sink.rows;
  // Page 5000 at 20 per page lies past the first 100,000 messages; deepRows shows how many rows
  // that page held.
  const double deep = MedianMs([&] { data.LoadMsgPage("peer", kDeepPage, work, sink, kPageSize); });
  const int deepRows = sink.rows;

  std::printf("messages %lld (filled in %.1f s), page size %d\n", static_cast<long long>(total), fillSec,
              kPageSize);
  std::printf("%-44s %9.3f ms   1.0x\n", "baseline: 20 rows by keyID (indexed)", baseline);
  std::printf("%-44s %9.3f ms %6.1fx\n", "total count (count table, as LoadMsgPage)", count,
              count / baseline);
  std::printf("%-44s %9.3f ms %6.1fx\n", "  for reference: count(*) over the index", scan, scan / baseline);
  std::printf("%-44s %9.3f ms %6.1fx  (%d rows)\n", "LoadMsgPage page 0 (rows + count)", page0,
              page0 / baseline, page0Rows);
  std::printf("%-44s %9.3f ms %6.1fx  (%d rows)\n", "LoadMsgPage page 5000 (rows + count)", deep,
              deep / baseline, deepRows);
  // The error_code form keeps a failed removal from throwing at exit.
  std::error_code ec;
  fs::remove_all(root, ec);
  return 0;
}
