#pragma once
// Settings of a running server, from the command line of `serve` or set by tests.
#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/TzpDataSet.h"

struct TzpServerConfig {
  static constexpr uint16_t kDefaultPort = 8686;
  static constexpr uint16_t kDefaultFilePort = 8687;
  static constexpr uint16_t kDefaultUdpPort = 8688;
  static constexpr uint32_t kDefaultIdleTimeoutMs = 60000;
  // Largest frame accepted on the messaging port: a picture travels whole in one packet.
  static constexpr size_t kDefaultMaxFrameBytes = size_t(32) << 20;

  std::string dataDir;
  std::string listenAddress = "127.0.0.1";
  uint16_t port = kDefaultPort;  // 0 picks a free port
  uint16_t filePort = kDefaultFilePort;
  uint16_t udpPort = kDefaultUdpPort;
  TzpRecordsetFormat recordsetFormat = TzpRecordsetFormat::Adtg;
  // A connection that has sent no byte for this long is closed.
  uint32_t idleTimeoutMs = kDefaultIdleTimeoutMs;
  size_t maxFrameBytes = kDefaultMaxFrameBytes;
};
