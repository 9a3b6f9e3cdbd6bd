#pragma once
#include <cstddef>

// Contact groups and recent contacts on the messaging port (401 after login, 402 to 407), each
// user's own: every key a client names is looked up within the groups of the session's user
// only; a group holds at most the member cap (a save naming more is dropped whole, an addition
// to a full group is dropped). Logic thread.
//
//   402  groupID, groupName, uint32 sortIndex, uint32 n, n x (memberID, userID, uint32 sortIndex)
//   403  groupID          404  memberID, groupID, userID, uint32 sortIndex      405  memberID
//   406  (empty)          407  userID
class TzpContactRepository;
class TzpNetPacket;
class TzpOrganisationRepository;
class TzpReplySender;
struct TzpSession;

class TzpContactHandler {
 public:
  TzpContactHandler(size_t maxMembers, TzpOrganisationRepository& org, TzpContactRepository& contacts,
                    TzpReplySender& sender)
      : maxMembers_(maxMembers), org_(org), contacts_(contacts), sender_(sender) {}

  void SendContactData(TzpSession& s);
  void OnSaveContactGroup(TzpSession& s, TzpNetPacket& p);
  void OnDeleteContactGroup(TzpSession& s, TzpNetPacket& p);
  void OnAddContact(TzpSession& s, TzpNetPacket& p);
  void OnRemoveContact(TzpSession& s, TzpNetPacket& p);
  void OnClearRecentContacts(TzpSession& s);
  void OnRemoveRecentContact(TzpSession& s, TzpNetPacket& p);

 private:
  const size_t maxMembers_;
  TzpOrganisationRepository& org_;
  TzpContactRepository& contacts_;
  TzpReplySender& sender_;
};
