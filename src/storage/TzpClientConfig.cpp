#include "storage/TzpClientConfig.h"

#include <filesystem>
#include <stdexcept>

#include "foundation/ZpCommon.h"
#include "foundation/ZpTextConvert.h"
#include "platform/ZpSystem.h"
#include "ports/TzpGlobalVars.h"
#include "storage/ZpFileInstall.h"

namespace fs = std::filesystem;

namespace {

const char* const kRootName = "Marten Files";
const char* const kAllUsersName = "All Users";
const char* const kSection = "Params";

std::string WithSlash(std::string dir) {
  if (dir.empty() || dir.back() != '/') dir.push_back('/');
  return dir;
}

// Creates the folder when missing; false when it is not a folder afterwards.
bool EnsureDir(const std::string& dir) {
  std::error_code ec;
  fs::create_directories(dir, ec);
  return fs::is_directory(dir, ec);
}

// As EnsureDir, for the client's own folders (the root and everything below it): only the user
// may list or enter them, whatever they were before.
bool EnsurePrivateDir(const std::string& dir) {
  if (!EnsureDir(dir)) return false;
  std::error_code ec;
  fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace, ec);
  return !ec;
}

[[noreturn]] void Fail(const char* text) { throw std::runtime_error(text); }

// A login code becomes one folder name: it must not name another folder.
bool UsableFolderName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

}  // namespace

TzpClientConfig::TzpClientConfig() { Setup(zp::ProgramDir(), zp::DocumentsDir()); }

TzpClientConfig::TzpClientConfig(const std::string& programDir, const std::string& documentsDir) {
  Setup(programDir, documentsDir);
}

void TzpClientConfig::Setup(const std::string& programDir, const std::string& documentsDir) {
  port = kDefaultPort;
  programDir_ = WithSlash(programDir);
  if (documentsDir.empty() || !EnsureDir(documentsDir)) Fail("无法获取我的文档目录");
  rootDir_ = WithSlash(documentsDir) + kRootName + "/";
  if (!EnsurePrivateDir(rootDir_)) Fail("无法创建个人根目录");
  allUsersDir_ = rootDir_ + kAllUsersName + "/";
  if (!EnsurePrivateDir(allUsersDir_)) Fail("无法创建所有用户目录");
  InstallTemplates();
  ReadSettings();
}

// The configuration file follows the program's version; the databases are installed only when
// missing, so a new version never discards stored history (the databases add missing tables and
// columns themselves when opened).
void TzpClientConfig::InstallTemplates() {
  const std::string srcIni = programDir_ + kConfigFile;
  const std::string dstIni = GetConfigFile();
  std::error_code ec;
  const bool sameVersion =
      fs::exists(srcIni, ec) && fs::exists(dstIni, ec) &&
      ReadIniText(kSection, "Version", srcIni) == ReadIniText(kSection, "Version", dstIni);
  if (!sameVersion && !zp::ReplaceFileFrom(srcIni, dstIni)) Fail("无法复制配置文件");
  if (!zp::InstallDatabaseIfMissing(programDir_ + kDataFile, GetDataFile())) Fail("无法复制客户端数据文件");
  if (!zp::InstallDatabaseIfMissing(programDir_ + kLogFile, GetLogFile())) Fail("无法复制客户端日志文件");
}

void TzpClientConfig::ReadSettings() {
  const std::string ini = GetConfigFile();
  server = ReadIniText(kSection, "Server", ini);
  port = StrToIntDef(ReadIniText(kSection, "Port", ini), kDefaultPort);
  version = ReadIniText(kSection, "Version", ini);
}

bool TzpClientConfig::SaveSettings() const {
  const std::string ini = GetConfigFile();
  return WriteIniText(kSection, "Server", server, ini) &&
         WriteIniText(kSection, "Port", std::to_string(port), ini) &&
         WriteIniText(kSection, "Version", version, ini);
}

std::string TzpClientConfig::GetUserDir() const {
  if (!globals_) return {};
  const std::string code = globals_->GetLoginCode();
  if (code.empty()) return {};
  if (!UsableFolderName(code)) Fail("无法创建当前用户根目录");
  const std::string dir = rootDir_ + code + "/";
  if (!EnsurePrivateDir(dir)) Fail("无法创建当前用户根目录");
  return dir;
}

std::string TzpClientConfig::SubDir(const char* name, const char* error) const {
  const std::string user = GetUserDir();
  if (user.empty()) return {};
  const std::string dir = user + name + "/";
  if (!EnsurePrivateDir(dir)) Fail(error);
  return dir;
}

std::string TzpClientConfig::GetFileRecvDir() const { return SubDir("FileRecv", "无法创建当前用户文件目录"); }

std::string TzpClientConfig::GetImageDir() const { return SubDir("Image", "无法创建当前用户图片目录"); }
