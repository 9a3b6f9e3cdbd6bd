// A direct file transfer through the companion server (sender -> file server -> receiver) against
// the same bytes over a plain two-hop TCP relay on loopback in the same run (before and after
// ours, in turns), both reading the file from disk and writing it to disk. Several sizes show
// whether the peak resident memory of sender, server and receiver grows with the file. Sizes in
// MiB may be given as arguments (default 256 1024).
#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <cstring>

#include "ZpBenchServer.h"

using Clock = std::chrono::steady_clock;

namespace {

constexpr int kRounds = 3;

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
  double ours = 0, plain = 0, seconds = 0;
  long senderKiB = 0, serverKiB = 0, receiverKiB = 0;
  double senderCpu = 0, serverCpu = 0, receiverCpu = 0;
};

// User plus system CPU seconds a live process has used.
double CpuSeconds(pid_t pid) {
  FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/stat").c_str(), "r");
  if (!f) return -1;
  char buf[1024];
  const size_t n = std::fread(buf, 1, sizeof buf - 1, f);
  std::fclose(f);
  buf[n] = 0;
  const char* p = std::strrchr(buf, ')');  // the name may hold spaces
  if (!p) return -1;
  unsigned long utime = 0, stime = 0;
  // Fields after the name: state, then 10 numbers before utime (field 14) and stime (15).
  if (std::sscanf(p + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime, &stime) != 2)
    return -1;
  return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

// One plain relay of the file, checked; MiB/s or 0 when bytes were lost.
double PlainRound(const std::string& path, const std::string& out, int64_t mib) {
  ::sync();  // the disk caught up with the last phase: neither meets the other's write-back
  const double rate = PlainRelayMiBs(path, out, mib);
  const bool ok = SameFile(path, out);
  ::unlink(out.c_str());
  if (!ok) std::fprintf(stderr, "the plain relay lost bytes\n");
  return ok ? rate : 0;
}

bool Run(int64_t mib, Figures& f) {
  f.mib = mib;
  ZpBenchServer server;
  const std::string path = server.Dir() + "/payload.bin";
  const std::string recvDir = server.Dir() + "/received";
  const std::string plainOut = server.Dir() + "/plain.bin";
  if (!MakeFile(path, mib)) {
    std::fprintf(stderr, "could not write %s\n", path.c_str());
    return false;
  }
  auto bob = server.Cli("bob", {"listen", "--accept-files", recvDir, "--seconds", "3600"});
  auto alice = server.Cli("alice", {"shell"});
  if (!bob->WaitContains("\"event\":\"listening\"", 60000) ||
      !alice->WaitContains("\"event\":\"ready\"", 60000)) {
    std::fprintf(stderr, "clients did not start: %s %s\n", bob->Stderr().c_str(), alice->Stderr().c_str());
    return false;
  }
  auto ended = [](const std::string& l) {
    const std::string e = JsonField(l, "event");
    return e == "file-done" || e == "file-failed" || e == "file-cancelled";
  };
  // Rounds of plain relay and ours in turn: the disk's speed here drifts, so each side's median.
  std::vector<double> plain, ours, seconds;
  for (int round = 0; round < kRounds; ++round) {
    const double p = PlainRound(path, plainOut, mib);
    if (p <= 0) return false;
    plain.push_back(p);

    ::sync();
    const size_t bobFrom = bob->Lines().size(), aliceFrom = alice->Lines().size();
    const double cpu0[3] = {CpuSeconds(alice->Pid()), CpuSeconds(server.Pid()), CpuSeconds(bob->Pid())};
    auto start = Clock::now();
    alice->Write("send-file " + server.Id("bob") + " " + path + "\n");
    auto got = bob->WaitLine(ended, 3600 * 1000, bobFrom);
    const double s = Seconds(Clock::now() - start);
    if (!got || JsonField(*got, "event") != "file-done") {
      std::fprintf(stderr, "transfer did not finish: %s\n", got ? got->c_str() : "(time-out)");
      return false;
    }
    auto sent = alice->WaitLine(ended, 600 * 1000, aliceFrom);
    if (!sent || JsonField(*sent, "event") != "file-done") {
      std::fprintf(stderr, "sender did not see the end: %s\n", sent ? sent->c_str() : "(time-out)");
      return false;
    }
    ours.push_back(double(mib) / s);
    seconds.push_back(s);
    if (round == kRounds / 2) {  // the CPU of a middle round
      f.senderCpu = CpuSeconds(alice->Pid()) - cpu0[0];
      f.serverCpu = CpuSeconds(server.Pid()) - cpu0[1];
      f.receiverCpu = CpuSeconds(bob->Pid()) - cpu0[2];
    }
    const std::string received = JsonField(*got, "path");
    if (!SameFile(path, received)) {
      std::fprintf(stderr, "the received file %s differs from the sent one\n", received.c_str());
      return false;
    }
    ::unlink(received.c_str());
  }
  const double last = PlainRound(path, plainOut, mib);
  if (last <= 0) return false;
  plain.push_back(last);
  f.ours = zpbench::Median(ours);
  f.seconds = zpbench::Median(seconds);
  f.plain = zpbench::Median(plain);
  f.senderKiB = ZpBenchServer::ProcKiB(alice->Pid(), "VmHWM:");
  f.receiverKiB = ZpBenchServer::ProcKiB(bob->Pid(), "VmHWM:");
  f.serverKiB = server.ServerKiB();
  alice->Write("quit\n");
  alice->Wait(60000);
  bob->Signal(SIGTERM);
  bob->Wait(60000);
  ::unlink(path.c_str());
  return true;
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
  std::printf("%8s %12s %12s %7s %14s %14s %14s\n", "MiB", "ours MiB/s", "plain MiB/s", "ratio",
              "sender peak", "server peak", "receiver peak");
  for (const Figures& f : all)
    std::printf("%8lld %12.1f %12.1f %7.3f %11ld KiB %11ld KiB %11ld KiB\n", static_cast<long long>(f.mib),
                f.ours, f.plain, f.ours / f.plain, f.senderKiB, f.serverKiB, f.receiverKiB);
  std::printf("(medians of %d rounds of ours between %d of the plain relay; peaks over all rounds)\n",
              kRounds, kRounds + 1);
  std::printf("CPU seconds of a middle round (median elapsed / sender / server / receiver):\n");
  for (const Figures& f : all)
    std::printf("%8lld %8.2f s %8.2f s %8.2f s %8.2f s\n", static_cast<long long>(f.mib), f.seconds,
                f.senderCpu, f.serverCpu, f.receiverCpu);
  return 0;
}
