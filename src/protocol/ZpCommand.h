#pragma once
// The protocol's command codes: the command word of every packet header, on the messaging
// connection, the file connection and the datagram path. One row per code; tests and dispatch
// use the names. Any thread.
#include <cstdint>
#include <span>
#include <string_view>

class TzpNetPacket;

enum class ZpCommand : uint32_t {
  // Messaging connection
  cmdSessionGlobals = 151,     // C->S empty; S->C the session globals
  cmdLogin = 152,              // C->S; S->C reply
  cmdRelogin = 154,            // C->S after a reconnect while online; the reply is ignored
  cmdLoggedInElsewhere = 155,  // S->C
  cmdOrganisation = 157,       // C->S empty; S->C departments and users
  cmdUserStatus = 158,         // own status C->S; another user's S->C
  cmdUserInfo = 159,           // own name, head, sign, status C->S; another user's S->C
  cmdChangePassword = 160,     // C->S; S->C reply
  cmdChatMessage = 162,        // C->S->C
  cmdOfflineMessages = 163,    // C->S empty; S->C a dataset of messages
  cmdShake = 165,              // C->S->C
  cmdChatPicture = 166,        // C->S->C
  // File connection (251..300)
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
  // Datagram path
  cmdUdpRegister = 301,
  cmdUdpPeerAddress = 302,
  cmdUdpPunch = 303,
  cmdUdpFileBlock = 304,
  cmdUdpFileAck = 305,
  // Teams
  cmdTeamList = 351,
  cmdTeam = 352,
  cmdSaveTeam = 353,
  cmdQuitTeam = 354,
  cmdTeamMessage = 355,
  cmdTeamPicture = 356,
  cmdTeamShake = 357,
  // Contacts
  cmdContactData = 401,
  cmdSaveContactGroup = 402,
  cmdDeleteContactGroup = 403,
  cmdAddContact = 404,
  cmdRemoveContact = 405,
  cmdClearRecentContacts = 406,
  cmdRemoveRecentContact = 407,
  // Both connections
  cmdHeartbeat = 452,
};

// Which connection a command travels on.
enum class ZpChannel : uint8_t { kMessaging, kFile, kDatagram, kBoth };

struct ZpCommandInfo {
  ZpCommand code;
  std::string_view name;  // the enumerator's name
  ZpChannel channel;
};

// Every command, in code order.
std::span<const ZpCommandInfo> CommandTable();
// The row of a code, or null for a code the protocol does not have.
const ZpCommandInfo* FindCommand(uint32_t code);
// The command's name, or its number as text for an unknown code (for debug lines).
std::string CommandName(uint32_t code);

constexpr uint32_t Code(ZpCommand c) { return static_cast<uint32_t>(c); }
// The command of a packet's header, compared against the names above.
ZpCommand CommandOf(const TzpNetPacket& packet);

// Commands the network event worker hands to the file panel rather than the client manager.
constexpr bool IsFileCommand(uint32_t code) { return code >= 251 && code <= 300; }
constexpr bool IsFileCommand(ZpCommand c) { return IsFileCommand(Code(c)); }
// The three chunk commands, which carry file bytes.
constexpr bool IsChunkCommand(uint32_t code) {
  return code == Code(ZpCommand::cmdFileChunk) || code == Code(ZpCommand::cmdOfflineFileChunk) ||
         code == Code(ZpCommand::cmdTeamFileChunk);
}
