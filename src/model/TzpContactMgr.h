#pragma once
// The logged-in user's contact groups ("常用联系人") and recent contacts, as the server sends them
// after login (command 401). Every change is applied here at once and sent to the server, which does
// not answer. Owned by the client manager; UI thread only.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "model/TzpContactGroup.h"
#include "model/TzpContactInfo.h"
#include "model/TzpContactLast.h"
#include "model/TzpFrameList.h"
#include "platform/ZpThreadChecker.h"

class TzpClientData;
class TzpDataSet;
class TzpCompress;
class TzpNetPacket;
class TzpPacketSender;
class TBaseClientFrame;

using TzpContactGroupMap = std::map<std::string, std::unique_ptr<TzpContactGroup>>;  // owning, by groupID
// Index over the members of every group, by memberID; the groups own the members.
using TzpContactInfoMap = std::map<std::string, TzpContactInfo*>;
using TzpContactLastMap = std::map<std::string, std::unique_ptr<TzpContactLast>>;  // owning, by userID

// Operations that delete a record take its key by value: the caller may pass the record's own field.
class TzpContactMgr {
 public:
  // One entry of the add-to-contact-group submenu: the user interface shows one item per entry
  // with the caption and hands the entry back to AddToGroupMenuClicked when it is clicked.
  struct TzpContactMenu {
    std::string groupID;
    std::string caption;  // the group's name
    std::string userID;
    bool operator==(const TzpContactMenu&) const = default;
  };

  // `data` keeps the show-offline option; the changes go to `sender`. Both must outlive this.
  TzpContactMgr(TzpClientData& data, TzpPacketSender& sender) : data_(data), sender_(sender) {}
  TzpContactMgr(const TzpContactMgr&) = delete;
  TzpContactMgr& operator=(const TzpContactMgr&) = delete;

  bool Loaded() const { return loaded_; }

  // Command 401: groups (groupID, groupName, sortIndex), memberships (memberID, groupID, userID,
  // sortIndex; rows of unknown groups are dropped) and recent contacts (userID, lastTime) replace
  // everything; then the frames are refreshed. Throws TzpDataSetError when a block cannot be read
  // or lacks a column; the model is then unchanged.
  void LoadFromPacket(TzpNetPacket& packet, TzpDataSet& scratch, TzpCompress& reader);

  TzpContactGroup* FindGroup(const std::string& groupID) const;
  TzpContactInfo* FindMember(const std::string& memberID) const;
  // Each appends in key order.
  void GetGroups(TzpContactGroupList& out) const;
  void GetGroupsWithoutUser(TzpContactGroupList& out, const std::string& userID) const;
  void GetMembersByUser(TzpContactInfoList& out, const std::string& userID) const;
  void GetLastContacts(TzpContactLastList& out) const;
  TzpContactLast* FindLastContact(const std::string& userID) const;

  // The contact list's option to show offline users (parameter contactShowOffline). A change is
  // stored and refreshes the groups of every frame; an unchanged value does nothing.
  bool GetShowOffline() const;
  void SetShowOffline(bool show);

  // Creates the group, or renames it and replaces all its members, with `members` (each gets the
  // group's ID); sends 402 with the group as it then stands and returns true. An empty group ID or
  // member ID (a failed NewGuidText): false, nothing changed or sent.
  [[nodiscard]] bool SaveGroup(const std::string& groupID, const std::string& groupName,
                               TzpContactInfoVector members);
  // Unknown group: nothing. Otherwise removes it with its members and sends 403.
  void DeleteGroup(std::string groupID);
  // Adds the user to the group under a new member ID, sends 404 and returns true. False, nothing
  // changed or sent, for an empty user, an unknown group, a user already in it, or when no member
  // ID could be made.
  [[nodiscard]] bool AddMember(const std::string& userID, const std::string& groupID);
  // Removes the membership and sends 405; false (nothing sent) when it is not found.
  bool RemoveMember(std::string memberID);

  // After a one-to-one message was sent: the contact's lastTime becomes now. Nothing is sent.
  void TouchLastContact(const std::string& userID);
  // Removes the recent contact when present; sends 407 in every case.
  void RemoveLastContact(std::string userID);
  // Removes every recent contact and sends 406.
  void ClearLastContacts();

  // The entries of the add-to-contact-group submenu for a user: one per group without the user,
  // in groupID order. The submenu is shown only when there is at least one.
  std::vector<TzpContactMenu> BuildAddToGroupMenu(const std::string& userID) const;
  // The click on an entry: AddMember(entry.userID, entry.groupID) and its result.
  [[nodiscard]] bool AddToGroupMenuClicked(const TzpContactMenu& entry);

  // Registers the frame and calls its RefreshContactGroups, then its RefreshLastContacts.
  void AddFrame(TBaseClientFrame* frame);
  void RemoveFrame(TBaseClientFrame* frame) { frames_.Remove(frame); }

 private:
  void RefreshGroups();
  void RefreshLast();
  // Takes the member out of the index when the index holds this very object.
  void Unindex(const TzpContactInfo* member);

  TzpClientData& data_;
  TzpPacketSender& sender_;
  TzpContactGroupMap groups_;
  TzpContactInfoMap members_;
  TzpContactLastMap lasts_;
  TzpFrameList frames_;
  bool loaded_ = false;
  zp::ZpThreadChecker thread_{"TzpContactMgr"};  // the UI thread
};
