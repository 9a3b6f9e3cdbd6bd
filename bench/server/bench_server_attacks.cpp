// A real zprov-server under the attacks an outsider can make from one address: (a) 2,000
// anonymous connections that each park a partial frame and then drip a byte a second, (b) one
// logged-in client that asks for the organisation (157) in a loop and never reads, reconnecting
// whenever it is closed, (c) a datagram flood from an address with a session and from one
// without. For each, the server's resident memory (peak of samples taken during the attack) and
// the median time of a real login (152 on a fresh connection) made meanwhile, against the same
// figures without an attack measured first in the same run.
// Usage: bench_server_attacks [drips=2000] [seconds=8] [phases=abc] [output-mib=N]
#include <fcntl.h>
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ZpBenchServer.h"
#include "ZpRawClient.h"
#include "foundation/TzpNetPacket.h"
#include "protocol/ZpCommand.h"

using Clock = std::chrono::steady_clock;

namespace {

constexpr int kLoginSamples = 15;
constexpr auto kSampleGap = std::chrono::milliseconds(150);
constexpr auto kSettle = std::chrono::milliseconds(1500);
// What a drip connection parks before it drips: just under the server's frame cap before login.
constexpr size_t kParkedBytes = 12 * 1024;
constexpr auto kDripEvery = std::chrono::milliseconds(1000);
// How long the drips go on, at most, waiting for the server to close them.
constexpr auto kDripWatch = std::chrono::seconds(40);
constexpr rlim_t kSpareFiles = 256;

uint64_t Arg(int argc, char** argv, const char* key, uint64_t fallback) {
  const std::string prefix = std::string(key) + "=";
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]).rfind(prefix, 0) == 0)
      return std::strtoull(argv[i] + prefix.size(), nullptr, 10);
  return fallback;
}

std::string Frame(ZpCommand command, const std::function<void(TzpNetPacket&)>& fill = {}) {
  TzpNetPacket p(nullptr, kDefaultChunkSize);
  p.SetCommand(Code(command));
  p.BeginWrite(1);
  if (fill) fill(p);
  p.Finish();
  return std::string(reinterpret_cast<const char*>(p.Memory()), p.Size());
}

std::string LoginFrame(const std::string& login) {
  return Frame(ZpCommand::cmdLogin,
               [&](TzpNetPacket& p) { p.WriteText(login).WriteText("pw-" + login).WriteInt32(1); });
}

int ConnectFrom(uint16_t port, const char* local = nullptr) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (local) {
    sockaddr_in l{};
    l.sin_family = AF_INET;
    inet_pton(AF_INET, local, &l.sin_addr);
    bind(fd, reinterpret_cast<sockaddr*>(&l), sizeof l);
  }
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    close(fd);
    return -1;
  }
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

// A fresh connection logged in as the user, or null.
std::unique_ptr<ZpRawClient> LoggedIn(uint16_t port, const std::string& login) {
  auto c = std::make_unique<ZpRawClient>(port);
  if (!c->Connected()) return nullptr;
  c->SendRaw(LoginFrame(login));
  zptest::PacketPtr reply = c->WaitFor(ZpCommand::cmdLogin, 60000);
  if (!reply || !reply->p->Succeeded()) return nullptr;
  return c;
}

// One real login on a fresh connection: milliseconds until the reply, or -1.
double LoginMs(uint16_t port, const std::string& login) {
  const auto t = Clock::now();
  const bool ok = LoggedIn(port, login) != nullptr;
  return ok ? std::chrono::duration<double, std::milli>(Clock::now() - t).count() : -1;
}

struct Figures {
  long peakKiB = 0;
  long medianKiB = 0;
  double loginMs = 0;
  int failedLogins = 0;
};

using Attack = std::function<void(ZpBenchServer&, std::atomic<bool>&)>;

