/*
 * Resolves IPv4 addresses and wraps the blocking connect. InternetAddress keeps a sockaddr_in in
 * network byte order, trying dotted text before a name lookup, and TzpSocket turns an invalid
 * handle or a failed connect into a TzpException carrying the error code.
 */
#include "net/TzpSocket.h"

#include <arpa/inet.h>
#include <netdb.h>

#include <cstring>

#include "foundation/TzpException.h"
#include "platform/ZpSystem.h"

InternetAddress::InternetAddress(const std::string& host, uint16_t port) {
  addr_.sin_family = AF_INET;
  addr_.sin_port = htons(port);
  if (inet_pton(AF_INET, host.c_str(), &addr_.sin_addr) == 1) return;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* res = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &res) != 0 || !res)
    throw TzpException("InternetAddress::InternetAddress() - gethostbyname", zp::kWsaHostNotFound);
  // Only the first result is used, and the AF_INET hint is what makes the cast to sockaddr_in
  // hold.
  addr_.sin_addr = reinterpret_cast<sockaddr_in*>(res->ai_addr)->sin_addr;
  freeaddrinfo(res);
}

std::string InternetAddress::Dotted() const {
  char buf[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &addr_.sin_addr, buf, sizeof buf);
  return buf;
}

uint16_t InternetAddress::Port() const { return ntohs(addr_.sin_port); }

TzpSocket::TzpSocket(zp::ZpSocket s) : s_(s) {
  if (s == zp::kInvalidSocket) throw TzpException("TzpSocket::TzpSocket()", zp::kWsaEnotsock);
}

void TzpSocket::Connect(const InternetAddress& to) {
  int32_t err = zp::SocketConnect(s_, to.Get());
  if (err) throw TzpException("TzpSocket::Connect()", err);
}

TzpUseSocket2::TzpUseSocket2() = default;
