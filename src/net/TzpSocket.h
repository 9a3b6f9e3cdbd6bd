#pragma once
// Small socket helpers: a non-owning wrapper for the blocking connect, an IPv4 address from a
// dotted text or a host name, and the holder that keeps the socket library started.
#include <netinet/in.h>

#include <cstdint>
#include <string>

#include "platform/ZpSocketLayer.h"

class InternetAddress {
 public:
  // Dotted IPv4 text, else a name looked up (first address). Raises TzpException on failure.
  InternetAddress(const std::string& host, uint16_t port);
  explicit InternetAddress(const sockaddr_in& a) : addr_(a) {}
  const sockaddr_in& Get() const { return addr_; }
  std::string Dotted() const;
  uint16_t Port() const;

 private:
  sockaddr_in addr_{};
};

class TzpSocket {
 public:
  explicit TzpSocket(zp::ZpSocket s);       // raises on an invalid handle
  void Connect(const InternetAddress& to);  // blocking; raises with the socket error code
  zp::ZpSocket Handle() const { return s_; }

 private:
  zp::ZpSocket s_;
};

// Keeps the socket library started for its lifetime (nothing to start on this platform).
class TzpUseSocket2 {
 public:
  TzpUseSocket2();
};
