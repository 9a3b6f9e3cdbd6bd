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
  // After its messaging login ended, a file session takes the chunks its client had sent for this
  // long, then it is closed.
  static constexpr uint32_t kDefaultLoginEndGraceMs = 10000;
  // Members of one team and of one contact group.
  static constexpr size_t kDefaultMaxTeamMembers = 1000;
  static constexpr size_t kDefaultMaxGroupMembers = 1000;
  // A new connection must send a complete frame within the first deadline and log in within the
  // second (a password check in progress counts as logged in).
  static constexpr uint32_t kDefaultFirstFrameTimeoutMs = 10000;
  static constexpr uint32_t kDefaultLoginTimeoutMs = 60000;
  // Connections of one port in all and from one address: an office behind one NAT address
  // reconnects at once after a restart, so the second cap is high; the deadlines and the small
  // budget before login are what keep anonymous connections cheap.
  static constexpr uint32_t kDefaultMaxConnections = 20000;
  static constexpr uint32_t kDefaultMaxConnectionsPerAddress = 5000;
  // Before login: the largest frame taken (a login is well under 1 KiB) and the output that may
  // wait for a peer that does not read.
  static constexpr size_t kPreLoginFrameBytes = 16 * 1024;
  static constexpr size_t kPreLoginOutputBytes = 256 * 1024;
  // Received frames of one messaging connection that may wait for the logic thread; beyond it the
  // connection is not read until they are handled.
  static constexpr size_t kReceiveBacklogBytes = 64 * 1024;
  // Output that may wait for a logged-in peer that does not read (and one packet more); beyond it
  // the connection is closed.
  static constexpr size_t kDefaultMaxQueuedOutputBytes = size_t(32) << 20;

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
  uint32_t loginEndGraceMs = kDefaultLoginEndGraceMs;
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
  uint32_t firstFrameTimeoutMs = kDefaultFirstFrameTimeoutMs;
  uint32_t loginTimeoutMs = kDefaultLoginTimeoutMs;
  uint32_t maxConnections = kDefaultMaxConnections;  // per port
  uint32_t maxConnectionsPerAddress = kDefaultMaxConnectionsPerAddress;
  size_t maxQueuedOutputBytes = kDefaultMaxQueuedOutputBytes;
};
