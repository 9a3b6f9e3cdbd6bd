// Building the organisation from command 157 as a login does: 1,000 departments and 10,000 users
// in two compressed datasets, decoded and loaded into the department and user managers. Prints
// the best and median time of decoding alone (the baseline, same run) and of decoding + loading,
// and the resident memory each adds on the first pass.
#include <malloc.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/TzpCompress.h"
#include "foundation/TzpDataSet.h"
#include "foundation/TzpNetPacket.h"
#include "foundation/TzpNetPacketAllocator.h"
#include "foundation/ZpCommon.h"
#include "foundation/ZpRecordsetValues.h"
#include "model/TzpDepartMgr.h"
#include "model/TzpTableReader.h"
#include "model/TzpUserMgr.h"
#include "model/ZpOrganisation.h"
#include "platform/ZpSystem.h"
#include "ports/TzpGlobalVars.h"
#include "ports/TzpPacketSender.h"
#include "ports/TzpUiPorts.h"
#include "storage/TzpClientConfig.h"
#include "storage/TzpClientData.h"
#include "storage/TzpMemorySecretStore.h"
#include "storage/TzpStorageSchema.h"

namespace {

constexpr int kDeparts = 1000;
constexpr int kRootDeparts = 20;
constexpr int kChildrenPerDepart = 5;
constexpr int kUsers = 10000;
constexpr int kRepeats = 15;
constexpr double kGoalMs = 100.0;

TzpDataColumn Col(const char* name, TzpColumnType t) {
  TzpDataColumn c;
  c.name = name;
  c.type = t;
  const uint32_t fixed = zp::recordset::FixedSizeOf(t);
  c.size = fixed ? fixed : 100;
  c.fixedLength = fixed != 0;
  return c;
}

TzpDataSet DepartTable(std::vector<std::string>& ids) {
  TzpDataSet ds;
  for (const char* n : {"departID", "departName", "parentID", "remark"})
    ds.AddColumn(Col(n, TzpColumnType::WStr));
  ds.AddColumn(Col("sortIndex", TzpColumnType::I4));
  for (int i = 0; i < kDeparts; ++i) ids.push_back(NewGuidText());
  for (int i = 0; i < kDeparts; ++i) {
    // Roots first; every other department hangs under an earlier one.
    const std::string parent =
        i < kRootDeparts ? "" : ids[static_cast<size_t>((i - kRootDeparts) / kChildrenPerDepart)];
    using V = TzpFieldValue;
    ds.AppendRow({V::Text(ids[static_cast<size_t>(i)]), V::Text("部门" + std::to_string(i)), V::Text(parent),
                  i % 4 ? V::Null() : V::Text("备注"), V::Int(i)});
  }
  return ds;
}

TzpDataSet UserTable(const std::vector<std::string>& departs) {
  TzpDataSet ds;
  for (const char* n : {"userID", "userName", "departID", "sign"}) ds.AddColumn(Col(n, TzpColumnType::WStr));
  for (const char* n : {"headIndex", "sortIndex", "status", "admin"}) ds.AddColumn(Col(n, TzpColumnType::I4));
  for (int i = 0; i < kUsers; ++i) {
    using V = TzpFieldValue;
    ds.AppendRow({V::Text(NewGuidText()), V::Text("员工" + std::to_string(i)),
                  V::Text(departs[static_cast<size_t>(i * 7919) % departs.size()]),
                  i % 3 ? V::Null() : V::Text("今天天气不错"), V::Int(i % 40 + 1), V::Int(i), V::Int(i % 8),
                  V::Int(i % 50 == 0)});
  }
  return ds;
}

// Heap bytes in use (glibc), next to the resident size.
double HeapMiB() {
  const struct mallinfo2 mi = mallinfo2();
  return static_cast<double>(mi.uordblks + mi.hblkhd) / (1024.0 * 1024.0);
}

long RssKb() {
  std::ifstream f("/proc/self/status");
  std::string line;
  while (std::getline(f, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
}

// A temporary folder, removed with the object.
struct ZpBenchFolder {
  ZpBenchFolder() : path(zp::TempDir() + "/zpbench-XXXXXX") {
    if (!mkdtemp(path.data())) path.clear();
  }
  ~ZpBenchFolder() {
    std::error_code ec;
    if (!path.empty()) std::filesystem::remove_all(path, ec);
  }
  std::string path;
};

// Loading the organisation sends nothing; whatever else would be sent is dropped.
class ZpDroppingSender : public TzpPacketSender {
 public:
  TzpRef<TzpNetPacket> NewRequest(ZpCommand command) override {
    auto p = TzpRef<TzpNetPacket>::Adopt(new TzpNetPacket(nullptr, kDefaultChunkSize));
    p->SetCommand(Code(command));
    p->BeginWrite(1);
    return p;
  }
  void Send(TzpRef<TzpNetPacket>) override {}
};

struct Timing {
  double best, median;
};

// `prepare` runs before each timed call, outside the time.
Timing Measure(
    const std::function<void()>& f, const std::function<void()>& prepare = [] {}) {
  std::vector<double> ms;
  for (int r = 0; r < kRepeats; ++r) {
    prepare();
    const auto t0 = std::chrono::steady_clock::now();
    f();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  std::sort(ms.begin(), ms.end());
  return {ms.front(), ms[ms.size() / 2]};
}

}  // namespace

int main() {
  // The client's database, made from the schema in a folder of its own; the department manager
  // keeps its option there.
  const ZpBenchFolder root;
  if (root.path.empty()) return 1;
  const std::string program = root.path + "/program/";
  std::filesystem::create_directories(program);
  std::ofstream(program + TzpClientConfig::kConfigFile) << "[Params]\nVersion=bench\n";
  WriteDatabaseTemplate(program + TzpClientConfig::kDataFile, ClientDataTables());
  WriteDatabaseTemplate(program + TzpClientConfig::kLogFile, ClientLogTables());
  TzpClientConfig config(program, root.path + "/docs");
  TzpMemorySecretStore secrets;
  TzpGlobalVars globals;
  globals.SetUserID("bench");
  TzpClientData data(config, secrets);
  data.AttachGlobals(&globals);
  ZpDroppingSender sender;
  TzpUiPorts ui;

  TzpLockMgr locks;
  TzpNetPacketAllocator alloc(&locks);
  std::vector<std::string> departIDs;
  TzpNetPacket* packet = alloc.Get();
  {
    const TzpDataSet departs = DepartTable(departIDs);
    const TzpDataSet users = UserTable(departIDs);
    packet->SetCommand(Code(ZpCommand::cmdOrganisation));
    packet->BeginWrite(1);
    TzpCompress::WriteDataSet(*packet, departs, TzpRecordsetFormat::Adtg);
    TzpCompress::WriteDataSet(*packet, users, TzpRecordsetFormat::Adtg);
    packet->Finish();
  }
  std::printf("organisation: %d departments, %d users, packet %zu bytes (ADTG, compressed)\n", kDeparts,
              kUsers, packet->Size());

  // Fresh managers for every load, as at login (the organisation is loaded once per process).
  std::unique_ptr<TzpDepartMgr> departMgr;
  std::unique_ptr<TzpUserMgr> userMgr;  // lists users under departMgr: goes first
  auto freshManagers = [&] {
    userMgr.reset();
    departMgr = std::make_unique<TzpDepartMgr>(data);
    userMgr = std::make_unique<TzpUserMgr>(*departMgr, globals, sender, ui);
  };
  freshManagers();
  TzpDataSet scratch;
  TzpCompress reader;

  auto decodeOnly = [&] {
    packet->ParseHeader();
    TzpTableReader::LoadBlock(scratch, *packet, reader);
    TzpTableReader::LoadBlock(scratch, *packet, reader);
  };
  auto decodeAndLoad = [&] {
    packet->ParseHeader();
    LoadOrganisation(*packet, scratch, reader, *departMgr, *userMgr);
  };

  // Memory on the first pass: the scratch dataset and codec first, then the model on top. The
  // source tables' memory goes back to the system first, so it is not reused unseen.
  malloc_trim(0);
  const long rss0 = RssKb();
  const double heap0 = HeapMiB();
  decodeOnly();
  const long rss1 = RssKb();
  const double heap1 = HeapMiB();
  decodeAndLoad();
  const long rss2 = RssKb();
  const double heap2 = HeapMiB();
  if (userMgr->Users().size() != kUsers || departMgr->Departs().size() != kDeparts) {
    std::fprintf(stderr, "loaded %zu users, %zu departments\n", userMgr->Users().size(),
                 departMgr->Departs().size());
    return 1;
  }

  const Timing base = Measure(decodeOnly);
  const Timing full = Measure(decodeAndLoad, freshManagers);
  const Timing reload = Measure(decodeAndLoad);
  std::printf("%-26s best %7.2f ms  median %7.2f ms\n", "decode only (baseline)", base.best, base.median);
  std::printf("%-26s best %7.2f ms  median %7.2f ms  x%.2f of baseline\n", "decode + LoadFromDataSet",
              full.best, full.median, full.best / base.best);
  std::printf("%-26s best %7.2f ms\n", "loading alone (difference)", full.best - base.best);
  std::printf("%-26s best %7.2f ms  median %7.2f ms  (the old model is deleted inside)\n",
              "reload over a loaded model", reload.best, reload.median);
  std::printf("resident memory: decode adds %.1f MiB, the loaded model %.1f MiB more\n",
              (rss1 - rss0) / 1024.0, (rss2 - rss1) / 1024.0);
  std::printf("heap in use:     decode adds %.1f MiB, the loaded model %.1f MiB more\n", heap1 - heap0,
              heap2 - heap1);
  std::printf("goal: decode + load under %.0f ms: %s\n", kGoalMs, full.median < kGoalMs ? "met" : "NOT met");

  userMgr.reset();
  departMgr.reset();
  packet->Release();
  return 0;
}
