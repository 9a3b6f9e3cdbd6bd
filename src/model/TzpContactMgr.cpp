/*
 * Holds the contact groups, a memberID index over their members, and the recent contacts.
 * LoadFromPacket rebuilds all three, and the save, delete, add and remove calls then edit them
 * locally. Each edit changes the maps first, refreshes the registered frames, and sends one
 * request through the sender without waiting for a reply. members_ holds raw pointers into the
 * groups' owning vectors, so every path that drops a member or a group takes it out of the index
 * first.
 */
#include "model/TzpContactMgr.h"

#include "foundation/TzpNetPacket.h"
#include "foundation/ZpCommon.h"
#include "model/TBaseClientFrame.h"
#include "model/TzpTableReader.h"
#include "platform/ZpDateTime.h"
#include "ports/TzpPacketSender.h"
#include "storage/TzpClientData.h"

namespace {
// Each enum follows the order of the names passed to its TzpTableReader below; changing one
// without the other breaks the mapping.
enum GroupColumn : size_t { kGroupID, kGroupName, kGroupSortIndex };
enum MemberColumn : size_t { kMemberID, kMemberGroupID, kMemberUserID, kMemberSortIndex };
enum LastColumn : size_t { kLastUserID, kLastTime };
}  // namespace

void TzpContactMgr::LoadFromPacket(TzpNetPacket& packet, TzpDataSet& scratch, TzpCompress& reader) {
  ZP_ASSERT_ON_THREAD(thread_);
  // Built aside and swapped in, so a block that fails to decode leaves the model as it was.
  TzpContactGroupMap groups;
  TzpContactInfoMap members;
  TzpContactLastMap lasts;

  // The three blocks are read in packet order into the same scratch set: groups, then memberships,
  // then recent contacts.
  TzpTableReader::LoadBlock(scratch, packet, reader);
  {
    const TzpTableReader table(scratch, "contact groups", {"groupID", "groupName", "sortIndex"});
    for (size_t row = 0; row < table.RowCount(); ++row) {
      auto g = std::make_unique<TzpContactGroup>();
      g->groupID = table.Text(row, kGroupID);
      g->groupName = table.Text(row, kGroupName);
      g->sortIndex = table.Int32(row, kGroupSortIndex);
      // A repeated groupID replaces the earlier group; this is harmless because no members have
      // been read yet.
      groups[g->groupID] = std::move(g);
    }
  }

  TzpTableReader::LoadBlock(scratch, packet, reader);
  {
    const TzpTableReader table(scratch, "contact members", {"memberID", "groupID", "userID", "sortIndex"});
    for (size_t row = 0; row < table.RowCount(); ++row) {
      auto it = groups.find(table.Text(row, kMemberGroupID));
      if (it == groups.end()) continue;
      auto m = std::make_unique<TzpContactInfo>();
      m->memberID = table.Text(row, kMemberID);
      m->groupID = it->first;
      m->userID = table.Text(row, kMemberUserID);
      m->sortIndex = table.Int32(row, kMemberSortIndex);
      // With a duplicate memberID, the index points at the last row while both objects stay in
      // their groups.
      members[m->memberID] = m.get();
      it->second->members.push_back(std::move(m));
    }
  }

  TzpTableReader::LoadBlock(scratch, packet, reader);
  {
    const TzpTableReader table(scratch, "recent contacts", {"userID", "lastTime"});
    for (size_t row = 0; row < table.RowCount(); ++row) {
      auto c = std::make_unique<TzpContactLast>();
      c->userID = table.Text(row, kLastUserID);
      c->lastTime = table.DateTime(row, kLastTime);
      // A repeated userID keeps only its last row.
      lasts[c->userID] = std::move(c);
    }
  }

  // After the swaps the locals hold the old data and are destroyed at return, the raw index before
  // the groups that own its pointees.
  members_.swap(members);
  groups_.swap(groups);
  lasts_.swap(lasts);
  loaded_ = true;
  RefreshGroups();
  RefreshLast();
}

TzpContactGroup* TzpContactMgr::FindGroup(const std::string& groupID) const {
  ZP_ASSERT_ON_THREAD(thread_);
  auto it = groups_.find(groupID);
  return it == groups_.end() ? nullptr : it->second.get();
}

TzpContactInfo* TzpContactMgr::FindMember(const std::string& memberID) const {
  ZP_ASSERT_ON_THREAD(thread_);
  auto it = members_.find(memberID);
  return it == members_.end() ? nullptr : it->second;
}

TzpContactLast* TzpContactMgr::FindLastContact(const std::string& userID) const {
  ZP_ASSERT_ON_THREAD(thread_);
  auto it = lasts_.find(userID);
  return it == lasts_.end() ? nullptr : it->second.get();
}

