/*
 * Holds one row per protocol command (its code, its enumerator name and the connection it travels
 * on) in a table sorted by code, and answers lookups on it. FindCommand binary-searches the table
 * by numeric code. CommandName turns a lookup into a debug name and falls back to the number.
 * CommandTable exposes the rows as they are. CommandOf reads a header's command word as a
 * ZpCommand without checking it against the table.
 */
#include "protocol/ZpCommand.h"

#include <algorithm>
#include <array>
#include <string>

#include "foundation/TzpNetPacket.h"

namespace {
// The rows must stay in ascending code order, because FindCommand's lower_bound relies on it: a
// row placed out of order, say 300 after 351, makes searches near it miss. Each name is the
// enumerator's own spelling, and cmdHeartbeat is the only row marked kBoth.
constexpr std::array kTable{
    ZpCommandInfo{ZpCommand::cmdSessionGlobals, "cmdSessionGlobals", ZpChannel::kMessaging},
    ZpCommandInfo{ZpCommand::cmdLogin, "cmdLogin", ZpChannel::kMessaging},
    ZpCommandInfo{ZpCommand::cmdRelogin, "cmdRelogin", ZpChannel::kMessaging},
    ZpCommandInfo{ZpCommand::cmdLoggedInElsewhere, "cmdLoggedInElsewhere", ZpChannel::kMessaging},
    ZpCommandInfo{ZpCommand::cmdOrganisation, "cmdOrganisation", ZpChannel::kMessaging},
    ZpCommandInfo{ZpCommand::cmdUserStatus, "cmdUserStatus", ZpChannel::kMessaging},
    ZpCommandInfo{ZpCommand::cmdUserInfo, "cmdUserInfo", ZpChannel::kMessaging},
    ZpCommandInfo{ZpCommand::cmdChangePassword, "cmdChangePassword", ZpChannel::kMessaging},
    ZpCommandInfo{ZpCommand::cmdChatMessage, "cmdChatMessage", ZpChannel::kMessaging},
    ZpCommandInfo{ZpCommand::cmdOfflineMessages, "cmdOfflineMessages", ZpChannel::kMessaging},
    ZpCommandInfo{ZpCommand::cmdShake, "cmdShake", ZpChannel::kMessaging},
    ZpCommandInfo{ZpCommand::cmdChatPicture, "cmdChatPicture", ZpChannel::kMessaging},
    ZpCommandInfo{ZpCommand::cmdFileLogin, "cmdFileLogin", ZpChannel::kFile},
    ZpCommandInfo{ZpCommand::cmdFileOffer, "cmdFileOffer", ZpChannel::kFile},
    ZpCommandInfo{ZpCommand::cmdFileOfferReply, "cmdFileOfferReply", ZpChannel::kFile},
    ZpCommandInfo{ZpCommand::cmdFileSendCancel, "cmdFileSendCancel", ZpChannel::kFile},
    ZpCommandInfo{ZpCommand::cmdFileRecvCancel, "cmdFileRecvCancel", ZpChannel::kFile},
    ZpCommandInfo{ZpCommand::cmdFileChunk, "cmdFileChunk", ZpChannel::kFile},
    ZpCommandInfo{ZpCommand::cmdFileToOffline, "cmdFileToOffline", ZpChannel::kFile},
    ZpCommandInfo{ZpCommand::cmdOfflineUploadBegin, "cmdOfflineUploadBegin", ZpChannel::kFile},
    ZpCommandInfo{ZpCommand::cmdOfflineUploadReady, "cmdOfflineUploadReady", ZpChannel::kFile},
    ZpCommandInfo{ZpCommand::cmdOfflineDownload, "cmdOfflineDownload", ZpChannel::kFile},
    ZpCommandInfo{ZpCommand::cmdOfflineFileChunk, "cmdOfflineFileChunk", ZpChannel::kFile},
    ZpCommandInfo{ZpCommand::cmdOfflineSendCancel, "cmdOfflineSendCancel", ZpChannel::kFile},
    ZpCommandInfo{ZpCommand::cmdOfflineRecvCancel, "cmdOfflineRecvCancel", ZpChannel::kFile},
    ZpCommandInfo{ZpCommand::cmdOfflineRecvLater, "cmdOfflineRecvLater", ZpChannel::kFile},
    ZpCommandInfo{ZpCommand::cmdOfflineFileOffer, "cmdOfflineFileOffer", ZpChannel::kFile},
    ZpCommandInfo{ZpCommand::cmdOfflineFileList, "cmdOfflineFileList", ZpChannel::kFile},
    ZpCommandInfo{ZpCommand::cmdTeamUploadBegin, "cmdTeamUploadBegin", ZpChannel::kFile},
    ZpCommandInfo{ZpCommand::cmdTeamUploadReady, "cmdTeamUploadReady", ZpChannel::kFile},
    ZpCommandInfo{ZpCommand::cmdTeamDownload, "cmdTeamDownload", ZpChannel::kFile},
    ZpCommandInfo{ZpCommand::cmdTeamFileChunk, "cmdTeamFileChunk", ZpChannel::kFile},
    ZpCommandInfo{ZpCommand::cmdTeamSendCancel, "cmdTeamSendCancel", ZpChannel::kFile},
    ZpCommandInfo{ZpCommand::cmdTeamRecvCancel, "cmdTeamRecvCancel", ZpChannel::kFile},
    ZpCommandInfo{ZpCommand::cmdTeamRecvLater, "cmdTeamRecvLater", ZpChannel::kFile},
    ZpCommandInfo{ZpCommand::cmdTeamFileOffer, "cmdTeamFileOffer", ZpChannel::kFile},
    ZpCommandInfo{ZpCommand::cmdTeamFileList, "cmdTeamFileList", ZpChannel::kFile},
    ZpCommandInfo{ZpCommand::cmdUdpRegister, "cmdUdpRegister", ZpChannel::kDatagram},
    ZpCommandInfo{ZpCommand::cmdUdpPeerAddress, "cmdUdpPeerAddress", ZpChannel::kDatagram},
    ZpCommandInfo{ZpCommand::cmdUdpPunch, "cmdUdpPunch", ZpChannel::kDatagram},
    ZpCommandInfo{ZpCommand::cmdUdpFileBlock, "cmdUdpFileBlock", ZpChannel::kDatagram},
    ZpCommandInfo{ZpCommand::cmdUdpFileAck, "cmdUdpFileAck", ZpChannel::kDatagram},
    ZpCommandInfo{ZpCommand::cmdTeamList, "cmdTeamList", ZpChannel::kMessaging},
    ZpCommandInfo{ZpCommand::cmdTeam, "cmdTeam", ZpChannel::kMessaging},
    ZpCommandInfo{ZpCommand::cmdSaveTeam, "cmdSaveTeam", ZpChannel::kMessaging},
    ZpCommandInfo{ZpCommand::cmdQuitTeam, "cmdQuitTeam", ZpChannel::kMessaging},
    ZpCommandInfo{ZpCommand::cmdTeamMessage, "cmdTeamMessage", ZpChannel::kMessaging},
    ZpCommandInfo{ZpCommand::cmdTeamPicture, "cmdTeamPicture", ZpChannel::kMessaging},
    ZpCommandInfo{ZpCommand::cmdTeamShake, "cmdTeamShake", ZpChannel::kMessaging},
    ZpCommandInfo{ZpCommand::cmdContactData, "cmdContactData", ZpChannel::kMessaging},
    ZpCommandInfo{ZpCommand::cmdSaveContactGroup, "cmdSaveContactGroup", ZpChannel::kMessaging},
    ZpCommandInfo{ZpCommand::cmdDeleteContactGroup, "cmdDeleteContactGroup", ZpChannel::kMessaging},
    ZpCommandInfo{ZpCommand::cmdAddContact, "cmdAddContact", ZpChannel::kMessaging},
    ZpCommandInfo{ZpCommand::cmdRemoveContact, "cmdRemoveContact", ZpChannel::kMessaging},
    ZpCommandInfo{ZpCommand::cmdClearRecentContacts, "cmdClearRecentContacts", ZpChannel::kMessaging},
    ZpCommandInfo{ZpCommand::cmdRemoveRecentContact, "cmdRemoveRecentContact", ZpChannel::kMessaging},
    ZpCommandInfo{ZpCommand::cmdHeartbeat, "cmdHeartbeat", ZpChannel::kBoth},
};
}  // namespace

