#pragma once
// The datagram port of the peer-to-peer path. A user registers (301: str me, i32 n, n x str peer
// id) from the address of its messaging session and is answered with the peers it asked about
// that have registered too (301: i32 n, n x (str id, str address, i16 port)). A datagram from
// any other address is ignored. Its thread only receives; datagrams are handled on the logic
// thread, which also answers.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <thread>

class TzpNetPacketAllocator;
class TzpServerLoop;
class TzpSessionRegistry;

class TzpUdpRegistrar {
 public:
  static constexpr int kPollMs = 200;  // how soon the thread notices Stop
  static constexpr size_t kMaxDatagramBytes = 65536;
  // Clients register every 20 s; one silent for this long is no longer told to others.
  static constexpr uint64_t kRegistrationLifeMs = 120000;
  static constexpr int32_t kMaxPeersAsked = 1000;
  static constexpr size_t kMaxIdBytes = 64;

  TzpUdpRegistrar(TzpServerLoop& loop, TzpSessionRegistry& sessions, TzpNetPacketAllocator& outgoing);
  ~TzpUdpRegistrar();
  TzpUdpRegistrar(const TzpUdpRegistrar&) = delete;
  TzpUdpRegistrar& operator=(const TzpUdpRegistrar&) = delete;

  // Binds (port 0 picks a free one) and starts receiving; returns the port. Raises
  // std::runtime_error.
  uint16_t Start(const std::string& address, uint16_t port);
  void Stop();

 private:
  struct Registration {
    std::string address;
    uint16_t port = 0;
    uint64_t tick = 0;
  };

  void Run();
  // Logic thread.
  void OnDatagram(const std::string& bytes, const std::string& address, uint16_t port);

  TzpServerLoop& loop_;
  TzpSessionRegistry& sessions_;
  TzpNetPacketAllocator& outgoing_;
  std::map<std::string, Registration> registered_;  // logic thread
  int fd_ = -1;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
};
