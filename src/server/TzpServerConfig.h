#pragma once
// Settings of a running server, from the command line of `serve` or set by tests.
#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/TzpDataSet.h"
#include "server/TzpKeptQuota.h"
#include "server/TzpLoginThrottle.h"

struct TzpServerConfig {
  static constexpr uint16_t kDefaultPort = 8686;
  static constexpr uint16_t kDefaultFilePort = 8687;
  static constexpr uint16_t kDefaultUdpPort = 8688;
  static constexpr uint32_t kDefaultIdleTimeoutMs = 60000;
  // Largest frame accepted on the messaging port: a picture travels whole in one packet.
  static constexpr size_t kDefaultMaxFrameBytes = size_t(32) << 20;
  // Offline and team files: the largest one taken, what one user may keep stored in all, and
  // how long a file waits for its receivers before it is deleted.
  static constexpr int64_t kDefaultMaxFileBytes = int64_t(8) << 30;
  static constexpr int64_t kDefaultUserQuotaBytes = int64_t(32) << 30;
  static constexpr int64_t kDefaultFileRetentionSeconds = 7 * 86400;
  // How long chunks wait for a receiver that accepted before its file login.
  static constexpr uint32_t kDefaultReceiverWaitMs = 30000;
  // Members of one team and of one contact group.
  static constexpr size_t kDefaultMaxTeamMembers = 1000;
  static constexpr size_t kDefaultMaxGroupMembers = 1000;

  std::string dataDir;
  std::string listenAddress = "127.0.0.1";
  uint16_t port = kDefaultPort;          // 0 picks a free port; so do the two below
  uint16_t filePort = kDefaultFilePort;  // the bound port once the server runs
  uint16_t udpPort = kDefaultUdpPort;    // the bound port once the server runs
  TzpRecordsetFormat recordsetFormat = TzpRecordsetFormat::Adtg;
  // A connection that has sent no byte for this long is closed.
  uint32_t idleTimeoutMs = kDefaultIdleTimeoutMs;
  size_t maxFrameBytes = kDefaultMaxFrameBytes;
  int64_t maxFileBytes = kDefaultMaxFileBytes;
  int64_t userQuotaBytes = kDefaultUserQuotaBytes;
  int64_t fileRetentionSeconds = kDefaultFileRetentionSeconds;
  uint32_t receiverWaitMs = kDefaultReceiverWaitMs;
  size_t maxTeamMembers = kDefaultMaxTeamMembers;
  size_t maxGroupMembers = kDefaultMaxGroupMembers;
  TzpKeptQuota kept;
  // A file login (251) without the token of a messaging login is taken, as from clients that
  // know no token, when its user is online on the messaging port from the same address.
  bool legacyFileLogin = false;
  // The organisation (157) is answered before login, with presence changes after it.
  bool directoryBeforeLogin = false;
  // Back-off of failed logins.
  TzpLoginLimits loginLimits;
};
