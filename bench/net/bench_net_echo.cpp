// Echo over loopback through the engine on both ends (a listening socket server whose logic
// worker writes every frame back, and a client socket server) against a plain blocking-socket
// echo of the same bytes, measured in the same run: bulk (4 MiB frames) and small (100-byte
// frames, pipelined). Usage:
//   bench_net_echo [reps=5] [bulk_mib=256] [small_frames=200000] [bulk_window=4] [small_window=128]
//                  [baseline=1]   (0 skips the plain runs, for profiling the engine alone)
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "ZpBenchNet.h"

using namespace zpbench;

namespace {

constexpr size_t kBulkFrame = 4u << 20;
constexpr uint64_t kBulkWindow = 4;
constexpr size_t kSmallFrame = 100;
constexpr uint64_t kSmallWindow = 128;
constexpr size_t kPlainReceiveBuffer = 256 * 1024;

struct Result {
  double seconds = 0;
  uint64_t frames = 0;
  uint64_t bytes = 0;  // echoed bytes (one way)
  double MiBps() const { return double(bytes) / (1 << 20) / seconds; }
  double Fps() const { return double(frames) / seconds; }
};

// Plain client: one send per frame (as the engine writes one packet per frame), at most `window`
// frames unanswered; a second thread reads the echo in bulk and counts whole frames.
Result RunPlain(const std::string& frame, uint64_t count, uint64_t window) {
  PlainEchoServer server;
  int fd = ConnectLoopback(server.Port());
  std::atomic<uint64_t> echoed{0};
  std::atomic<uint64_t> bytes{0};
  std::thread reader([&] {
    std::string buf(kPlainReceiveBuffer, '\0');
    const uint64_t total = count * frame.size();
    uint64_t got = 0;
    while (got < total) {
      ssize_t n = ::recv(fd, buf.data(), buf.size(), 0);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += uint64_t(n);
      const uint64_t frames = got / frame.size();
      if (frames != echoed.load()) {
        echoed = frames;
        echoed.notify_one();
      }
    }
    bytes = got;
    echoed = count;  // never leave the sender waiting, even on a broken connection
    echoed.notify_one();
  });
  const auto t0 = Clock::now();
  for (uint64_t i = 0; i < count; ++i) {
    WaitForRoom(echoed, i, window);
    if (!SendAll(fd, frame.data(), frame.size())) break;
  }
  WaitForAtLeast(echoed, count);
  const auto t1 = Clock::now();
  reader.join();
  ::close(fd);
  if (bytes != count * frame.size()) throw std::runtime_error("plain echo lost bytes");
  return {Seconds(t0, t1), count, bytes};
}

// Both ends of the engine over one loopback connection, set up once per frame size.
class EnginePair {
 public:
  explicit EnginePair(size_t frameSize) : payload_(frameSize - kFrameOverhead, 'z') {
    count_.expectSize = frameSize;
    listener_.Listen("127.0.0.1", 0, ZpWriteNotify::kSilent, 0);
    client_.Connect("127.0.0.1", listener_.ListenPort(), ZpWriteNotify::kSilent, 1);
    for (bool c = count_.connected.load(); !c; c = count_.connected.load()) count_.connected.wait(c);
    unit_ = client_.GetCurrentUnit();
    if (!unit_) throw std::runtime_error("engine client did not connect");
  }
  ~EnginePair() {
    echoPool_.WaitForShutdownToComplete(zp::kInfinite, ZpOnTimeout::kKeepWaiting);
    countPool_.WaitForShutdownToComplete(zp::kInfinite, ZpOnTimeout::kKeepWaiting);
    client_.WaitForShutdownToComplete();
    listener_.WaitForShutdownToComplete();
  }

  // The sender builds each frame in a packet from the allocator and writes it, at most
  // `window` frames unanswered.
  Result Run(uint64_t count, uint64_t window) {
    const uint64_t base = count_.frames.load(), baseBytes = count_.bytes.load();
    const auto t0 = Clock::now();
    for (uint64_t i = 0; i < count; ++i) {
      WaitForRoom(count_.frames, base + i, window);
      TzpNetPacket* p = clientPackets_.Get();
      p->SetCommand(kEchoCommand);
      p->BeginWrite().WriteBytes(payload_.data(), payload_.size());
      const bool ok = unit_->Write(p, ZpIfClosed::kReturnFalse, ZpSplit::kPieces);
      p->Release();
      if (!ok) throw std::runtime_error("engine write failed");
    }
    WaitForAtLeast(count_.frames, base + count);
    const auto t1 = Clock::now();
    if (count_.wrong.load() != 0) throw std::runtime_error("engine echoed a wrong frame");
    return {Seconds(t0, t1), count, count_.bytes.load() - baseBytes};
  }

