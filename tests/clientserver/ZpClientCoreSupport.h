#pragma once
// A client core under test against an in-process server: its program folder and options, and a
// main-window port that keeps the last login result only.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/ZpIniFile.h"
#include "ports/TzpMainUi.h"
#include "session/TzpClientMgr.h"
#include "storage/TzpMemorySecretStore.h"

class ZpLoginUi : public TzpMainUi {
 public:
  void LoginResult(bool success, const std::string&) override { result = success ? 1 : 0; }
  void CompanyLoaded(const std::string&) override {}
  void RefreshMyPanel() override {}
  void LoggedInElsewhere() override {}
  void PasswordChangeResult(bool, const std::string&) override {}
  bool ConfirmQuitTeam(const std::string&) override { return false; }
  void NotifyUserOnline(TzpUser*) override {}
  int result = -1;  // -1 before any login result, then 1 or 0
};

// A client manager whose program folder holds the built templates and sounds and whose
// configuration points at 127.0.0.1:port; its documents go to documentsDir.
inline std::unique_ptr<TzpClientMgr> MakeClientCore(const std::string& programDir,
                                                    const std::string& documentsDir, uint16_t port) {
  namespace fs = std::filesystem;
  const std::string bin = std::string(ZPROV_BIN_DIR) + "/";
  fs::create_directories(programDir + "sound");
  for (const char* f : {"ClientData.db", "ClientLog.db", "ClientConfig.ini", "sound/online.wav",
                        "sound/system.wav", "sound/msg.wav"})
    fs::copy_file(bin + f, programDir + f, fs::copy_options::overwrite_existing);
  zp::IniWrite(programDir + "ClientConfig.ini", "Params", "Server", "127.0.0.1");
  zp::IniWrite(programDir + "ClientConfig.ini", "Params", "Port", std::to_string(port));
  TzpClientMgrOptions o;
  o.programDir = programDir;
  o.documentsDir = documentsDir;
  o.secrets = std::make_shared<TzpMemorySecretStore>();
  o.publishGlobals = false;
  return std::make_unique<TzpClientMgr>(o);
}