void TzpContactMgr::GetGroups(TzpContactGroupList& out) const {
  ZP_ASSERT_ON_THREAD(thread_);
  // Map order, so groups come sorted by groupID, not by sortIndex.
  for (const auto& [id, g] : groups_) out.push_back(g.get());
}

void TzpContactMgr::GetGroupsWithoutUser(TzpContactGroupList& out, const std::string& userID) const {
  ZP_ASSERT_ON_THREAD(thread_);
  for (const auto& [id, g] : groups_)
    if (!g->ContainsUser(userID)) out.push_back(g.get());
}

void TzpContactMgr::GetMembersByUser(TzpContactInfoList& out, const std::string& userID) const {
  ZP_ASSERT_ON_THREAD(thread_);
  // Scans every membership; a user in three groups yields three entries.
  for (const auto& [id, m] : members_)
    if (m->userID == userID) out.push_back(m);
}

void TzpContactMgr::GetLastContacts(TzpContactLastList& out) const {
  ZP_ASSERT_ON_THREAD(thread_);
  for (const auto& [id, c] : lasts_) out.push_back(c.get());
}

bool TzpContactMgr::GetShowOffline() const { return data_.Get(zpParam::kContactShowOffline); }

void TzpContactMgr::SetShowOffline(bool show) {
  ZP_ASSERT_ON_THREAD(thread_);
  if (show == GetShowOffline()) return;
  data_.Set(zpParam::kContactShowOffline, show);
  RefreshGroups();
}

void TzpContactMgr::Unindex(const TzpContactInfo* member) {
  auto it = members_.find(member->memberID);
  // The identity check stops a duplicate memberID that now indexes another object from being
  // erased along with this one.
  if (it != members_.end() && it->second == member) members_.erase(it);
}

//   402: text groupID, text groupName, uint32 sortIndex, uint32 n,
//        n x (text memberID, text userID, uint32 sortIndex)
bool TzpContactMgr::SaveGroup(const std::string& groupID, const std::string& groupName,
                              TzpContactInfoVector members) {
  ZP_ASSERT_ON_THREAD(thread_);
  // Everything is checked before any change, so a refused save leaves the model untouched.
  if (groupID.empty()) return false;
  for (const auto& m : members)
    if (m->memberID.empty()) return false;
  TzpContactGroup* g = FindGroup(groupID);
  if (g) {
    g->groupName = groupName;
    // Old members leave the index before clear() destroys them, so members_ never holds a freed
    // pointer.
    for (const auto& m : g->members) Unindex(m.get());
    g->members.clear();
  } else {
    auto created = std::make_unique<TzpContactGroup>();
    created->groupID = groupID;
    created->groupName = groupName;
    g = created.get();
    groups_[groupID] = std::move(created);
  }
  for (auto& m : members) {
    m->groupID = groupID;
    // Member sortIndex values are kept and sent as given; nothing renumbers them.
    members_[m->memberID] = m.get();
    g->members.push_back(std::move(m));
  }

  TzpRef<TzpNetPacket> p = sender_.NewRequest(ZpCommand::cmdSaveContactGroup);
  // The packet is written from g after the update, so the rename and the full new member list go
  // out together; a negative sortIndex such as -1 goes out as 4294967295.
  p->WriteText(g->groupID).WriteText(g->groupName).WriteUInt32(static_cast<uint32_t>(g->sortIndex));
  p->WriteUInt32(static_cast<uint32_t>(g->members.size()));
  for (const auto& m : g->members)
    p->WriteText(m->memberID).WriteText(m->userID).WriteUInt32(static_cast<uint32_t>(m->sortIndex));
  sender_.Send(std::move(p));
  RefreshGroups();
  return true;
}

void TzpContactMgr::DeleteGroup(std::string groupID) {
  ZP_ASSERT_ON_THREAD(thread_);
  auto it = groups_.find(groupID);
  if (it == groups_.end()) return;
  std::unique_ptr<TzpContactGroup> g = std::move(it->second);
  groups_.erase(it);
  // Members leave the index before g.reset() frees them.
  for (const auto& m : g->members) Unindex(m.get());
  g.reset();
  RefreshGroups();
  TzpRef<TzpNetPacket> p = sender_.NewRequest(ZpCommand::cmdDeleteContactGroup);
  // groupID is the parameter's own copy, so it is still valid after the group that may have
  // supplied it was destroyed.
  p->WriteText(groupID);
  sender_.Send(std::move(p));
}

