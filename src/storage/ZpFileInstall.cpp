#include "storage/ZpFileInstall.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>

#include "platform/ZpSystem.h"

namespace fs = std::filesystem;

namespace zp {
namespace {

// Holds an exclusive advisory lock on a folder for its lifetime (none when it cannot be opened).
class ZpFolderLock {
 public:
  explicit ZpFolderLock(const std::string& dir)
      : fd_(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (fd_ >= 0) ::flock(fd_, LOCK_EX);
  }
  ~ZpFolderLock() {
    if (fd_ >= 0) ::close(fd_);
  }
  ZpFolderLock(const ZpFolderLock&) = delete;
  ZpFolderLock& operator=(const ZpFolderLock&) = delete;

 private:
  int fd_;
};

}  // namespace

bool ReplaceFileFrom(const std::string& src, const std::string& dst) {
  const std::string tmp = dst + ".tmp-" + NewUuidText();
  std::error_code ec;
  // The copy is the user's alone (0600) before it takes the name.
  if (fs::copy_file(src, tmp, fs::copy_options::overwrite_existing, ec)) {
    fs::permissions(tmp, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, ec);
    if (!ec) fs::rename(tmp, dst, ec);
  }
  const bool ok = !ec;
  fs::remove(tmp, ec);
  return ok;
}

bool InstallDatabaseIfMissing(const std::string& src, const std::string& dst) {
  std::error_code ec;
  if (fs::exists(dst, ec)) return true;
  ZpFolderLock lock(fs::path(dst).parent_path().string());
  if (fs::exists(dst, ec)) return true;
  fs::remove(dst + "-wal", ec);
  fs::remove(dst + "-shm", ec);
  return ReplaceFileFrom(src, dst);
}

}  // namespace zp
