/*
 * Maps stored-file keys to files in a private folder under the data directory. Each call opens its
 * own descriptor, and Fd closes it when the scope ends. The constructor settles ownership: only
 * when its own mkdir creates the folder does it write the marker. Ownership is then judged by the
 * marker being a regular file, and that decides whether RemoveOrphans may delete anything.
 */
#include "server/TzpFileDisk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>

#include "server/TzpServerDb.h"

namespace {

// Closes the descriptor when the scope ends.
struct Fd {
  int fd;
  ~Fd() {
    if (fd >= 0) ::close(fd);
  }
};

std::runtime_error SystemError(const std::string& what) {
  return std::runtime_error(what + ": " + std::strerror(errno));
}

}  // namespace

TzpFileDisk::TzpFileDisk(const std::string& dataDir)
    : folder_((std::filesystem::path(dataDir) / kFolderName).string()) {
  const std::string marker = folder_ + "/" + kMarkerName;
  // A successful mkdir means the folder is new. O_EXCL makes marker creation fail rather than
  // reuse an existing entry.
  if (::mkdir(folder_.c_str(), TzpServerDb::kPrivateFolderMode) == 0) {
    Fd f{::open(marker.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                TzpServerDb::kPrivateFileMode)};
    if (f.fd < 0) throw SystemError("cannot create " + marker);
  } else if (errno != EEXIST) {
    throw SystemError("cannot create " + folder_);
  }
  TzpServerDb::MakePrivate(folder_, TzpServerDb::kPrivateFolderMode);
  struct stat st {};
  // lstat does not follow links, so a symlink named like the marker does not count as ownership.
  ownsFolder_ = ::lstat(marker.c_str(), &st) == 0 && S_ISREG(st.st_mode);
  if (ownsFolder_) TzpServerDb::MakePrivate(marker, TzpServerDb::kPrivateFileMode);
}

std::string TzpFileDisk::PathOf(int64_t key) const { return folder_ + "/" + std::to_string(key); }

void TzpFileDisk::Create(int64_t key, int64_t size) {
  const std::string path = PathOf(key);
  Fd f{::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
              TzpServerDb::kPrivateFileMode)};
  if (f.fd < 0) throw SystemError("cannot create " + path);
  // ftruncate extends the new, empty file to its full size. Because of O_EXCL, an existing file
  // fails at the open before reaching this point.
  if (::ftruncate(f.fd, off_t(size)) != 0) throw SystemError("cannot size " + path);
}

void TzpFileDisk::Write(int64_t key, int64_t offset, const void* data, size_t n) {
  const std::string path = PathOf(key);
  Fd f{::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC)};
  if (f.fd < 0) throw SystemError("cannot open " + path);
  const auto* src = static_cast<const uint8_t*>(data);
  // pwrite may write fewer bytes than asked, so the loop continues from where it stopped and
  // retries on EINTR.
  for (size_t put = 0; put < n;) {
    const ssize_t w = ::pwrite(f.fd, src + put, n - put, off_t(offset + int64_t(put)));
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      // A zero-byte write sets no errno, so ENOSPC is set to give the message a cause.
      if (w == 0) errno = ENOSPC;
      throw SystemError("cannot write " + path);
    }
    put += size_t(w);
  }
}

bool TzpFileDisk::Read(int64_t key, int64_t offset, void* dst, size_t n) const {
  const std::string path = PathOf(key);
  Fd f{::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)};
  if (f.fd < 0) return false;
  auto* out = static_cast<uint8_t*>(dst);
  for (size_t got = 0; got < n;) {
    const ssize_t r = ::pread(f.fd, out + got, n - got, off_t(offset + int64_t(got)));
    if (r < 0 && errno == EINTR) continue;
    // A return of 0 means end of file before n bytes, so a file shorter than offset + n yields
    // false.
    if (r <= 0) return false;
    got += size_t(r);
  }
  return true;
}

void TzpFileDisk::Sync(int64_t key) {
  const std::string path = PathOf(key);
  Fd f{::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC)};
  if (f.fd < 0 || ::fdatasync(f.fd) != 0) throw SystemError("cannot flush " + path);
}

// The unlink result is ignored, so removing a missing file is silent.
void TzpFileDisk::Remove(int64_t key) { ::unlink(PathOf(key).c_str()); }

int64_t TzpFileDisk::FreeBytes() const {
  struct statvfs v {};
  // If statvfs fails, the folder reports no free space.
  if (::statvfs(folder_.c_str(), &v) != 0) return 0;
  // For example, 1000 available blocks of 4096 bytes gives 4096000.
  return int64_t(v.f_bavail) * int64_t(v.f_frsize);
}

size_t TzpFileDisk::RemoveOrphans(const std::set<int64_t>& keys) {
  namespace fs = std::filesystem;
  if (!ownsFolder_) return 0;
  size_t removed = 0;
  std::error_code ec;
  for (const fs::directory_entry& e : fs::directory_iterator(folder_, ec)) {
    const std::string name = e.path().filename().string();
    // Only the names this server gives: a key in decimal, without sign or leading zeros.
    if (name.empty() || name.size() > 18 || name.find_first_not_of("0123456789") != std::string::npos ||
        (name[0] == '0' && name.size() > 1))
      continue;
    struct stat st {};
    // Links, folders and other non-regular entries are never touched.
    if (::lstat(e.path().c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    // Files for known keys are kept and set back to 0600.
    if (keys.count(std::stoll(name))) {
      TzpServerDb::MakePrivate(e.path().string(), TzpServerDb::kPrivateFileMode);
    } else if (::unlink(e.path().c_str()) == 0) {
      ++removed;
    }
  }
  return removed;
}
