#pragma once
// The exception of the network and thread code: a location ("TzpSocket::Connect()"), a message
// and a system error code (0 when raised with a message).
#include <cstdint>
#include <stdexcept>
#include <string>

class TzpException : public std::runtime_error {
 public:
  TzpException(const std::string& location, int32_t errorCode);
  TzpException(const std::string& location, const std::string& message);
  const std::string& Location() const { return location_; }
  int32_t ErrorCode() const { return code_; }
  std::string Message() const { return what(); }

 private:
  std::string location_;
  int32_t code_;
};
