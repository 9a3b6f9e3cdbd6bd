#pragma once
// The tables the messaging port sends, with the column names the client reads by name. Text
// columns are wide strings (at most 255 characters: every text is capped before it is stored),
// numbers 32-bit integers, times date-times, message bodies long binary.
#include <functional>
#include <vector>

#include "foundation/TzpDataSet.h"
#include "server/TzpContactRepository.h"
#include "server/TzpKeptPacketRepository.h"
#include "server/TzpOrganisationRepository.h"
#include "server/TzpTeamRepository.h"

namespace zpserver {

inline constexpr uint32_t kTextColumnChars = 255;

// 157: departID, departName, parentID, remark, sortIndex.
TzpDataSet DepartsTable(const std::vector<TzpDepartRow>& rows);
// 157: userID, userName, departID, sign, headIndex, sortIndex, status, admin; status as others
// see it.
TzpDataSet UsersTable(const std::vector<TzpUserRow>& rows,
                      const std::function<int32_t(const std::string&)>& status);
// 351, 352: teamID, teamName, remark, lastTime.
TzpDataSet TeamsTable(const std::vector<TzpTeamRow>& rows);
// 351, 352: teamID, userID, sortIndex.
TzpDataSet TeamMembersTable(const std::vector<TzpTeamMemberRow>& rows);
// 401: groupID, groupName, sortIndex / memberID, groupID, userID, sortIndex / userID, lastTime.
TzpDataSet ContactGroupsTable(const std::vector<TzpContactGroupRow>& rows);
TzpDataSet ContactMembersTable(const std::vector<TzpContactMemberRow>& rows);
TzpDataSet RecentContactsTable(const std::vector<TzpRecentContactRow>& rows);
// 163: msgID, relatedID (the sender), time (when the server kept it), content (the message
// body as sent: target, sender, day, message id, content stream).
TzpDataSet OfflineMessagesTable(const std::vector<TzpKeptPacket>& rows);

}  // namespace zpserver
