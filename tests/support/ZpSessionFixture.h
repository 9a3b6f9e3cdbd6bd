#pragma once
// A client manager running against a scripted peer (ZpScriptedPeer) on loopback, with a recording
// main window registered. The manager's hidden window runs on the test thread's plain message loop.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

#include "ZpScriptedPeer.h"
#include "ZpTempDir.h"
#include "foundation/TzpCompress.h"
#include "model/TzpDepartMgr.h"
#include "model/TzpUserMgr.h"
#include "platform/ZpIniFile.h"
#include "ports/TzpGlobalVars.h"
#include "ports/TzpMainUi.h"
#include "ports/TzpUiPorts.h"
#include "session/TzpClientMgr.h"
#include "session/TzpClientSocket.h"
#include "storage/TzpClientConfig.h"
#include "storage/TzpMemorySecretStore.h"

// Records what the core asks of the main window.
class RecordingMainUi : public TzpMainUi {
 public:
  void LoginResult(bool success, const std::string& message) override {
    logins.push_back({success, message});
  }
  void CompanyLoaded(const std::string& company) override { companies.push_back(company); }
  void RefreshMyPanel() override { ++panelRefreshes; }
  void LoggedInElsewhere() override { ++loggedInElsewhere; }
  void PasswordChangeResult(bool ok, const std::string& text) override {
    passwordResults.push_back({ok, text});
  }
  bool ConfirmQuitTeam(const std::string& name) override {
    quitQuestions.push_back(name);
    return quitAnswer;
  }
  void NotifyUserOnline(TzpUser* user) override { online.push_back(user); }

  std::vector<std::pair<bool, std::string>> logins;
  std::vector<std::string> companies;
  int panelRefreshes = 0;
  int loggedInElsewhere = 0;
  std::vector<std::pair<bool, std::string>> passwordResults;
  std::vector<std::string> quitQuestions;
  bool quitAnswer = true;
  std::vector<TzpUser*> online;
};

class ZpSessionTest : public ::testing::Test {
 protected:
  static constexpr int kWaitMs = 20000;

  void SetUp() override { StartClient(peer.Port()); }

  void TearDown() override {
    StopClient();
    peer.Stop();
  }

  void StopClient() {
    registration.reset();
    mgr.reset();
  }

  // A program folder with the build's templates, pointed at `port`.
  void StartClient(uint16_t port, uint32_t heartbeatMs = 10000) {
    namespace fs = std::filesystem;
    const std::string bin = std::string(ZPROV_BIN_DIR) + "/";
    fs::create_directories(programDir + "sound");
    for (const char* f :
         {"ClientData.db", "ClientLog.db", "sound/online.wav", "sound/system.wav", "sound/msg.wav"})
      fs::copy_file(bin + f, programDir + f, fs::copy_options::overwrite_existing);
    fs::copy_file(bin + "ClientConfig.ini", programDir + "ClientConfig.ini",
                  fs::copy_options::overwrite_existing);
    zp::IniWrite(programDir + "ClientConfig.ini", "Params", "Server", "127.0.0.1");
    zp::IniWrite(programDir + "ClientConfig.ini", "Params", "Port", std::to_string(port));
    TzpClientMgrOptions o;
    o.programDir = programDir;
    o.documentsDir = tmp.Path() + "docs";
    o.secrets = std::make_shared<TzpMemorySecretStore>();
    o.heartbeatIdleMs = heartbeatMs;
    o.fileSocket = fileOptions;
    o.publishGlobals = publishGlobals;
    mgr = std::make_unique<TzpClientMgr>(o);
    registration = std::make_unique<ZpUiRegistration>(mgr->Ui(), &ui);
  }

  bool Run(const std::function<bool()>& done, int ms = kWaitMs) { return loop.RunUntil(done, ms); }