//   404: text memberID, text groupID, text userID, uint32 sortIndex
bool TzpContactMgr::AddMember(const std::string& userID, const std::string& groupID) {
  ZP_ASSERT_ON_THREAD(thread_);
  TzpContactGroup* g = FindGroup(groupID);
  if (userID.empty() || !g || g->ContainsUser(userID)) return false;
  std::string memberID = NewGuidText();
  if (memberID.empty()) return false;
  auto m = std::make_unique<TzpContactInfo>();
  m->memberID = std::move(memberID);
  m->groupID = groupID;
  m->userID = userID;
  // The new member goes last: a group with 3 members gives it sortIndex 3.
  m->sortIndex = static_cast<int32_t>(g->members.size());
  TzpContactInfo* added = m.get();
  members_[m->memberID] = added;
  g->members.push_back(std::move(m));
  RefreshGroups();
  TzpRef<TzpNetPacket> p = sender_.NewRequest(ZpCommand::cmdAddContact);
  p->WriteText(added->memberID).WriteText(added->groupID).WriteText(added->userID);
  p->WriteUInt32(static_cast<uint32_t>(added->sortIndex));
  sender_.Send(std::move(p));
  return true;
}

bool TzpContactMgr::RemoveMember(std::string memberID) {
  ZP_ASSERT_ON_THREAD(thread_);
  if (memberID.empty()) return false;
  TzpContactInfo* m = FindMember(memberID);
  if (!m) return false;
  TzpContactGroup* g = FindGroup(m->groupID);
  // A member whose group is missing, or whose group does not list it, counts as not found, and
  // nothing is sent.
  const int at = g ? g->IndexOf(m) : -1;
  if (at < 0) return false;
  // The index entry goes before the vector erase frees the object; memberID is a copy, so it
  // outlives m.
  members_.erase(memberID);
  g->members.erase(g->members.begin() + at);
  RefreshGroups();
  TzpRef<TzpNetPacket> p = sender_.NewRequest(ZpCommand::cmdRemoveContact);
  p->WriteText(memberID);
  sender_.Send(std::move(p));
  return true;
}

void TzpContactMgr::TouchLastContact(const std::string& userID) {
  ZP_ASSERT_ON_THREAD(thread_);
  // operator[] makes an empty slot for an unknown user; it is filled at once, so the map never
  // keeps a null entry.
  auto& c = lasts_[userID];
  if (!c) {
    c = std::make_unique<TzpContactLast>();
    c->userID = userID;
  }
  // A known contact changes only its time; the map is keyed by userID, so its place in
  // GetLastContacts stays the same.
  c->lastTime = zp::Now();
  RefreshLast();
}

void TzpContactMgr::RemoveLastContact(std::string userID) {
  ZP_ASSERT_ON_THREAD(thread_);
  if (lasts_.erase(userID)) RefreshLast();
  TzpRef<TzpNetPacket> p = sender_.NewRequest(ZpCommand::cmdRemoveRecentContact);
  p->WriteText(userID);
  sender_.Send(std::move(p));
}

void TzpContactMgr::ClearLastContacts() {
  ZP_ASSERT_ON_THREAD(thread_);
  lasts_.clear();
  RefreshLast();
  // Sent even when the list was already empty.
  sender_.Send(sender_.NewRequest(ZpCommand::cmdClearRecentContacts));
}

std::vector<TzpContactMgr::TzpContactMenu> TzpContactMgr::BuildAddToGroupMenu(
    const std::string& userID) const {
  ZP_ASSERT_ON_THREAD(thread_);
  TzpContactGroupList groups;
  GetGroupsWithoutUser(groups, userID);
  std::vector<TzpContactMenu> entries;
  entries.reserve(groups.size());
  // Each entry copies the group's ID and name, so it stays usable after a rename or delete; a
  // click then still passes through AddMember's checks.
  for (const TzpContactGroup* g : groups) entries.push_back({g->groupID, g->groupName, userID});
  return entries;
}

bool TzpContactMgr::AddToGroupMenuClicked(const TzpContactMenu& entry) {
  ZP_ASSERT_ON_THREAD(thread_);
  return AddMember(entry.userID, entry.groupID);
}

void TzpContactMgr::AddFrame(TBaseClientFrame* frame) {
  ZP_ASSERT_ON_THREAD(thread_);
  frames_.Add(frame);
  // A new frame gets the current state at once, even before the first load.
  frame->RefreshContactGroups();
  frame->RefreshLastContacts();
}

void TzpContactMgr::RefreshGroups() {
  frames_.ForEach([](TBaseClientFrame* f) { f->RefreshContactGroups(); });
}

void TzpContactMgr::RefreshLast() {
  frames_.ForEach([](TBaseClientFrame* f) { f->RefreshLastContacts(); });
}
