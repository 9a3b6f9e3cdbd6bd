// Many simultaneous accepted connections on one listening socket server: each client sends a
// few frames and reads their echoes while all stay connected. Prints the resident memory of the
// process before, with every connection open and idle, and after they closed, and the cost per
// connection. Usage: bench_net_connections [connections=1000] [frames=10] [chunk_kib=64]
#include <cstdlib>
#include <vector>

#include "ZpBenchNet.h"

using namespace zpbench;

namespace {

// Every frame, header and end marker included, is this many bytes, so the echo buffer below reads
// exactly one frame per RecvAll.
constexpr size_t kFrameSize = 200;
constexpr auto kSettle = std::chrono::milliseconds(1000);
constexpr auto kPoll = std::chrono::milliseconds(20);
constexpr auto kPhaseLimit = std::chrono::seconds(120);
constexpr rlim_t kFilesPerConnection = 2;  // the client's and the accepted socket
// Head-room for the process's other descriptors; Run accepts a soft limit that falls short of the
// full spare by up to half of it.
constexpr rlim_t kSpareFiles = 256;

// The first argument starting with "key=" wins; strtoull turns a value with no digits into 0, so
// "frames=x" gives 0 frames.
uint64_t Arg(int argc, char** argv, const char* key, uint64_t fallback) {
  const std::string prefix = std::string(key) + "=";
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]).rfind(prefix, 0) == 0)
      return std::strtoull(argv[i] + prefix.size(), nullptr, 10);
  return fallback;
}

// Polls until `done` holds or the phase limit passes.
template <class Pred>
bool WaitUntil(Pred done) {
  // The deadline is fixed once; a predicate that already holds returns at once without sleeping.
  const auto until = Clock::now() + kPhaseLimit;
  while (!done()) {
    if (Clock::now() > until) return false;
    std::this_thread::sleep_for(kPoll);
  }
  return true;
}

// The default initializers read /proc/self/status at construction, so declaring a Memory takes the
// snapshot at that point; a missing key leaves -1.
struct Memory {
  long rss = StatusKiB("VmRSS");
  long size = StatusKiB("VmSize");
};

void PrintMemory(const char* when, const Memory& m) {
  std::printf("  %-42s %10ld %12ld\n", when, m.rss, m.size);
}

