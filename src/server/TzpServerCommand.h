/*
 * Named codes for the command word of a packet header on the messaging port, stored as uint32_t.
 * The values fall into bands: 151–166 session and one-to-one messages, 351–357 teams, 401–407
 * contacts, and 452 heartbeat.
 */
#pragma once
// Command codes the messaging port speaks (the packet header's command word).
#include <cstdint>

enum TzpServerCommand : uint32_t {
  kCmdSessionGlobals = 151,
  kCmdLogin = 152,
  kCmdRelogin = 154,
  kCmdLoggedInElsewhere = 155,
  kCmdOrganisation = 157,
  kCmdUserStatus = 158,
  kCmdUserInfo = 159,
  kCmdChangePassword = 160,
  kCmdChatMessage = 162,
  kCmdOfflineMessages = 163,
  kCmdShake = 165,
  kCmdChatPicture = 166,
  kCmdTeamList = 351,
  kCmdTeam = 352,
  kCmdSaveTeam = 353,
  kCmdQuitTeam = 354,
  kCmdTeamMessage = 355,
  kCmdTeamPicture = 356,
  kCmdTeamShake = 357,
  kCmdContactData = 401,
  kCmdSaveContactGroup = 402,
  kCmdDeleteContactGroup = 403,
  kCmdAddContact = 404,
  kCmdRemoveContact = 405,
  kCmdClearRecentContacts = 406,
  kCmdRemoveRecentContact = 407,
  kCmdHeartbeat = 452,
};
