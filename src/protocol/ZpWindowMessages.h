#pragma once
// Message numbers of the client's hidden windows (the client manager's and the file panel's),
// as posted by the network threads.
#include <cstdint>

enum ZpWindowMessage : uint32_t {
  // Client manager
  kMsgPacket = 1124,       // a packet of the server connection (also the file panel's packet message)
  kMsgLog = 1139,          // a socket error text
  kMsgClosed = 1140,       // a connection closed; server connection or file connection
  kMsgEstablished = 1141,  // the server connection is up
  // File panel: results of the file sockets; each carries a text and a file id
  kMsgTcpSendDone = 1125,
  kMsgUdpSendDone = 1126,
  kMsgTcpSendFailed = 1127,
  kMsgUdpSendFailed = 1128,
  kMsgTcpRecvDone = 1131,
  kMsgUdpRecvDone = 1132,
  kMsgTcpRecvFailed = 1133,
  kMsgUdpRecvFailed = 1134,
  kMsgFileLoggedIn = 1135,  // the file connection logged in (again): resume what is unfinished
  kMsgTcpRecvIdle = 1136,   // a receive got nothing for a while: ask its source again
  kMsgTcpProgress = 1137,
  kMsgUdpProgress = 1138,
};
