/*
 * Small system services: a steady millisecond clock, random version-4 UUID text, the mapping from
 * errno to Windows Sockets style codes and their messages, temporary files, the documents and
 * program folders, switchable debug output and returning freed heap memory. The UUID source path
 * is the only state shared between calls; it has its own lock, and NewUuidText copies it out
 * before doing any file I/O.
 */
#include "platform/ZpSystem.h"

#include <errno.h>
#include <fcntl.h>
#include <malloc.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>

namespace zp {

uint64_t TickCount64() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// Keeps the low 32 bits, so the value wraps to 0 every 2^32 ms, about 49.7 days.
uint32_t TickCount() { return static_cast<uint32_t>(TickCount64()); }

namespace {
constexpr const char* kRandomDevice = "/dev/urandom";

std::mutex& UuidSourceLock() {
  static std::mutex m;
  return m;
}
std::string& UuidSource() {
  static std::string path;
  return path;
}
}  // namespace

void SetUuidSourceForTests(const std::string& path) {
  std::lock_guard<std::mutex> lk(UuidSourceLock());
  UuidSource() = path;
}

std::string NewUuidText() {
  unsigned char b[16];
  std::string source;
  {
    std::lock_guard<std::mutex> lk(UuidSourceLock());
    // The path is copied under the lock so that the open and reads below do not hold it. An empty
    // override means the random device.
    source = UuidSource().empty() ? kRandomDevice : UuidSource();
  }
  int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  ssize_t got = 0;
  while (got < 16) {
    ssize_t r = ::read(fd, b + got, 16 - got);
    // End of file (a short source) or a read error gives "". Only EINTR is retried.
    if (r <= 0) {
      if (r < 0 && errno == EINTR) continue;
      ::close(fd);
      return {};
    }
    got += r;
  }
  ::close(fd);
  // Sets the version nibble to 4 and the top two variant bits to 10; all other bits stay as read.
  b[6] = (b[6] & 0x0F) | 0x40;
  b[8] = (b[8] & 0x3F) | 0x80;
  static const char* hex = "0123456789abcdef";
  std::string s;
  s.reserve(36);
  for (int i = 0; i < 16; ++i) {
    // Dashes before bytes 4, 6, 8 and 10 give groups of 8-4-4-4-12 hex digits: 32 digits plus 4
    // dashes is 36 characters.
    if (i == 4 || i == 6 || i == 8 || i == 10) s.push_back('-');
    s.push_back(hex[b[i] >> 4]);
    s.push_back(hex[b[i] & 15]);
  }
  return s;
}

int32_t SocketErrorFromErrno(int err) {
  switch (err) {
    case 0:
      return 0;
    case EINTR:
      return kWsaEintr;
    // A closed or unknown descriptor is reported as not-a-socket, the same as ENOTSOCK.
    case EBADF:
      return kWsaEnotsock;
    case ENOTSOCK:
      return kWsaEnotsock;
    case EFAULT:
      return kWsaEfault;
    case EINVAL:
      return kWsaEinval;
    case EMFILE:
    case ENFILE:
      return kWsaEmfile;
    case EAGAIN:
      return kWsaEwouldblock;
    case EINPROGRESS:
      return kWsaEinprogress;
    case EMSGSIZE:
      return kWsaEmsgsize;
    case EADDRINUSE:
      return kWsaEaddrinuse;
    case EADDRNOTAVAIL:
      return kWsaEaddrnotavail;
    case ENETDOWN:
      return kWsaEnetdown;
    case ENETUNREACH:
      return kWsaEnetunreach;
    case ENETRESET:
      return kWsaEnetreset;
    case ECONNABORTED:
      return kWsaEconnaborted;
    case ECONNRESET:
      return kWsaEconnreset;
    case EPIPE:
      return kWsaEshutdown;
    case ENOBUFS:
    case ENOMEM:
      return kWsaEnobufs;
    case EISCONN:
      return kWsaEisconn;
    case ENOTCONN:
      return kWsaEnotconn;
    case ESHUTDOWN:
      return kWsaEshutdown;
    case ETIMEDOUT:
      return kWsaEtimedout;
    case ECONNREFUSED:
      return kWsaEconnrefused;
    case EHOSTUNREACH:
      return kWsaEhostunreach;
    // Unmapped errno values pass through unchanged, so callers can get a raw errno number back.
    default:
      return err;
  }
}

std::string ErrorText(int32_t code) {
  switch (code) {
    case 0:
      return "The operation completed successfully.";
    case kErrIoPending:
      return "Overlapped I/O operation is in progress.";
    case kErrOperationAborted:
      return "The I/O operation has been aborted.";
    case kWsaEintr:
      return "A blocking operation was interrupted.";
    case kWsaEnotsock:
      return "An operation was attempted on something that is not a socket.";
    case kWsaEinval:
      return "An invalid argument was supplied.";
    case kWsaEmfile:
      return "Too many open sockets.";
    case kWsaEwouldblock:
      return "A non-blocking socket operation could not be completed immediately.";
    case kWsaEaddrinuse:
      return "Only one usage of each socket address is normally permitted.";
    case kWsaEaddrnotavail:
      return "The requested address is not valid in its context.";
    case kWsaEnetdown:
      return "A socket operation encountered a dead network.";
    case kWsaEnetunreach:
      return "A socket operation was attempted to an unreachable network.";
    case kWsaEconnaborted:
      return "An established connection was aborted by the software in your host machine.";
    case kWsaEconnreset:
      return "An existing connection was forcibly closed by the remote host.";
    case kWsaEnobufs:
      return "No buffer space was available.";
    case kWsaEnotconn:
      return "The socket is not connected.";
    case kWsaEshutdown:
      return "Cannot send after the socket has been shut down.";
    case kWsaEtimedout:
      return "The connection attempt timed out.";
    case kWsaEconnrefused:
      return "No connection could be made because the target machine actively refused it.";
    case kWsaEhostunreach:
      return "A socket operation was attempted to an unreachable host.";
    case kWsaHostNotFound:
      return "No such host is known.";
    default:
      break;
  }
  char buf[512];
  // The pointer-returning GNU form: the result may point into buf or at a static string, so it is
  // used rather than buf.
  const char* s = strerror_r(code, buf, sizeof buf);
  return s ? std::string(s) : std::string("Unknown error ") + std::to_string(code);
}

std::string TempDir() {
  const char* t = getenv("TMPDIR");
  std::string d = (t && *t) ? t : "/tmp";
  while (d.size() > 1 && d.back() == '/') d.pop_back();
  return d;
}

std::string CreateTempFile(const std::string& prefix) {
  // Only the first three characters of the prefix are used: "report" gives "/tmp/repXXXXXX", and
  // mkstemp replaces the six X's.
  std::string pattern = TempDir() + "/" + prefix.substr(0, 3) + "XXXXXX";
  int fd = ::mkstemp(pattern.data());
  if (fd < 0) return {};
  ::close(fd);
  return pattern;
}

namespace {
std::string HomeDir() {
  const char* h = getenv("HOME");
  return (h && *h) ? h : "/tmp";
}

// Reads XDG_DOCUMENTS_DIR from user-dirs.dirs; "" when absent.
std::string XdgDocumentsFromConfig() {
  const char* cfg = getenv("XDG_CONFIG_HOME");
  std::string path = ((cfg && *cfg) ? std::string(cfg) : HomeDir() + "/.config") + "/user-dirs.dirs";
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    const std::string key = "XDG_DOCUMENTS_DIR=";
    // Only lines that start exactly with the key count. The first one whose value turns out
    // absolute wins.
    if (line.rfind(key, 0) != 0) continue;
    std::string v = line.substr(key.size());
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') v = v.substr(1, v.size() - 2);
    // Only a leading $HOME is expanded: "\"$HOME/Docs\"" loses its quotes and becomes HOME +
    // "/Docs". A value that is still relative is skipped.
    if (v.rfind("$HOME", 0) == 0) v = HomeDir() + v.substr(5);
    if (!v.empty() && v[0] == '/') return v;
  }
  return {};
}
}  // namespace

std::string DocumentsDir() {
  std::string d = XdgDocumentsFromConfig();
  if (d.empty()) d = HomeDir() + "/Documents";
  std::error_code ec;
  // Failure to create the folder is ignored; the path is returned anyway.
  std::filesystem::create_directories(d, ec);
  return d;
}

std::string ProgramDir() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  // If the executable link cannot be read, this falls back to the current directory.
  if (ec) return "./";
  return exe.parent_path().string() + "/";
}

bool DebugEnabled() {
  // Read once on first call, so later changes to the environment are not seen. Only the exact
  // value "1" enables output.
  static const bool on = [] {
    const char* v = getenv("ZPROV_DEBUG");
    return v && std::string(v) == "1";
  }();
  return on;
}

void DebugOutput(const std::string& text) {
  if (!DebugEnabled()) return;
  // Keeps lines from concurrent callers of this function from interleaving.
  static std::mutex m;
  std::lock_guard<std::mutex> lk(m);
  std::fprintf(stderr, "%s\n", text.c_str());
}

void ReleaseFreedMemory() {
#ifdef __GLIBC__
  // Only glibc offers this; other C libraries compile to a no-op.
  malloc_trim(0);
#endif
}

}  // namespace zp
