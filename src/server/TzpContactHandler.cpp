/*
 * Serves a user's contact groups and recent contacts. SendContactData writes three tables into one
 * reply. Each request handler reads its payload strictly, drops it when it is malformed, and
 * passes the result to the repository, keyed by the session's user.
 */
#include "server/TzpContactHandler.h"

#include "foundation/TzpNetPacket.h"
#include "protocol/TzpPayloadReader.h"
#include "server/TzpContactRepository.h"
#include "server/TzpOrganisationRepository.h"
#include "server/TzpReplySender.h"
#include "server/TzpRequestLimits.h"
#include "server/TzpServerDataSets.h"
#include "server/TzpSession.h"
#include "server/TzpSessionLog.h"

using namespace zpserver;

namespace {

// Smallest wire size of one member of 402: two empty texts and a sort index.
constexpr size_t kMinMemberBytes = 14;

}  // namespace

// The three tables go in a fixed order (groups, then members, then recent contacts) within the one
// packet.
void TzpContactHandler::SendContactData(TzpSession& s) {
  TzpRef<TzpNetPacket> p = sender_.Begin(ZpCommand::cmdContactData);
  sender_.WriteTable(*p, ContactGroupsTable(contacts_.ContactGroups(s.userID)));
  sender_.WriteTable(*p, ContactMembersTable(contacts_.ContactMembers(s.userID)));
  sender_.WriteTable(*p, RecentContactsTable(contacts_.RecentContacts(s.userID)));
  sender_.Send(s, std::move(p));
}

void TzpContactHandler::OnSaveContactGroup(TzpSession& s, TzpNetPacket& p) {
  TzpPayloadReader r(p);
  TzpContactGroupRow group;
  group.groupID = r.Text(kMaxIdBytes);
  group.groupName = ClampChars(r.Text(kMaxNameBytes), kMaxNameChars);
  group.sortIndex = r.Int32();
  const uint32_t n = r.UInt32();
  // The cap is checked only on a count that was read whole; a count above it drops the whole save
  // before any member is read.
  if (r.Ok() && n > maxMembers_)
    return Drop(s, p, "more than " + std::to_string(maxMembers_) + " contact group members");
  // A count that could not fit in what remains fails the reader before the loop. With 140 bytes
  // left, at most 10 members fit, so n = 11 fails at once instead of looping.
  if (r.Ok() && n > r.Remaining() / kMinMemberBytes) r.Fail();
  std::vector<TzpContactMemberRow> members;
  for (uint32_t i = 0; i < n && r.Ok(); ++i) {
    TzpContactMemberRow m;
    m.memberID = r.Text(kMaxIdBytes);
    m.userID = r.Text(kMaxIdBytes);
    m.sortIndex = r.Int32();
    // A member with an empty ID or an unknown user is skipped, while the rest of the group is
    // still saved.
    if (!m.memberID.empty() && org_.UserExists(m.userID)) members.push_back(std::move(m));
  }
  // Checked after the loop, so a read that fails anywhere leaves the stored group untouched.
  if (!r.Ok() || group.groupID.empty()) return Drop(s, p, "malformed contact group");
  contacts_.SaveContactGroup(s.userID, group, members);
}

void TzpContactHandler::OnDeleteContactGroup(TzpSession& s, TzpNetPacket& p) {
  TzpPayloadReader r(p);
  const std::string groupID = r.Text(kMaxIdBytes);
  if (!r.Ok()) return Drop(s, p, "malformed contact group");
  contacts_.DeleteContactGroup(s.userID, groupID);
}

void TzpContactHandler::OnAddContact(TzpSession& s, TzpNetPacket& p) {
  TzpPayloadReader r(p);
  TzpContactMemberRow m;
  m.memberID = r.Text(kMaxIdBytes);
  m.groupID = r.Text(kMaxIdBytes);
  m.userID = r.Text(kMaxIdBytes);
  m.sortIndex = r.Int32();
  if (!r.Ok() || m.memberID.empty()) return Drop(s, p, "malformed contact");
  // HasContactGroup looks only within the session user's groups, so a group owned by another user
  // is reported as missing.
  if (!contacts_.HasContactGroup(s.userID, m.groupID) || !org_.UserExists(m.userID))
    return Drop(s, p, "no such group or user");
  // The member being added is left out of the count, so re-adding an existing member to a full
  // group is allowed: with a cap of 100 and this ID among 100 members, the count is 99.
  if (contacts_.ContactGroupSize(s.userID, m.groupID, m.memberID) >= maxMembers_)
    return Drop(s, p, "contact group full");
  contacts_.AddContactMember(s.userID, m);
}

void TzpContactHandler::OnRemoveContact(TzpSession& s, TzpNetPacket& p) {
  TzpPayloadReader r(p);
  const std::string memberID = r.Text(kMaxIdBytes);
  if (!r.Ok()) return Drop(s, p, "malformed contact");
  contacts_.RemoveContactMember(s.userID, memberID);
}

void TzpContactHandler::OnClearRecentContacts(TzpSession& s) { contacts_.ClearRecentContacts(s.userID); }

void TzpContactHandler::OnRemoveRecentContact(TzpSession& s, TzpNetPacket& p) {
  TzpPayloadReader r(p);
  const std::string userID = r.Text(kMaxIdBytes);
  if (!r.Ok()) return Drop(s, p, "malformed recent contact");
  contacts_.RemoveRecentContact(s.userID, userID);
}