// Returns the whole static table as a read-only view, so the span stays valid for the life of the
// program.
std::span<const ZpCommandInfo> CommandTable() { return kTable; }

const ZpCommandInfo* FindCommand(uint32_t code) {
  // lower_bound gives the first row whose code is not below the one asked for; for 153, which has
  // no row, it lands on cmdRelogin (154).
  auto it = std::lower_bound(kTable.begin(), kTable.end(), code,
                             [](const ZpCommandInfo& row, uint32_t c) { return Code(row.code) < c; });
  // The equality test confirms the match: 154 != 153 gives null, and so does a code above 452,
  // where the search runs off the end.
  return it != kTable.end() && Code(it->code) == code ? &*it : nullptr;
}

std::string CommandName(uint32_t code) {
  const ZpCommandInfo* row = FindCommand(code);
  // A known code gives its name, so 162 gives "cmdChatMessage"; an unknown one such as 999 gives
  // "999", so a debug line always has something to show.
  return row ? std::string(row->name) : std::to_string(code);
}

// The cast accepts any 32-bit value: a code with no row, say 999, yields a ZpCommand equal to no
// enumerator, so every comparison against the names fails; use FindCommand to tell known codes
// from unknown ones.
ZpCommand CommandOf(const TzpNetPacket& packet) { return static_cast<ZpCommand>(packet.Command()); }
