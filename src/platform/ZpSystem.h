#pragma once
// Small system services in place of the platform's: tick counts, UUIDs, error texts, temporary
// files, well-known folders and debug output.
#include <cstdint>
#include <string>

namespace zp {

// Milliseconds from a steady clock; the 32-bit form wraps like the system tick count.
uint64_t TickCount64();
uint32_t TickCount();

// A version-4 UUID from /dev/urandom as 36 lower-case characters, or "" when it cannot be read.
// Any thread.
std::string NewUuidText();
// Test seam: NewUuidText reads this file instead of /dev/urandom ("" restores /dev/urandom), so a
// test can make it fail (a missing or short file) or give known bytes. Tests only.
void SetUuidSourceForTests(const std::string& path);

// Windows Sockets style codes the network code branches on, and the one place that maps the
// platform's errno values to them.
enum ZpSocketError : int32_t {
  kErrIoPending = 997,
  kErrOperationAborted = 995,
  kWsaEintr = 10004,
  kWsaEbadf = 10009,
  kWsaEfault = 10014,
  kWsaEinval = 10022,
  kWsaEmfile = 10024,
  kWsaEwouldblock = 10035,
  kWsaEinprogress = 10036,
  kWsaEnotsock = 10038,
  kWsaEmsgsize = 10040,
  kWsaEaddrinuse = 10048,
  kWsaEaddrnotavail = 10049,
  kWsaEnetdown = 10050,
  kWsaEnetunreach = 10051,
  kWsaEnetreset = 10052,
  kWsaEconnaborted = 10053,
  kWsaEconnreset = 10054,
  kWsaEnobufs = 10055,
  kWsaEisconn = 10056,
  kWsaEnotconn = 10057,
  kWsaEshutdown = 10058,
  kWsaEtimedout = 10060,
  kWsaEconnrefused = 10061,
  kWsaEhostunreach = 10065,
  kWsaHostNotFound = 11001,
};
int32_t SocketErrorFromErrno(int err);

// The message text of an error code: a socket code of the table above, else strerror.
std::string ErrorText(int32_t code);

// Creates a new empty file with a unique name in the temporary folder; "" on failure.
std::string CreateTempFile(const std::string& prefix);
std::string TempDir();

// The user's documents folder (XDG), created when missing; ends without a separator.
std::string DocumentsDir();
// Folder of the running executable, with a trailing '/'.
std::string ProgramDir();

// Debug output: written to stderr only when ZPROV_DEBUG=1.
void DebugOutput(const std::string& text);
bool DebugEnabled();

// Hands memory the process has freed back to the system where the allocator keeps it (after a
// large one-off load); nothing where it cannot.
void ReleaseFreedMemory();

}  // namespace zp
