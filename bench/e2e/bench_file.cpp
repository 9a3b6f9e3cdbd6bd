// A direct file transfer through the companion server (sender -> file server -> receiver) against
// the same bytes over a plain two-hop TCP relay on loopback in the same run, both reading the file
// from disk and writing it to disk. Two sizes show whether the peak resident memory of sender,
// server and receiver grows with the file. Sizes in MiB may be given as arguments (default 256 1024).
#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <cstring>

#include "ZpBenchServer.h"

using Clock = std::chrono::steady_clock;

namespace {

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// A file of `mib` MiB of incompressible bytes.
bool MakeFile(const std::string& path, int64_t mib) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return false;
  std::vector<uint64_t> block((1 << 20) / 8);
  uint64_t x = 0x9E3779B97F4A7C15ull;
  bool ok = true;
  for (int64_t i = 0; i < mib && ok; ++i) {
    for (uint64_t& v : block) {
      x ^= x << 13;
      x ^= x >> 7;
      x ^= x << 17;
      v = x;
    }
    ok = zpbench::WriteFull(fd, reinterpret_cast<const char*>(block.data()), block.size() * 8);
  }
  return ::close(fd) == 0 && ok;
}

bool SameFile(const std::string& a, const std::string& b) {
  int fa = ::open(a.c_str(), O_RDONLY), fb = ::open(b.c_str(), O_RDONLY);
  bool same = fa >= 0 && fb >= 0;
  std::vector<char> ba(1 << 20), bb(1 << 20);
  while (same) {
    ssize_t ra = ::read(fa, ba.data(), ba.size());
    ssize_t rb = ra > 0 ? ::read(fb, bb.data(), size_t(ra)) : ::read(fb, bb.data(), 1);
    if (ra != rb || ra < 0) same = false;
    if (ra <= 0) break;
    if (std::memcmp(ba.data(), bb.data(), size_t(ra)) != 0) same = false;
  }
  if (fa >= 0) ::close(fa);
  if (fb >= 0) ::close(fb);
  return same;
}

// Plain relay: reads the file, sends it through the relay, writes what arrives to `out`.
double PlainRelayMiBs(const std::string& path, const std::string& out, int64_t mib) {
  zpbench::PlainRelay r;
  auto start = Clock::now();
  std::thread writer([&] {
    int fd = ::open(path.c_str(), O_RDONLY);
    std::vector<char> buf(1 << 20);
    ssize_t n;
    while ((n = ::read(fd, buf.data(), buf.size())) > 0) zpbench::WriteFull(r.a, buf.data(), size_t(n));
    ::close(fd);
    shutdown(r.a, SHUT_WR);
  });
  int fd = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<char> buf(1 << 20);
  ssize_t n;
  while ((n = ::read(r.b, buf.data(), buf.size())) > 0) zpbench::WriteFull(fd, buf.data(), size_t(n));
  ::close(fd);
  const double s = Seconds(Clock::now() - start);
  writer.join();
  return double(mib) / s;
}

struct Figures {
  int64_t mib = 0;
  double ours = 0, plain = 0;
  long senderKiB = 0, serverKiB = 0, receiverKiB = 0;
};

bool Run(int64_t mib, Figures& f) {
  f.mib = mib;
  ZpBenchServer server;
  const std::string path = server.Dir() + "/payload.bin";
  const std::string recvDir = server.Dir() + "/received";
  if (!MakeFile(path, mib)) {
    std::fprintf(stderr, "could not write %s\n", path.c_str());
    return false;
  }
  auto bob = server.Cli("bob", {"listen", "--accept-files", recvDir, "--seconds", "3600"});
  auto alice = server.Cli("alice", {"shell"});
  if (!bob->WaitContains("\"event\":\"listening\"", 60000) || !alice->WaitContains("\"event\":\"ready\"", 60000)) {
    std::fprintf(stderr, "clients did not start: %s %s\n", bob->Stderr().c_str(), alice->Stderr().c_str());
    return false;
  }
  auto start = Clock::now();
  alice->Write("send-file " + server.Id("bob") + " " + path + "\n");
  auto ended = [](const std::string& l) {
    const std::string e = JsonField(l, "event");
    return e == "file-done" || e == "file-failed" || e == "file-cancelled";
  };
  auto got = bob->WaitLine(ended, 3600 * 1000);
  const double s = Seconds(Clock::now() - start);
  if (!got || JsonField(*got, "event") != "file-done") {
    std::fprintf(stderr, "transfer did not finish: %s\n", got ? got->c_str() : "(time-out)");
    return false;
  }
  auto sent = alice->WaitLine(ended, 600 * 1000);
  if (!sent || JsonField(*sent, "event") != "file-done") {
    std::fprintf(stderr, "sender did not see the end: %s\n", sent ? sent->c_str() : "(time-out)");
    return false;
  }
  f.ours = double(mib) / s;
  f.senderKiB = ZpBenchServer::ProcKiB(alice->Pid(), "VmHWM:");
  f.receiverKiB = ZpBenchServer::ProcKiB(bob->Pid(), "VmHWM:");
  f.serverKiB = server.ServerKiB();
  const std::string received = JsonField(*got, "path");
  if (!SameFile(path, received)) {
    std::fprintf(stderr, "the received file %s differs from the sent one\n", received.c_str());
    return false;
  }
  ::unlink(received.c_str());
  alice->Write("quit\n");
  alice->Wait(60000);
  bob->Signal(SIGTERM);
  bob->Wait(60000);

  const std::string plainOut = server.Dir() + "/plain.bin";
  f.plain = PlainRelayMiBs(path, plainOut, mib);
  const bool plainOk = SameFile(path, plainOut);
  ::unlink(plainOut.c_str());
  ::unlink(path.c_str());
  if (!plainOk) std::fprintf(stderr, "the plain relay lost bytes\n");
  return plainOk;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<int64_t> sizes;
  for (int i = 1; i < argc; ++i) sizes.push_back(std::atoll(argv[i]));
  if (sizes.empty()) sizes = {256, 1024};
  std::vector<Figures> all;
  for (int64_t mib : sizes) {
    Figures f;
    if (mib <= 0 || !Run(mib, f)) return 1;
    all.push_back(f);
  }
  std::printf("direct file transfer: zprov-cli -> zprov-server file port -> zprov-cli, disk to disk\n");
  std::printf("%8s %12s %12s %7s %14s %14s %14s\n", "MiB", "ours MiB/s", "plain MiB/s", "ratio", "sender peak",
              "server peak", "receiver peak");
  for (const Figures& f : all)
    std::printf("%8lld %12.1f %12.1f %7.3f %11ld KiB %11ld KiB %11ld KiB\n", static_cast<long long>(f.mib), f.ours,
                f.plain, f.ours / f.plain, f.senderKiB, f.serverKiB, f.receiverKiB);
  return 0;
}
