// Building the organisation from command 157 as a login does: 1,000 departments and 10,000 users
// in two compressed datasets, decoded and loaded into the department and user managers. Prints
// the best and median time of decoding alone (the baseline, same run) and of decoding + loading,
// and the resident memory each adds on the first pass.
#include <malloc.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "ZpBenchOrganisation.h"
#include "foundation/TzpNetPacketAllocator.h"
#include "model/TzpDepartMgr.h"
#include "model/TzpTableReader.h"
#include "model/TzpUserMgr.h"
#include "model/ZpOrganisation.h"
#include "ports/TzpUiPorts.h"

namespace {

using namespace zpbench;

constexpr int kRepeats = 15;
constexpr double kGoalMs = 100.0;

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

}  // namespace

int main() {
  // The client's database, made from the schema in a folder of its own; the department manager
  // keeps its option there.
  ZpBenchClientData client("bench");
  TzpClientData& data = client.data;
  TzpGlobalVars& globals = client.globals;
  ZpDroppingSender sender;
  TzpUiPorts ui;

  TzpLockMgr locks;
  TzpNetPacketAllocator alloc(&locks);
  std::vector<std::string> departIDs;
  TzpNetPacket* packet = alloc.Get();
  WriteOrganisation(*packet, departIDs);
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

  const Timing base = Measure(kRepeats, decodeOnly);
  const Timing full = Measure(kRepeats, decodeAndLoad, freshManagers);
  const Timing reload = Measure(kRepeats, decodeAndLoad);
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
