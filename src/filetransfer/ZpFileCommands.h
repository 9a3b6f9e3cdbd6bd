#pragma once
// Command codes of file transfer and the messages the file sockets post to the file panel.
#include <cstdint>

enum TzpFileCommand : uint32_t {
  cmdFileLogin = 251,
  cmdFileOffer = 270,
  cmdFileOfferReply = 271,
  cmdFileSendCancel = 272,
  cmdFileRecvCancel = 273,
  cmdFileChunk = 276,
  cmdFileToOffline = 277,
  cmdOfflineUploadBegin = 280,
  cmdOfflineUploadReady = 281,
  cmdOfflineDownload = 282,
  cmdOfflineFileChunk = 283,
  cmdOfflineSendCancel = 284,
  cmdOfflineRecvCancel = 285,
  cmdOfflineRecvLater = 286,
  cmdOfflineFileOffer = 287,
  cmdOfflineFileList = 288,
  cmdTeamUploadBegin = 290,
  cmdTeamUploadReady = 291,
  cmdTeamDownload = 292,
  cmdTeamFileChunk = 293,
  cmdTeamSendCancel = 294,
  cmdTeamRecvCancel = 295,
  cmdTeamRecvLater = 296,
  cmdTeamFileOffer = 297,
  cmdTeamFileList = 298,
  cmdUdpRegister = 301,
  cmdFileHeartbeat = 452,
};

// Messages of the file panel's window. Except for the packet message, the first parameter is a
// text and the second the file id (both travel in one heap event the panel frees).
enum TzpFilePanelMessage : uint32_t {
  kMsgFilePacket = 1124,        // wParam unit, lParam packet (one reference each)
  kMsgTcpSendDone = 1125,
  kMsgUdpSendDone = 1126,
  kMsgTcpSendFailed = 1127,
  kMsgUdpSendFailed = 1128,
  kMsgTcpRecvDone = 1131,
  kMsgUdpRecvDone = 1132,
  kMsgTcpRecvFailed = 1133,
  kMsgUdpRecvFailed = 1134,
  kMsgFileLoggedIn = 1135,      // the file connection logged in (again): resume what is unfinished
  kMsgTcpRecvIdle = 1136,       // a receive got nothing for a while: ask its source again
  kMsgTcpProgress = 1137,
  kMsgUdpProgress = 1138,
};

inline bool IsChunkCommand(uint32_t cmd) {
  return cmd == cmdFileChunk || cmd == cmdOfflineFileChunk || cmd == cmdTeamFileChunk;
}