// A fresh server: samples logins while `attack` runs on its own thread (it ends when `stop` is
// set), and the server's resident memory alongside (every 50 ms; a login's password check alone
// takes 64 MiB for a moment, so the median tells the steady state and the peak the worst moment).
Figures Measure(const std::vector<std::string>& serveArgs, const Attack& attack,
                std::chrono::milliseconds warmUp) {
  ZpBenchServer server(serveArgs);
  std::this_thread::sleep_for(kSettle);
  std::atomic<bool> stop{false};
  std::vector<double> rss;
  std::mutex rssMutex;
  std::thread attacker([&] { attack(server, stop); });
  std::thread watcher([&] {
    while (!stop) {
      const long kib = ZpBenchServer::ProcKiB(server.Pid(), "VmRSS:");
      {
        std::lock_guard<std::mutex> lk(rssMutex);
        rss.push_back(double(kib));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });
  std::this_thread::sleep_for(warmUp);
  Figures f;
  std::vector<double> samples;
  for (int i = 0; i < kLoginSamples; ++i) {
    const double ms = LoginMs(uint16_t(server.Port()), "bob");
    if (ms < 0) {
      ++f.failedLogins;
    } else {
      samples.push_back(ms);
    }
    std::this_thread::sleep_for(kSampleGap);
  }
  stop = true;
  attacker.join();
  watcher.join();
  f.peakKiB = long(*std::max_element(rss.begin(), rss.end()));
  f.medianKiB = long(zpbench::Median(rss));
  f.loginMs = zpbench::Median(samples);
  return f;
}

void Print(const char* what, const Figures& f, const Figures& base, const std::string& note) {
  std::printf(
      "%-38s %7.1f MiB %5.2fx  %7.1f MiB %5.2fx  %8.2f ms %5.2fx  %s%s\n", what, f.medianKiB / 1024.0,
      double(f.medianKiB) / double(base.medianKiB), f.peakKiB / 1024.0,
      double(f.peakKiB) / double(base.peakKiB), f.loginMs, base.loginMs > 0 ? f.loginMs / base.loginMs : 0,
      f.failedLogins ? (std::to_string(f.failedLogins) + " logins unanswered; ").c_str() : "", note.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  const size_t drips = Arg(argc, argv, "drips", 2000);
  const auto seconds = std::chrono::seconds(Arg(argc, argv, "seconds", 8));
  rlimit r{};
  getrlimit(RLIMIT_NOFILE, &r);
  r.rlim_cur = std::min<rlim_t>(r.rlim_max, drips + kSpareFiles * 4);
  setrlimit(RLIMIT_NOFILE, &r);

  std::vector<std::string> serveArgs;
  if (const uint64_t mib = Arg(argc, argv, "output-mib", 0))
    serveArgs = {"--max-output-mib", std::to_string(mib)};
  std::printf(
      "a fresh zprov-server per phase; %d login samples per phase (median); server RSS sampled every "
      "50 ms (median and peak)\n",
      kLoginSamples);
  std::printf("%-38s %18s  %18s  %17s\n", "", "RSS median  ratio", "RSS peak  ratio", "login  ratio");

  // (0) No attack.
  const Figures base = Measure(
      serveArgs,
      [](ZpBenchServer&, std::atomic<bool>& stop) {
        while (!stop) std::this_thread::sleep_for(std::chrono::milliseconds(20));
      },
      std::chrono::milliseconds(0));
  Print("(0) no attack", base, base, "");

  const std::string phases = argc > 0 ? [&] {
    for (int i = 1; i < argc; ++i)
      if (std::string(argv[i]).rfind("phases=", 0) == 0) return std::string(argv[i] + 7);
    return std::string("abc");
  }()
                                       : "abc";
  // (a) Anonymous slow drips.
  if (phases.find('a') != std::string::npos) {
    std::atomic<size_t> opened{0}, closedByServer{0};
    Clock::duration lastClosedAfter{};
    const Figures a = Measure(
        serveArgs,
        [&](ZpBenchServer& server, std::atomic<bool>& stop) {
          const uint16_t port = uint16_t(server.Port());
          std::vector<int> fds;
          std::string parked = std::string(kStartMarker) + std::string(kParkedBytes, 'd');
          for (size_t i = 0; i < drips && !stop; ++i) {
            const int fd = ConnectFrom(port);
            if (fd < 0) continue;
            fcntl(fd, F_SETFL, O_NONBLOCK);
            send(fd, parked.data(), parked.size(), MSG_NOSIGNAL);
            fds.push_back(fd);
          }
          opened = fds.size();
          const auto allOpen = Clock::now();
          // Drips on after the measurement until the server has closed every connection.
          std::vector<bool> gone(fds.size(), false);
          while (closedByServer < fds.size() && Clock::now() - allOpen < kDripWatch) {
            for (size_t i = 0; i < fds.size(); ++i) {
              if (gone[i]) continue;
              char c = 'x';
              if (send(fds[i], &c, 1, MSG_NOSIGNAL) < 0 && errno != EAGAIN) {
                gone[i] = true;
                ++closedByServer;
              }
            }
            if (closedByServer == fds.size()) lastClosedAfter = Clock::now() - allOpen;
            const auto next = Clock::now() + kDripEvery;
            while (Clock::now() < next) std::this_thread::sleep_for(std::chrono::milliseconds(20));
          }
          for (int fd : fds) close(fd);
        },
        seconds);
    Print("(a) anonymous slow-drip connections", a, base,
          std::to_string(opened.load()) + " opened; the server closed " +
              std::to_string(closedByServer.load()) +
              (closedByServer == opened
                   ? " of them, the last " +
                         std::to_string(
                             std::chrono::duration_cast<std::chrono::seconds>(lastClosedAfter).count()) +
                         " s after all were open"
                   : " of them"));
  }
  // (b) A non-reading client asking for the organisation in a loop.
  if (phases.find('b') != std::string::npos) {
    std::atomic<uint64_t> requests{0}, closes{0};
    const Figures b = Measure(
        serveArgs,
        [&](ZpBenchServer& server, std::atomic<bool>& stop) {
          const uint16_t port = uint16_t(server.Port());
          const std::string org = Frame(ZpCommand::cmdOrganisation);
          std::string batch;
          for (int i = 0; i < 200; ++i) batch += org;
          while (!stop) {
            std::unique_ptr<ZpRawClient> client = LoggedIn(port, "alice");
            if (!client) continue;
            const int fd = client->Fd();
            int small = 4096;
            setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
            fcntl(fd, F_SETFL, O_NONBLOCK);
            bool open = true;
            while (!stop && open) {
              const ssize_t n = send(fd, batch.data(), batch.size(), MSG_NOSIGNAL);
              if (n > 0) requests += uint64_t(n) / org.size();
              if (n < 0 && errno != EAGAIN) open = false;
              if (n < 0 && errno == EAGAIN) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            if (!open) ++closes;
          }
        },
        std::chrono::seconds(2));
    Print("(b) non-reading client asking for 157", b, base,
          std::to_string(requests.load()) + " requests sent, closed by the server " +
              std::to_string(closes.load()) + " times");
  }
  // (c) A datagram flood, from an address with a session (alice's) and from one without.
  if (phases.find('c') != std::string::npos) {
    std::atomic<uint64_t> datagrams{0};
    const Figures c = Measure(
        serveArgs,
        [&](ZpBenchServer& server, std::atomic<bool>& stop) {
          std::unique_ptr<ZpRawClient> alice = LoggedIn(uint16_t(server.Port()), "alice");
          const std::string reg = Frame(ZpCommand::cmdUdpRegister, [&](TzpNetPacket& p) {
            p.WriteText(server.Id("alice")).WriteInt32(1).WriteText(server.Id("bob"));
          });
          auto flood = [&](const char* from) {
            int fd = socket(AF_INET, SOCK_DGRAM, 0);
            sockaddr_in l{};
            l.sin_family = AF_INET;
            inet_pton(AF_INET, from, &l.sin_addr);
            bind(fd, reinterpret_cast<sockaddr*>(&l), sizeof l);
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(uint16_t(server.UdpPort()));
            to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            while (!stop)
              if (sendto(fd, reg.data(), reg.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) > 0)
                ++datagrams;
            close(fd);
          };
          std::thread other([&] { flood("127.0.0.9"); });
          flood("127.0.0.1");
          other.join();
        },
        std::chrono::seconds(2));
    Print("(c) datagram flood", c, base, std::to_string(datagrams.load()) + " datagrams sent");
  }
  return 0;
}