int Run(size_t connections, size_t frames, uint32_t chunk) {
  // With 1000 connections this asks for 2 × 1000 + 256 = 2256 files and goes on if the soft limit
  // is at least 2128.
  const rlim_t files = RaiseOpenFiles(connections * kFilesPerConnection + kSpareFiles);
  if (files < connections * kFilesPerConnection + kSpareFiles / 2) {
    std::fprintf(stderr, "open-file limit %llu is too low for %zu connections\n", (unsigned long long)files,
                 connections);
    return 1;
  }
  std::printf("%zu connections, each sends %zu frames of %zu bytes and reads the echoes\n", connections,
              frames, kFrameSize);
  std::printf("listening side: packet chunk size %u KiB, %d reads outstanding per connection\n", chunk >> 10,
              kReadsPerUnit);

  TzpLockMgr locks;
  // `chunk` arrives in bytes (chunk_kib shifted left by 10) and is printed back in KiB with `chunk
  // >> 10`.
  TzpNetPacketAllocator packets(&locks, TzpNetPacketAllocator::kClientPoolLimit, chunk);
  BenchPool pool(&locks, [](TzpIOCP* port, TzpEvent* ev, TzpThreadPool* p) -> TzpPoolWorkerThread* {
    return new EchoWorker(port, ev, p);
  });
  TzpSocketServer server(&locks, &pool, 50, &packets);
  server.Listen("127.0.0.1", 0, ZpWriteNotify::kSilent, 0);
  std::this_thread::sleep_for(kSettle);
  const Memory before;

  // Every connection's frames carry its number, so a frame echoed on the wrong one shows.
  std::vector<int> fds;
  std::vector<std::string> sent;
  const auto t0 = Clock::now();
  // All connections are opened before any frame is sent, so every one is open at the same time;
  // each frame is built once and kept as finished bytes for reuse.
  for (size_t i = 0; i < connections; ++i) {
    fds.push_back(ConnectLoopback(server.ListenPort()));
    TzpNetPacket* p = packets.Get();
    p->SetCommand(kEchoCommand);
    std::string payload(kFrameSize - kFrameOverhead, 'a' + char(i % 26));
    // Stamps the connection number as eight zero-padded digits plus a terminating NUL over the
    // filler, e.g. connection 7 starts "00000007".
    std::snprintf(payload.data(), payload.size(), "%08zu", i);
    p->BeginWrite().WriteBytes(payload.data(), payload.size());
    p->Finish();
    sent.emplace_back(reinterpret_cast<const char*>(p->Memory()), p->Size());
    p->Release();
  }
  // A connect that returned does not yet mean the server has a unit for it; the count of active
  // units does.
  if (!WaitUntil([&] { return server.Units()->ActiveCount() >= connections; })) {
    std::fprintf(stderr, "only %zu of %zu connections accepted\n", server.Units()->ActiveCount(),
                 connections);
    return 1;
  }
  const auto t1 = Clock::now();
  // Every frame on every connection is sent before any echo is read; the reads then expect frames
  // × kFrameSize bytes per socket, in order.
  for (size_t i = 0; i < connections; ++i)
    for (size_t k = 0; k < frames; ++k)
      if (!SendAll(fds[i], sent[i].data(), sent[i].size())) throw std::runtime_error("send failed");
  size_t wrong = 0;
  std::string echo(kFrameSize, '\0');
  for (size_t i = 0; i < connections; ++i)
    for (size_t k = 0; k < frames; ++k) {
      if (!RecvAll(fds[i], echo.data(), echo.size())) throw std::runtime_error("echo missing");
      // Each echo must equal the frame sent on that same socket byte for byte; any difference
      // counts once.
      wrong += echo != sent[i];
    }
  const auto t2 = Clock::now();
  std::this_thread::sleep_for(kSettle);
  // Taken after the settle pause with every connection still open, as are the unit and packet
  // counts below.
  const Memory idle;
  const size_t active = server.Units()->ActiveCount();
  const size_t inUse = packets.InUseCount();

  for (int fd : fds) ::close(fd);
  // The result is not checked here: `left` records any unit that did not go away.
  WaitUntil([&] { return server.Units()->ActiveCount() == 0; });
  std::this_thread::sleep_for(kSettle);
  const Memory after;
  const size_t left = server.Units()->ActiveCount();

  std::printf("  accepted %zu connections in %.2f s; %zu echoes in %.3f s (%.0f frames/s), %zu wrong\n",
              active, Seconds(t0, t1), connections * frames, Seconds(t1, t2),
              double(connections * frames) / Seconds(t1, t2), wrong);
  std::printf("  packets in use while idle: %zu (%.1f per connection)\n", inUse,
              double(inUse) / double(connections));
  std::printf("  %-42s %10s %12s\n", "KiB", "VmRSS", "VmSize");
  PrintMemory("before (listening, no connection)", before);
  PrintMemory("all connected, after the exchange, idle", idle);
  PrintMemory("after every connection closed", after);
  std::printf("per connection while idle: %.1f KiB resident, %.1f KiB address space\n",
              double(idle.rss - before.rss) / double(connections),
              double(idle.size - before.size) / double(connections));
  std::printf(
      "(a receive buffer is %u KiB and %d are outstanding per connection: only the pages a\n"
      " receive writes become resident)\n",
      chunk >> 10, kReadsPerUnit);
  std::printf("units still active after close: %zu\n", left);

  pool.WaitForShutdownToComplete(zp::kInfinite, ZpOnTimeout::kKeepWaiting);
  server.WaitForShutdownToComplete();
  // Success needs both no wrong echo and no unit left active.
  return wrong == 0 && left == 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    // chunk_kib is turned into bytes, so the default 64 becomes 65536.
    return Run(Arg(argc, argv, "connections", 1000), Arg(argc, argv, "frames", 10),
               uint32_t(Arg(argc, argv, "chunk_kib", 64)) << 10);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_net_connections: %s\n", e.what());
    return 1;
  }
}