 private:
  std::string payload_;
  EchoCount count_;
  TzpLockMgr locks_;
  TzpNetPacketAllocator serverPackets_{&locks_};
  TzpNetPacketAllocator clientPackets_{&locks_};
  BenchPool echoPool_{&locks_, [](TzpIOCP* port, TzpEvent* ev, TzpThreadPool* pool) -> TzpPoolWorkerThread* {
                        return new EchoWorker(port, ev, pool);
                      }};
  BenchPool countPool_{&locks_,
                       [this](TzpIOCP* port, TzpEvent* ev, TzpThreadPool* pool) -> TzpPoolWorkerThread* {
                         return new CountingWorker(port, ev, pool, &count_);
                       }};
  TzpSocketServer listener_{&locks_, &echoPool_, 50, &serverPackets_};
  TzpSocketServer client_{&locks_, &countPool_, 50, &clientPackets_};
  TzpCommUnit* unit_ = nullptr;
};

Result Best(const std::vector<Result>& rs) {
  return *std::min_element(rs.begin(), rs.end(), [](auto& a, auto& b) { return a.seconds < b.seconds; });
}

// Runs plain and engine alternately `reps` times and prints each run, the best of each and
// their ratio. Returns the ratio of the best throughputs (0 without a baseline).
double Compare(const char* name, size_t frameSize, uint64_t count, uint64_t window, int reps, double goal,
               bool baseline) {
  TzpLockMgr locks;
  TzpNetPacketAllocator alloc(&locks);
  const std::string frame = FrameBytes(alloc, frameSize);
  EnginePair engine(frameSize);
  std::vector<Result> plain, eng;
  std::printf("\n%s: %llu frames of %zu bytes (%.1f MiB), window %llu frames\n", name,
              (unsigned long long)count, frameSize, double(count * frameSize) / (1 << 20),
              (unsigned long long)window);
  std::printf("  %-4s %14s %14s %14s %14s\n", "run", "plain MiB/s", "plain fr/s", "engine MiB/s",
              "engine fr/s");
  for (int r = 0; r < reps; ++r) {
    plain.push_back(baseline ? RunPlain(frame, count, window) : Result{1, 1, 1});
    eng.push_back(engine.Run(count, window));
    std::printf("  %-4d %14.1f %14.0f %14.1f %14.0f\n", r + 1, plain.back().MiBps(), plain.back().Fps(),
                eng.back().MiBps(), eng.back().Fps());
  }
  const Result bp = Best(plain), be = Best(eng);
  std::printf("  best %14.1f %14.0f %14.1f %14.0f\n", bp.MiBps(), bp.Fps(), be.MiBps(), be.Fps());
  if (!baseline) return 0;
  const double ratio = be.MiBps() / bp.MiBps();
  std::printf("  ratio engine/plain = %.2f (goal >= %.2f: %s)\n", ratio, goal,
              ratio >= goal ? "met" : "NOT met");
  return ratio;
}

uint64_t Arg(int argc, char** argv, const char* key, uint64_t fallback) {
  const std::string prefix = std::string(key) + "=";
  for (int i = 1; i < argc; ++i)
    if (std::string(argv[i]).rfind(prefix, 0) == 0)
      return std::strtoull(argv[i] + prefix.size(), nullptr, 10);
  return fallback;
}

}  // namespace

int main(int argc, char** argv) {
  const int reps = int(Arg(argc, argv, "reps", 5));
  const uint64_t bulkMiB = Arg(argc, argv, "bulk_mib", 256);
  const uint64_t smallFrames = Arg(argc, argv, "small_frames", 200000);
  const uint64_t bulkWindow = Arg(argc, argv, "bulk_window", kBulkWindow);
  const uint64_t smallWindow = Arg(argc, argv, "small_window", kSmallWindow);
  const bool baseline = Arg(argc, argv, "baseline", 1) != 0;  // 0: engine only, for profiling
  std::printf(
      "Echo over loopback: engine on both ends vs a plain blocking-socket echo of the same bytes.\n"
      "Plain baseline: a blocking client sends each frame with one send() from a ready buffer while a\n"
      "second thread reads the echo in bulk; the echo server thread reads whatever arrives (up to\n"
      "256 KiB) and writes it straight back, without cutting frames. The same number of frames is\n"
      "kept unanswered on both sides (the window), so the small frames are pipelined alike.\n"
      "Engine: the client builds each frame in a packet from the allocator and writes it (inside the\n"
      "timed loop); the listening side cuts the stream into frames and its logic worker writes every\n"
      "frame back on its unit; the client's logic worker counts the echoed frames.\n"
      "Figures are echoed payload one way; best of %d runs, plain and engine alternating.\n",
      reps);
  try {
    Compare("bulk", kBulkFrame, std::max<uint64_t>(1, bulkMiB * (1 << 20) / kBulkFrame), bulkWindow, reps,
            0.7, baseline);
    Compare("small", kSmallFrame, smallFrames, smallWindow, reps, 0.5, baseline);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "bench_net_echo: %s\n", e.what());
    return 1;
  }
  return 0;
}
