#pragma once
// Message numbers of the file panel's hidden window: the results the file sockets report to the
// file transfer manager, each with a text and a file id. (Packets and the client manager's
// messages travel as owned calls on their windows, not as numbered messages.)
#include <cstdint>

enum ZpWindowMessage : uint32_t {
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
