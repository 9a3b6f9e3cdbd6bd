// Chat through the companion server: two headless clients, 10,000 messages one way and a
// ping-pong, against the same traffic over a plain two-hop TCP relay on loopback measured in the
// same run. Figures are printed as rates, medians and ratios.
#include <chrono>
#include <cstring>

#include "ZpBenchServer.h"

using Clock = std::chrono::steady_clock;

namespace {

constexpr int kMessages = 10000;
constexpr int kPingPongs = 300;
constexpr size_t kMessageBytes = 100;  // about what a short chat message takes on the wire

double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// Plain relay, one way: kMessages messages of kMessageBytes from a to b.
double PlainOneWayRate() {
  zpbench::PlainRelay r;
  std::string msg(kMessageBytes, 'm');
  auto start = Clock::now();
  std::thread writer([&] {
    for (int i = 0; i < kMessages; ++i) zpbench::WriteFull(r.a, msg.data(), msg.size());
  });
  std::vector<char> in(kMessageBytes);
  for (int i = 0; i < kMessages; ++i) zpbench::ReadFull(r.b, in.data(), in.size());
  double s = Seconds(Clock::now() - start);
  writer.join();
  return kMessages / s;
}

// Plain relay, ping-pong: median round trip in milliseconds.
double PlainRoundTripMs() {
  zpbench::PlainRelay r;
  std::string msg(kMessageBytes, 'p');
  std::thread echo([&] {
    std::vector<char> buf(kMessageBytes);
    for (int i = 0; i < kPingPongs; ++i) {
      zpbench::ReadFull(r.b, buf.data(), buf.size());
      zpbench::WriteFull(r.b, buf.data(), buf.size());
    }
  });
  std::vector<double> rtts;
  std::vector<char> in(kMessageBytes);
  for (int i = 0; i < kPingPongs; ++i) {
    auto t = Clock::now();
    zpbench::WriteFull(r.a, msg.data(), msg.size());
    zpbench::ReadFull(r.a, in.data(), in.size());
    rtts.push_back(Seconds(Clock::now() - t) * 1000);
  }
  echo.join();
  return zpbench::Median(rtts);
}

}  // namespace

int main() {
  ZpBenchServer server;
  const std::string bobID = server.Id("bob");

  // One way: alice's shell sends, bob counts.
  auto bob = server.Cli("bob", {"listen", "--count", std::to_string(kMessages), "--seconds", "600"});
  if (!bob->WaitContains("\"event\":\"listening\"", 60000)) return 1;
  auto alice = server.Cli("alice", {"shell"});
  if (!alice->WaitContains("\"event\":\"ready\"", 60000)) return 1;
  std::string lines;
  for (int i = 0; i < kMessages; ++i)
    lines += "send " + bobID + " message number " + std::to_string(i) + "\n";
  auto start = Clock::now();
  alice->Write(lines);
  if (bob->Wait(600000) != 0) {
    std::fprintf(stderr, "receiver failed: %s\n", bob->Stderr().c_str());
    return 1;
  }
  const double ours = kMessages / Seconds(Clock::now() - start);
  alice->Write("quit\n");
  alice->Wait(60000);

  // Ping-pong: bob echoes, alice waits for each answer.
  auto echo = server.Cli("bob", {"listen", "--echo", "--seconds", "600"});
  if (!echo->WaitContains("\"event\":\"listening\"", 60000)) return 1;
  auto pinger = server.Cli("alice", {"shell"});
  if (!pinger->WaitContains("\"event\":\"ready\"", 60000)) return 1;
  std::vector<double> rtts;
  for (int i = 0; i < kPingPongs; ++i) {
    const std::string tag = "ping-" + std::to_string(i);
    const size_t before = pinger->Lines().size();
    auto t = Clock::now();
    pinger->Write("send " + bobID + " " + tag + "\n");
    auto got = pinger->WaitLine(
        [&](const std::string& l) {
          return JsonField(l, "event") == "message" && JsonField(l, "text") == tag;
        },
        30000, before);
    if (!got) return 1;
    rtts.push_back(Seconds(Clock::now() - t) * 1000);
  }
  const double oursRtt = zpbench::Median(rtts);
  pinger->Write("quit\n");
  pinger->Wait(60000);
  echo->Signal(SIGTERM);
  echo->Wait(60000);

  const double plainRate = PlainOneWayRate();
  const double plainRtt = PlainRoundTripMs();
  const double pingPongRate = 1000.0 / plainRtt;  // exchanges per second of the plain ping-pong
  std::printf("messages one way: %d through zprov-server between two zprov-cli\n", kMessages);
  std::printf("  ours                : %10.0f messages/s\n", ours);
  std::printf(
      "  plain ping-pong     : %10.0f exchanges/s (%zu-byte messages, two-hop TCP relay)  ratio %.4f\n",
      pingPongRate, kMessageBytes, ours / pingPongRate);
  std::printf(
      "  plain streamed bytes: %10.0f messages/s (same messages written back to back)      ratio %.4f\n",
      plainRate, ours / plainRate);
  std::printf("ping-pong round trip, median of %d\n", kPingPongs);
  std::printf("  ours : %8.3f ms (client -> server -> echoing client -> server -> client)\n", oursRtt);
  std::printf("  plain: %8.3f ms (plain two-hop TCP relay)\n", plainRtt);
  std::printf("  ratio (plain / ours): %.4f\n", plainRtt / oursRtt);
  std::printf("server peak RSS: %ld KiB\n", server.ServerKiB());
  return 0;
}
