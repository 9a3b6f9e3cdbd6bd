#pragma once
// Where the client keeps its files and how it reaches the server. The constructor lays out the
// documents root ("Marten Files"), installs the configuration file and the two databases from the
// templates beside the program, and reads Server, Port and Version. Failures throw
// std::runtime_error with the user-facing text. Created first by the client manager; UI thread.
//
//   <documents>/Marten Files/All Users/ClientConfig.ini, ClientData.db, ClientLog.db
//   <documents>/Marten Files/<login code>/FileRecv/, Image/
#include <cstdint>
#include <string>

class TzpGlobalVars;

class TzpClientConfig {
 public:
  static constexpr int32_t kDefaultPort = 8686;
  static constexpr const char* kConfigFile = "ClientConfig.ini";
  static constexpr const char* kDataFile = "ClientData.db";
  static constexpr const char* kLogFile = "ClientLog.db";

  // The program's own folder and the user's documents folder.
  TzpClientConfig();
  // Explicit folders (tests, tools); documentsDir is created when missing.
  TzpClientConfig(const std::string& programDir, const std::string& documentsDir);

  // The session globals that name the logged-in user; null until the client manager made them.
  void AttachGlobals(const TzpGlobalVars* globals) { globals_ = globals; }

  const std::string& ProgramDir() const { return programDir_; }
  const std::string& RootDir() const { return rootDir_; }
  const std::string& AllUsersDir() const { return allUsersDir_; }

  // The logged-in user's folders, created on first use; "" before a login code is known.
  std::string GetUserDir() const;
  std::string GetFileRecvDir() const;
  std::string GetImageDir() const;

  std::string GetDataFile() const { return allUsersDir_ + kDataFile; }
  std::string GetLogFile() const { return allUsersDir_ + kLogFile; }
  std::string GetConfigFile() const { return allUsersDir_ + kConfigFile; }
  std::string GetOnlineSoundFile() const { return programDir_ + "sound/online.wav"; }
  std::string GetSystemSoundFile() const { return programDir_ + "sound/system.wav"; }
  std::string GetMsgSoundFile() const { return programDir_ + "sound/msg.wav"; }

  // Writes Server, Port and Version to the installed configuration file; false when it cannot.
  [[nodiscard]] bool SaveSettings() const;

  std::string server;
  int32_t port = kDefaultPort;
  std::string version;

 private:
  void Setup(const std::string& programDir, const std::string& documentsDir);
  void InstallTemplates();
  void ReadSettings();
  std::string SubDir(const char* name, const char* error) const;

  std::string programDir_;
  std::string rootDir_;
  std::string allUsersDir_;
  const TzpGlobalVars* globals_ = nullptr;
};
