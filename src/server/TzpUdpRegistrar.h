#pragma once
// The datagram port of the peer-to-peer path. A user registers (301: str me, i32 n, n x str peer
// id) from the address of its messaging session and is answered with the peers it asked about
// that have registered too (301: i32 n, n x (str id, str address, i16 port)).
// Its thread receives and checks every datagram (size, one whole frame, the command, a sender
// address with a logged-in session, and that address's rate) and parses it; what passes waits
// in a small fixed queue for the logic thread, which matches it to the session and answers.
// Everything else is dropped and counted, and the drops are logged now and then.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "server/TzpSourceRateLimit.h"

class TzpNetPacketAllocator;
class TzpServerLoop;
class TzpSessionRegistry;

class TzpUdpRegistrar {
 public:
  static constexpr int kPollMs = 200;  // how soon the thread notices Stop
  // A registration takes a few dozen bytes; a longer datagram is not one.
  static constexpr size_t kMaxDatagramBytes = 8192;
  // Clients register every 20 s; one silent for this long is no longer told to others.
  static constexpr uint64_t kRegistrationLifeMs = 120000;
  static constexpr int32_t kMaxPeersAsked = 1000;
  static constexpr size_t kMaxIdBytes = 64;
  // Checked registrations waiting for the logic thread; more are dropped.
  static constexpr size_t kQueueSlots = 64;
  // Per logged-in session behind a sender address: datagrams taken at once and per second (ten
  // times what a client needs).
  static constexpr double kBurstPerSession = 4;
  static constexpr double kPerSecondPerSession = 0.5;
  static constexpr size_t kMaxSources = 65536;
  // Drops are logged at most this often, with their numbers by reason.
  static constexpr uint64_t kDropLogMs = 10000;

  // Datagrams seen by the receiving thread and what became of them.
  struct Counters {
    uint64_t received = 0;
    uint64_t tooLarge = 0;
    uint64_t unknownSender = 0;
    uint64_t overRate = 0;
    uint64_t malformed = 0;  // not one whole 301 frame with a readable payload
    uint64_t queueFull = 0;
    uint64_t handled = 0;  // taken by the logic thread
  };

  TzpUdpRegistrar(TzpServerLoop& loop, TzpSessionRegistry& sessions, TzpNetPacketAllocator& outgoing);
  ~TzpUdpRegistrar();
  TzpUdpRegistrar(const TzpUdpRegistrar&) = delete;
  TzpUdpRegistrar& operator=(const TzpUdpRegistrar&) = delete;

  // Binds (port 0 picks a free one) and starts receiving; returns the port. Raises
  // std::runtime_error.
  uint16_t Start(const std::string& address, uint16_t port);
  void Stop();
  Counters Stats() const;

 private:
  struct Registration {
    std::string address;
    uint16_t port = 0;
    uint64_t tick = 0;
  };
  // A checked 301 and where it came from.
  struct Request {
    std::string me;
    std::vector<std::string> asked;
    std::string address;
    uint16_t port = 0;
  };

  void Run();
  // Receiving thread: the request in the datagram, or false when it is not one.
  static bool Parse(const uint8_t* data, size_t n, Request& out);
  void Enqueue(Request r);
  void LogDrops(uint64_t now);
  // Logic thread.
  void Drain();
  void OnRequest(const Request& r);

  TzpServerLoop& loop_;
  TzpSessionRegistry& sessions_;
  TzpNetPacketAllocator& outgoing_;
  std::map<std::string, Registration> registered_;                                // logic thread
  TzpSourceRateLimit rate_{kBurstPerSession, kPerSecondPerSession, kMaxSources};  // receiving thread
  std::mutex queueMutex_;
  std::deque<Request> queue_;  // guarded by queueMutex_
  bool drainPosted_ = false;   // guarded by queueMutex_
  std::atomic<uint64_t> received_{0}, tooLarge_{0}, unknownSender_{0}, overRate_{0}, malformed_{0},
      queueFull_{0}, handled_{0};
  uint64_t droppedLogged_ = 0;  // receiving thread
  uint64_t lastDropLog_ = 0;
  int fd_ = -1;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
};
