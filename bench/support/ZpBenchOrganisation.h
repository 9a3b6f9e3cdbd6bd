#pragma once
// Shared pieces of the organisation benchmarks: the command-157 reply of a 1,000-department /
// 10,000-user organisation, a client database in a temporary folder, a sender that drops what
// would be sent, and best/median timing.
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "foundation/TzpCompress.h"
#include "foundation/TzpDataSet.h"
#include "foundation/TzpNetPacket.h"
#include "foundation/ZpCommon.h"
#include "foundation/ZpRecordsetValues.h"
#include "platform/ZpSystem.h"
#include "ports/TzpGlobalVars.h"
#include "ports/TzpPacketSender.h"
#include "storage/TzpClientConfig.h"
#include "storage/TzpClientData.h"
#include "storage/TzpMemorySecretStore.h"
#include "storage/TzpStorageSchema.h"

namespace zpbench {

constexpr int kDeparts = 1000;
constexpr int kRootDeparts = 20;
constexpr int kChildrenPerDepart = 5;
constexpr int kUsers = 10000;

inline TzpDataColumn Col(const char* name, TzpColumnType t) {
  TzpDataColumn c;
  c.name = name;
  c.type = t;
  const uint32_t fixed = zp::recordset::FixedSizeOf(t);
  c.size = fixed ? fixed : 100;
  c.fixedLength = fixed != 0;
  return c;
}

// The departments table of 157, kDeparts rows with new GUIDs (appended to `ids`): kRootDeparts
// roots, every other department under an earlier one, kChildrenPerDepart to a parent.
inline TzpDataSet DepartTable(std::vector<std::string>& ids) {
  TzpDataSet ds;
  for (const char* n : {"departID", "departName", "parentID", "remark"})
    ds.AddColumn(Col(n, TzpColumnType::WStr));
  ds.AddColumn(Col("sortIndex", TzpColumnType::I4));
  for (int i = 0; i < kDeparts; ++i) ids.push_back(NewGuidText());
  for (int i = 0; i < kDeparts; ++i) {
    const std::string parent =
        i < kRootDeparts ? "" : ids[static_cast<size_t>((i - kRootDeparts) / kChildrenPerDepart)];
    using V = TzpFieldValue;
    ds.AppendRow({V::Text(ids[static_cast<size_t>(i)]), V::Text("部门" + std::to_string(i)), V::Text(parent),
                  i % 4 ? V::Null() : V::Text("备注"), V::Int(i)});
  }
  return ds;
}

// The users table of 157, kUsers rows spread over `departs`; user i has status i % 8 (five in
// eight online), a signature on every third.
inline TzpDataSet UserTable(const std::vector<std::string>& departs) {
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

// Writes both tables into `packet` as the 157 reply carries them (compressed ADTG); the header
// is parsed before each read.
inline void WriteOrganisation(TzpNetPacket& packet, std::vector<std::string>& departIDs) {
  const TzpDataSet departs = DepartTable(departIDs);
  const TzpDataSet users = UserTable(departIDs);
  packet.SetCommand(Code(ZpCommand::cmdOrganisation));
  packet.BeginWrite(1);
  TzpCompress::WriteDataSet(packet, departs, TzpRecordsetFormat::Adtg);
  TzpCompress::WriteDataSet(packet, users, TzpRecordsetFormat::Adtg);
  packet.Finish();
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
  ZpBenchFolder(const ZpBenchFolder&) = delete;
  ZpBenchFolder& operator=(const ZpBenchFolder&) = delete;
  std::string path;
};

// The client's database, made from the schema in a folder of its own, logged in as `userID`.
// Throws std::runtime_error when the folder cannot be made.
struct ZpBenchClientData {
  explicit ZpBenchClientData(const std::string& userID)
      : config(MakeProgramDir(folder.path), folder.path + "/docs"), data(config, secrets) {
    globals.SetUserID(userID);
    data.AttachGlobals(&globals);
  }

  static std::string MakeProgramDir(const std::string& root) {
    if (root.empty()) throw std::runtime_error("no temporary folder");
    const std::string program = root + "/program/";
    std::filesystem::create_directories(program);
    std::ofstream(program + TzpClientConfig::kConfigFile) << "[Params]\nVersion=bench\n";
    WriteDatabaseTemplate(program + TzpClientConfig::kDataFile, ClientDataTables());
    WriteDatabaseTemplate(program + TzpClientConfig::kLogFile, ClientLogTables());
    return program;
  }

  ZpBenchFolder folder;
  TzpClientConfig config;
  TzpMemorySecretStore secrets;
  TzpGlobalVars globals;
  TzpClientData data;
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

// Best and median of times in milliseconds.
inline Timing Summarise(std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  return {ms.front(), ms[ms.size() / 2]};
}

// Runs `f` `repeats` times, `prepare` before each call outside the time; milliseconds.
inline Timing Measure(
    int repeats, const std::function<void()>& f, const std::function<void()>& prepare = [] {}) {
  std::vector<double> ms;
  for (int r = 0; r < repeats; ++r) {
    prepare();
    const auto t0 = std::chrono::steady_clock::now();
    f();
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
  }
  return Summarise(std::move(ms));
}

}  // namespace zpbench
