// Frame scanner throughput over a 64 MiB stream of realistic packets, fed in 64 KiB receives,
// against a plain memchr pass over the same bytes in the same run.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <string>

#include "foundation/TzpFrameScanner.h"
#include "foundation/TzpNetPacketAllocator.h"

namespace {

// The stream is fed in 64 KiB slices. The final slice is shorter whenever the total is not a
// multiple of the slice size.
constexpr size_t kStreamSize = 64u << 20;
constexpr size_t kReceiveSize = 64u << 10;

// Chat messages with Chinese text, presence changes and now and then a binary dataset or picture.
const std::string& Stream() {
  // Built once on the first call and shared by all three benchmarks. Each benchmark calls Stream()
  // before its timed loop, so generation is never timed, and the fixed seed gives the same bytes
  // on every run.
  static const std::string bytes = [] {
    TzpLockMgr locks;
    TzpNetPacketAllocator alloc(&locks);
    std::mt19937 rng(7);
    std::string out;
    // The loop stops only once the size has passed kStreamSize, so the last packet overshoots it.
    // The extra MiB leaves room for that, the largest blob being 4096 + 199999 = 204095 bytes.
    out.reserve(kStreamSize + (1 << 20));
    while (out.size() < kStreamSize) {
      TzpNetPacket* p = alloc.Get();
      uint32_t kind = rng() % 100;
      // kind is 0..99. Below 80 (80%) gives command 162 with text, 80..94 (15%) gives 158 with an
      // int, and 95..99 (5%) gives 165 with a binary blob.
      p->SetCommand(kind < 80 ? 162 : kind < 95 ? 158 : 165);
      p->BeginWrite();
      if (kind < 80) {
        std::string text;
        // Between 10 and 209 pieces. Two in three are the Chinese word; the rest carry a '<',
        // which the memchr pass counts.
        for (int i = 0, n = 10 + rng() % 200; i < n; ++i) text += (rng() % 3) ? "消息" : "hi <b> ";
        p->WriteText("sender-id").WriteText(text);
      } else if (kind < 95) {
        p->WriteText("user-id").WriteInt32(rng() % 7);
      } else {
        std::string blob(4096 + rng() % 200000, '\0');
        for (auto& c : blob) c = static_cast<char>(rng());
        // Overwrites the first byte of each occurrence and searches again from the start, so the
        // random bytes never contain that tag.
        for (size_t at; (at = blob.find("</pm_msg>")) != std::string::npos;) blob[at] = 'x';
        p->WriteStreamBytes(blob.data(), blob.size());
      }
      p->Finish();
      out.append(reinterpret_cast<const char*>(p->Memory()), p->Size());
      // The bytes are already appended to out, so the packet can go back to the allocator.
      p->Release();
    }
    return out;
  }();
  return bytes;
}

void BM_MemchrPass(benchmark::State& state) {
  const std::string& s = Stream();
  for (auto _ : state) {
    size_t hits = 0;
    for (size_t off = 0; off < s.size(); off += kReceiveSize) {
      const char* p = s.data() + off;
      const char* end = s.data() + std::min(s.size(), off + kReceiveSize);
      // Counts each '<' within the slice. Stepping p past the hit keeps memchr from finding the
      // same byte again, and end keeps each search inside one receive.
      while ((p = static_cast<const char*>(std::memchr(p, '<', end - p))) != nullptr) {
        ++hits;
        ++p;
      }
    }
    benchmark::DoNotOptimize(hits);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.size()));
}

void BM_FrameScanner(benchmark::State& state) {
  const std::string& s = Stream();
  TzpLockMgr locks;
  TzpNetPacketAllocator alloc(&locks);
  size_t frames = 0;
  for (auto _ : state) {
    // A new framer each iteration, so no state from the previous pass over the stream carries into
    // the next one.
    TzpPacketFramer framer(&alloc);
    auto deliver = [&](TzpNetPacket* p) { frames += p->Command() != 0; };
    for (size_t off = 0; off < s.size(); off += kReceiveSize) {
      size_t n = std::min(kReceiveSize, s.size() - off);
      framer.Receive(reinterpret_cast<const uint8_t*>(s.data()) + off, n, deliver);
    }
  }
  benchmark::DoNotOptimize(frames);
  // frames adds up over all iterations, so dividing by the iteration count gives frames per pass.
  state.counters["frames"] = double(frames) / double(state.iterations());
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.size()));
}

// The state machine alone over the whole stream (no copies, no packets).
void BM_ScanOnly(benchmark::State& state) {
  const std::string& s = Stream();
  size_t frames = 0;
  for (auto _ : state) {
    TzpFrameScanner sc;
    const uint8_t* d = reinterpret_cast<const uint8_t*>(s.data());
    size_t base = 0;
    // Each true result from Scan counts one frame. base then moves on by scanIndex, and Reset
    // readies the scanner for the bytes that follow; the loop ends at the first false result.
    while (sc.Scan(d + base, s.size() - base)) {
      ++frames;
      base += sc.scanIndex;
      sc.Reset();
    }
  }
  benchmark::DoNotOptimize(frames);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(s.size()));
}

BENCHMARK(BM_MemchrPass)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ScanOnly)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_FrameScanner)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// Prints the ratio of the scanner's throughput to the memchr pass after the table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      // A run without the counter counts as 0, and Finalize prints nothing unless both rates are
      // positive. BM_ScanOnly matches neither name and is left out of the ratio.
      double bps = r.counters.count("bytes_per_second") ? double(r.counters.at("bytes_per_second")) : 0;
      if (r.benchmark_name().find("Memchr") != std::string::npos) base_ = bps;
      if (r.benchmark_name().find("FrameScanner") != std::string::npos) scanner_ = bps;
    }
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    if (base_ > 0 && scanner_ > 0)
      std::printf("\nframe scanner: %.0f MiB/s, memchr pass: %.0f MiB/s, ratio %.2f\n", scanner_ / 1048576,
                  base_ / 1048576, scanner_ / base_);
  }

 private:
  double base_ = 0, scanner_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
}