  // Runs the client's loop until `peer` got `n` packets of `cmd`.
  bool WaitFor(ZpScriptedPeer& from, ZpCommand cmd, size_t n, int ms = kWaitMs) {
    return Run([&] { return from.Got(cmd).size() >= n; }, ms);
  }
  bool WaitPeer(ZpCommand cmd, size_t n) { return WaitFor(peer, cmd, n); }
  // A barrier on a connection to `to`: a marked heartbeat queued by `send` now reaches the peer after
  // everything the client wrote on that connection before it.
  bool ProbeThrough(ZpScriptedPeer& to, const std::function<void(TzpRef<TzpNetPacket>)>& send,
                    TzpRef<TzpNetPacket> probe) {
    const std::string mark = "probe-" + std::to_string(++probes_);
    probe->WriteText(mark);
    send(std::move(probe));
    return Run([&] {
      for (auto& e : to.Got(ZpCommand::cmdHeartbeat))
        if (e.payload == Text(mark)) return true;
      return false;
    });
  }
  bool Probe() {
    return ProbeThrough(
        peer, [&](TzpRef<TzpNetPacket> p) { mgr->Send(std::move(p)); },
        mgr->NewRequest(ZpCommand::cmdHeartbeat));
  }
  // A barrier the other way: once the client has taken a company name the peer sends now, it has
  // handled everything the peer sent on the server connection before it.
  bool Echo() {
    const std::string mark = "probe-" + std::to_string(++probes_);
    Reply(ZpCommand::cmdSessionGlobals,
          [&](TzpNetPacket& p) { p.WriteUInt32(1).WriteText("Company").WriteText(mark); });
    return Run([&] { return mgr->Globals().GetCompany() == mark; });
  }
  void Reply(ZpCommand cmd, const std::function<void(TzpNetPacket&)>& body, uint8_t success = 1,
             const std::string& error = "") {
    peer.Reply(cmd, body, success, error);
  }

  // 157: one department, two users.
  void ReplyOrganisation() {
    TzpDataSet departs, users;
    for (const char* c : {"departID", "departName", "parentID", "remark"})
      departs.AddColumn({c, TzpColumnType::WStr});
    departs.AddColumn({"sortIndex", TzpColumnType::I4});
    departs.AppendRow({TzpFieldValue::Text("d-1"), TzpFieldValue::Text("研发部"), TzpFieldValue::Text(""),
                       TzpFieldValue::Text(""), TzpFieldValue::Int(1)});
    for (const char* c : {"userID", "userName", "departID", "sign"})
      users.AddColumn({c, TzpColumnType::WStr});
    for (const char* c : {"headIndex", "sortIndex", "status", "admin"})
      users.AddColumn({c, TzpColumnType::I4});
    for (auto [id, name] : {std::pair{"u-alice", "张三"}, std::pair{"u-bob", "李四"}})
      users.AppendRow({TzpFieldValue::Text(id), TzpFieldValue::Text(name), TzpFieldValue::Text("d-1"),
                       TzpFieldValue::Text(""), TzpFieldValue::Int(1), TzpFieldValue::Int(1),
                       TzpFieldValue::Int(0), TzpFieldValue::Int(0)});
    Reply(ZpCommand::cmdOrganisation, [&](TzpNetPacket& p) {
      TzpCompress::WriteDataSet(p, departs, TzpRecordsetFormat::Adtg);
      TzpCompress::WriteDataSet(p, users, TzpRecordsetFormat::Adtg);
    });
  }

  // A successful 152 (or 154) reply; a file login token follows the six fields when given.
  void ReplyLoginOk(const std::string& fileToken = "", ZpCommand command = ZpCommand::cmdLogin) {
    Reply(command, [&](TzpNetPacket& p) {
      p.WriteText("u-alice").WriteText("张三").WriteText("签名").WriteInt32(7).WriteText("d-1").WriteText(
          "研发部");
      if (!fileToken.empty()) p.WriteText(fileToken);
    });
  }

  static std::string Text(const std::string& s) {
    TzpEnhanceStream st;
    st.WriteText(s);
    return std::string(reinterpret_cast<const char*>(st.Memory()), st.Size());
  }
  static std::string Int(int32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }

  ZpTempDir tmp;
  std::string programDir = tmp.Path() + "program/";
  zp::TzpPlainMessageLoop loop;
  ZpScriptedPeer peer;  // the messaging port
  RecordingMainUi ui;
  TzpFileSocketOptions fileOptions;  // for the file socket of the next StartClient
  bool publishGlobals = false;       // for the next StartClient
  int probes_ = 0;
  std::unique_ptr<TzpClientMgr> mgr;
  std::unique_ptr<ZpUiRegistration> registration;
};
