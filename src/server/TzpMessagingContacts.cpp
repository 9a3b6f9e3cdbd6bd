// Contact groups and recent contacts (401 after login, 402 to 407), each user's own: every key
// a client names is looked up within the groups of the session's user only.
//
//   402  groupID, groupName, uint32 sortIndex, uint32 n, n x (memberID, userID, uint32 sortIndex)
//   403  groupID          404  memberID, groupID, userID, uint32 sortIndex      405  memberID
//   406  (empty)          407  userID
#include "foundation/TzpNetPacket.h"
#include "server/TzpMessagingService.h"
#include "protocol/TzpPayloadReader.h"
#include "server/TzpServerCommand.h"
#include "server/TzpServerDataSets.h"
#include "server/TzpServerStore.h"
#include "server/TzpSessionRegistry.h"

namespace {

// Smallest wire size of one member of 402: two empty texts and a sort index.
constexpr size_t kMinMemberBytes = 14;

}  // namespace

void TzpMessagingService::SendContactData(TzpSession& s) {
  TzpNetPacket* p = Begin(kCmdContactData);
  WriteTable(*p, zpserver::ContactGroupsTable(store_.ContactGroups(s.userID)));
  WriteTable(*p, zpserver::ContactMembersTable(store_.ContactMembers(s.userID)));
  WriteTable(*p, zpserver::RecentContactsTable(store_.RecentContacts(s.userID)));
  Send(s, p);
}

void TzpMessagingService::OnContactCommand(TzpSession& s, TzpNetPacket& p) {
  TzpPayloadReader r(p);
  const std::string& owner = s.userID;
  switch (p.Command()) {
    case kCmdSaveContactGroup: {
      TzpContactGroupRow group;
      group.groupID = r.Text(kMaxIdBytes);
      group.groupName = zpserver::ClampChars(r.Text(kMaxNameBytes), kMaxNameChars);
      group.sortIndex = r.Int32();
      const uint32_t n = r.UInt32();
      if (r.Ok() && n > r.Remaining() / kMinMemberBytes) r.Fail();
      std::vector<TzpContactMemberRow> members;
      for (uint32_t i = 0; i < n && r.Ok(); ++i) {
        TzpContactMemberRow m;
        m.memberID = r.Text(kMaxIdBytes);
        m.userID = r.Text(kMaxIdBytes);
        m.sortIndex = r.Int32();
        if (!m.memberID.empty() && store_.UserExists(m.userID)) members.push_back(std::move(m));
      }
      if (!r.Ok() || group.groupID.empty()) return Drop(s, p, "malformed contact group");
      store_.SaveContactGroup(owner, group, members);
      break;
    }
    case kCmdDeleteContactGroup: {
      const std::string groupID = r.Text(kMaxIdBytes);
      if (!r.Ok()) return Drop(s, p, "malformed contact group");
      store_.DeleteContactGroup(owner, groupID);
      break;
    }
    case kCmdAddContact: {
      TzpContactMemberRow m;
      m.memberID = r.Text(kMaxIdBytes);
      m.groupID = r.Text(kMaxIdBytes);
      m.userID = r.Text(kMaxIdBytes);
      m.sortIndex = r.Int32();
      if (!r.Ok() || m.memberID.empty()) return Drop(s, p, "malformed contact");
      if (!store_.HasContactGroup(owner, m.groupID) || !store_.UserExists(m.userID))
        return Drop(s, p, "no such group or user");
      store_.AddContactMember(owner, m);
      break;
    }
    case kCmdRemoveContact: {
      const std::string memberID = r.Text(kMaxIdBytes);
      if (!r.Ok()) return Drop(s, p, "malformed contact");
      store_.RemoveContactMember(owner, memberID);
      break;
    }
    case kCmdClearRecentContacts:
      store_.ClearRecentContacts(owner);
      break;
    case kCmdRemoveRecentContact: {
      const std::string userID = r.Text(kMaxIdBytes);
      if (!r.Ok()) return Drop(s, p, "malformed recent contact");
      store_.RemoveRecentContact(owner, userID);
      break;
    }
    default:
      break;
  }
}
