// Contact groups, memberships and recent contacts: command 401, the changes and the requests they
// send (402 to 407), and the add-to-group menu.
#include <gtest/gtest.h>

#include <fstream>

#include "ZpModelFixture.h"
#include "foundation/ZpCommon.h"
#include "platform/ZpDateTime.h"

namespace {

using C = TzpColumnType;
using Requests = std::vector<ZpRecordingSender::Request>;

class TzpContactMgrTest : public ZpModelTest {
 protected:
  // Subscribing the recording frame here is why the first test's opening Take already holds both
  // refreshes, before any packet is loaded; each Take returns the calls logged since the previous
  // one.
  TzpContactMgrTest() { frame.Subscribe(); }

  // Groups, Members and Lasts build datasets in the column layouts of the three blocks that
  // command 401 carries, in the order LoadStandard packs them.
  static TzpDataSet Groups(std::vector<std::vector<TzpFieldValue>> rows) {
    return Table({{"groupID", C::WStr}, {"groupName", C::WStr}, {"sortIndex", C::I4}}, std::move(rows));
  }
  static TzpDataSet Members(std::vector<std::vector<TzpFieldValue>> rows) {
    return Table({{"memberID", C::WStr}, {"groupID", C::WStr}, {"userID", C::WStr}, {"sortIndex", C::I4}},
                 std::move(rows));
  }
  static TzpDataSet Lasts(std::vector<std::vector<TzpFieldValue>> rows) {
    return Table({{"userID", C::WStr}, {"lastTime", C::Date}}, std::move(rows));
  }

  // g1 "同事" {m1:u1, m4:u2}, g2 "" {m3:u1}; recent contacts u1, u3. Membership m2 names an
  // unknown group.
  void LoadStandard() {
    // The groups arrive out of order, g2 before g1, yet GetGroups is expected to return g1 first.
    TzpDataSet g = Groups({{T("g2"), T(""), I(2)}, {T("g1"), T("同事"), I(1)}});
    // m2 names group "gone", which has no row, so loading must drop it; m1 and m4 share g1 with
    // sortIndex 0 and 1.
    TzpDataSet m = Members({{T("m1"), T("g1"), T("u1"), I(0)},
                            {T("m2"), T("gone"), T("u2"), I(0)},
                            {T("m3"), T("g2"), T("u1"), I(0)},
                            {T("m4"), T("g1"), T("u2"), I(1)}});
    // The newest contact comes first here (kT2 is later than kT1), but GetLastContacts is expected
    // to return u1 at kT1 first.
    TzpDataSet l = Lasts({{T("u3"), D(kT2)}, {T("u1"), D(kT1)}});
    ZpPacketPtr p = DataPacket(ZpCommand::cmdContactData, {&g, &m, &l});
    contacts.LoadFromPacket(*p, scratch, reader);
  }

  // Every member built here names g1; the new-group case below shows that SaveGroup replaces this
  // with the saved group's ID.
  static std::unique_ptr<TzpContactInfo> Info(const char* memberID, const char* userID, int32_t sort) {
    auto m = std::make_unique<TzpContactInfo>();
    m->memberID = memberID;
    m->groupID = "g1";
    m->userID = userID;
    m->sortIndex = sort;
    return m;
  }
  static std::vector<std::string> MemberIDs(const TzpContactGroup* g) {
    std::vector<std::string> ids;
    for (const auto& m : g->members) ids.push_back(m->memberID);
    return ids;
  }
  std::vector<std::string> MembersOf(const std::string& userID) const {
    TzpContactInfoList list;
    contacts.GetMembersByUser(list, userID);
    std::vector<std::string> ids;
    for (const TzpContactInfo* m : list) ids.push_back(m->memberID);
    return ids;
  }

  // Two fixed, ordered times, so the recent-contact checks can compare exact values and their
  // order.
  const double kT1 = zp::EncodeDateTime(2013, 5, 6, 7, 8, 9);
  const double kT2 = zp::EncodeDateTime(2014, 1, 2, 3, 4, 5);
  ZpRecordingFrame frame{log, models, "", false, false, true, false};
};

TEST_F(TzpContactMgrTest, LoadsContactDataAndDropsMembersOfUnknownGroups) {
  EXPECT_EQ(Take(), (ZpCallLog{"RefreshContactGroups", "RefreshLastContacts"}));
  LoadStandard();
  // Each 401 load refreshes the groups and the recent list once each, and nothing else.
  EXPECT_EQ(Take(), (ZpCallLog{"RefreshContactGroups", "RefreshLastContacts"}));
  EXPECT_TRUE(contacts.Loaded());

  TzpContactGroupList groups;
  contacts.GetGroups(groups);
  ASSERT_EQ(groups.size(), 2u);
  EXPECT_EQ(groups[0]->groupID, "g1");
  EXPECT_EQ(groups[0]->groupName, "同事");
  EXPECT_EQ(groups[0]->sortIndex, 1);
  EXPECT_EQ(MemberIDs(groups[0]), (std::vector<std::string>{"m1", "m4"}));
  EXPECT_EQ(groups[0]->members[1]->sortIndex, 1);
  EXPECT_EQ(groups[0]->members[1]->groupID, "g1");
  // The dropped membership is absent from the member index too, not only from the groups.
  EXPECT_EQ(contacts.FindMember("m2"), nullptr);

  // A user in two groups: two memberships.
  EXPECT_EQ(MembersOf("u1"), (std::vector<std::string>{"m1", "m3"}));
  // g2 holds only u1 (m3), so ContainsUser is false for u2 even though u2 belongs to g1.
  EXPECT_TRUE(contacts.FindGroup("g2")->ContainsUser("u1"));
  EXPECT_FALSE(contacts.FindGroup("g2")->ContainsUser("u2"));

  TzpContactLastList lasts;
  contacts.GetLastContacts(lasts);
  ASSERT_EQ(lasts.size(), 2u);
  EXPECT_EQ(lasts[0]->userID, "u1");
  EXPECT_DOUBLE_EQ(lasts[0]->lastTime, kT1);
  EXPECT_DOUBLE_EQ(lasts[1]->lastTime, kT2);

  // A second 401 replaces everything.
  TzpDataSet g = Groups({{T("g9"), T("new"), I(0)}});
  // The second load holds one group, one member and an empty recent block.
  TzpDataSet m = Members({{T("m9"), T("g9"), T("u9"), I(0)}});
  TzpDataSet l = Lasts({});
  ZpPacketPtr p = DataPacket(ZpCommand::cmdContactData, {&g, &m, &l});
  contacts.LoadFromPacket(*p, scratch, reader);
  // Nothing from the first load survives: not the group, the membership or u1's entry in the
  // per-user index, and the empty recent block empties the recent list.
  EXPECT_EQ(contacts.FindGroup("g1"), nullptr);
  EXPECT_EQ(contacts.FindMember("m1"), nullptr);
  EXPECT_TRUE(MembersOf("u1").empty());
  EXPECT_NE(contacts.FindMember("m9"), nullptr);
  lasts.clear();
  contacts.GetLastContacts(lasts);
  EXPECT_TRUE(lasts.empty());
  // Loading from the server never sends a request.
  EXPECT_TRUE(TakeSent().empty());
}

TEST_F(TzpContactMgrTest, UnreadableBlockLeavesTheModelAsItWas) {
  LoadStandard();
  Take();
  TzpDataSet g = Groups({{T("g9"), T("new"), I(0)}});
  TzpDataSet m = Members({});
  // The first two blocks are valid ADTG datasets; the third block's bytes are not valid compressed
  // data, so reading fails only after the groups and members have been read.
  ZpPacketPtr corrupt = Received(ZpCommand::cmdContactData, [&](TzpNetPacket& w) {
    TzpCompress::WriteDataSet(w, g, TzpRecordsetFormat::Adtg);
    TzpCompress::WriteDataSet(w, m, TzpRecordsetFormat::Adtg);
    const uint8_t junk[] = {16, 0, 0, 0, 'n', 'o', 't', ' ', 'z', 'l', 'i', 'b'};
    w.WriteStreamBytes(junk, sizeof junk);
  });
  // The read error propagates to the caller as TzpDataSetError.
  EXPECT_THROW(contacts.LoadFromPacket(*corrupt, scratch, reader), TzpDataSetError);
  // Neither g9 from the readable first block nor the loss of m1 takes effect, so a failing packet
  // changes nothing already loaded.
  EXPECT_EQ(contacts.FindGroup("g9"), nullptr);
  EXPECT_NE(contacts.FindMember("m1"), nullptr);
  // No refresh is logged when the load fails.
  EXPECT_TRUE(Take().empty());
}

TEST_F(TzpContactMgrTest, SaveGroupReplacesMembersAndLeavesNoStaleIndex) {
  LoadStandard();
  Take();
  TzpContactInfoVector fresh;
  fresh.push_back(Info("n1", "u5", 1));
  fresh.push_back(Info("n2", "u1", 2));
  // SaveGroup replaces the name and the whole member list of an existing group.
  EXPECT_TRUE(contacts.SaveGroup("g1", "新名", std::move(fresh)));

  const TzpContactGroup* g1 = contacts.FindGroup("g1");
  EXPECT_EQ(g1->groupName, "新名");
  EXPECT_EQ(MemberIDs(g1), (std::vector<std::string>{"n1", "n2"}));
  // The old memberships m1 and m4 leave the member index.
  EXPECT_EQ(contacts.FindMember("m1"), nullptr);
  EXPECT_EQ(contacts.FindMember("m4"), nullptr);
  EXPECT_EQ(contacts.FindMember("n2"), g1->members[1].get());
  // In the per-user index, u1 keeps m3 from g2 and gains n2; only g1's entries were replaced.
  EXPECT_EQ(MembersOf("u1"), (std::vector<std::string>{"m3", "n2"}));
  EXPECT_TRUE(MembersOf("u2").empty());
  EXPECT_EQ(Take(), ZpCallLog{"RefreshContactGroups"});
  // Payload order: group ID, name, the group's sortIndex (1 for g1), member count (2), then ID,
  // user ID and sortIndex for each member in turn.
  EXPECT_EQ(TakeSent(), (Requests{{ZpCommand::cmdSaveContactGroup, ZpWire()
                                                                       .Text("g1")
                                                                       .Text("\xD0\xC2\xC3\xFB")  // 新名
                                                                       .U32(1)
                                                                       .U32(2)
                                                                       .Text("n1")
                                                                       .Text("u5")
                                                                       .U32(1)
                                                                       .Text("n2")
                                                                       .Text("u1")
                                                                       .U32(2)
                                                                       .Bytes()}}));

  // A new group: sortIndex 0, each member takes the group's ID.
  TzpContactInfoVector one;
  one.push_back(Info("n3", "u7", 1));
  // For a group not yet known the wire carries sortIndex 0 and a count of 1.
  EXPECT_TRUE(contacts.SaveGroup("g3", "", std::move(one)));
  ASSERT_NE(contacts.FindGroup("g3"), nullptr);
  EXPECT_EQ(contacts.FindMember("n3")->groupID, "g3");
  EXPECT_EQ(TakeSent(),
            (Requests{{ZpCommand::cmdSaveContactGroup,
                       ZpWire().Text("g3").Text("").U32(0).U32(1).Text("n3").Text("u7").U32(1).Bytes()}}));
}

// An empty group or member ID (what a failed NewGuidText gives) is refused: the group stays as it
// was and nothing is sent.
TEST_F(TzpContactMgrTest, SaveGroupRefusesEmptyIDs) {
  struct Case {
    const char* name;
    std::string groupID;
    std::vector<std::string> memberIDs;
  };
  // Two cases name a new group and one names g1; in each, one empty ID makes the whole save fail.
  const Case cases[] = {
      {"new group without an ID", "", {"n1"}},
      {"new group, a member without an ID", "g9", {"n1", ""}},
      {"existing group, a member without an ID", "g1", {"", "n2"}},
  };
  LoadStandard();
  Take();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TzpContactInfoVector members;
    for (const std::string& id : c.memberIDs) members.push_back(Info(id.c_str(), "u5", 1));
    // In the third case n2 has a usable ID, yet it is not added either.
    EXPECT_FALSE(contacts.SaveGroup(c.groupID, "新名", std::move(members)));
    EXPECT_EQ(contacts.FindGroup("g9"), nullptr);
    EXPECT_EQ(contacts.FindGroup("g1")->groupName, "同事");
    EXPECT_EQ(MemberIDs(contacts.FindGroup("g1")), (std::vector<std::string>{"m1", "m4"}));
    EXPECT_EQ(contacts.FindMember("n1"), nullptr);
    EXPECT_TRUE(MembersOf("u5").empty());
    EXPECT_TRUE(Take().empty());
    EXPECT_TRUE(TakeSent().empty());
  }
}

// The new member's ID comes from the system's random source; when that cannot be read no member is
// added and nothing is sent, from the menu as from a direct call.
TEST_F(TzpContactMgrTest, AddMemberTakesItsIDFromTheRandomSourceAndFailsWithIt) {
  LoadStandard();
  Take();
  // Neither path exists before the two writes below.
  const std::string known = tmp.Path() + "known", shortFile = tmp.Path() + "short";
  // A fixed 16-byte file makes the new member ID, and therefore the request, predictable.
  std::ofstream(known, std::ios::binary) << std::string(16, '\0');
  // 15 bytes; the assert in the loop confirms that NewGuidText returns empty for this file, as it
  // does for the missing one.
  std::ofstream(shortFile, std::ios::binary) << std::string(15, '\x55');
  {
    // The ZpUuidSource is scoped to this block so later calls stop reading the known file once it
    // is destroyed.
    ZpUuidSource source(known);
    ASSERT_TRUE(contacts.AddMember("u3", "g1"));
  }
  // The sortIndex sent is 2, the count of g1's members (m1, m4) before the add.
  EXPECT_EQ(
      TakeSent(),
      (Requests{
          {ZpCommand::cmdAddContact,
           ZpWire().Text("00000000-0000-4000-8000-000000000000").Text("g1").Text("u3").U32(2).Bytes()}}));
  Take();

  for (const std::string& path : {tmp.Path() + "missing", shortFile}) {
    SCOPED_TRACE(path);
    ZpUuidSource failing(path);
    // Guards the premise: both sources really fail before AddMember is tried.
    ASSERT_EQ(NewGuidText(), "");
    EXPECT_FALSE(contacts.AddMember("u9", "g1"));
    // u9 is in no group, so the menu still offers entries; clicking one must fail the same way the
    // direct call does.
    const auto entries = contacts.BuildAddToGroupMenu("u9");
    ASSERT_FALSE(entries.empty());
    EXPECT_FALSE(contacts.AddToGroupMenuClicked(entries[0]));
    EXPECT_FALSE(contacts.FindGroup("g1")->ContainsUser("u9"));
    EXPECT_FALSE(contacts.FindGroup("g2")->ContainsUser("u9"));
    // g1 still has 3 members: m1, m4 and the u3 added above.
    EXPECT_EQ(contacts.FindGroup("g1")->members.size(), 3u);
    EXPECT_TRUE(MembersOf("u9").empty());
    EXPECT_TRUE(Take().empty());
    EXPECT_TRUE(TakeSent().empty());
  }
  // The system's source again.
  EXPECT_EQ(NewGuidText().size(), 36u);
}

TEST_F(TzpContactMgrTest, DeleteGroupRemovesItsMembershipsFromTheIndex) {
  LoadStandard();
  Take();
  // An unknown group ID logs no refresh and sends no request.
  contacts.DeleteGroup("nope");
  EXPECT_TRUE(Take().empty());
  EXPECT_TRUE(TakeSent().empty());

  // The ID is passed by reference to a field of the very group being deleted, and the request must
  // still carry "g1".
  const std::string& ownID = contacts.FindGroup("g1")->groupID;  // the record's own field
  contacts.DeleteGroup(ownID);
  EXPECT_EQ(contacts.FindGroup("g1"), nullptr);
  EXPECT_EQ(contacts.FindMember("m1"), nullptr);
  EXPECT_EQ(contacts.FindMember("m4"), nullptr);
  // u1 keeps m3 from g2; only g1's memberships leave the per-user index.
  EXPECT_EQ(MembersOf("u1"), (std::vector<std::string>{"m3"}));
  EXPECT_EQ(Take(), ZpCallLog{"RefreshContactGroups"});
  EXPECT_EQ(TakeSent(), (Requests{{ZpCommand::cmdDeleteContactGroup, ZpWire().Text("g1").Bytes()}}));
}

TEST_F(TzpContactMgrTest, AddAndRemoveMembers) {
  LoadStandard();
  Take();
  // The new member gets a 36-character generated ID and sortIndex 2, since g1 held two members
  // before.
  EXPECT_TRUE(contacts.AddMember("u3", "g1"));
  const TzpContactGroup* g1 = contacts.FindGroup("g1");
  ASSERT_EQ(g1->members.size(), 3u);
  const TzpContactInfo* added = g1->members[2].get();
  EXPECT_EQ(added->memberID.size(), 36u);
  EXPECT_EQ(added->sortIndex, 2);  // the member count before
  EXPECT_EQ(contacts.FindMember(added->memberID), added);
  EXPECT_EQ(Take(), ZpCallLog{"RefreshContactGroups"});
  EXPECT_EQ(TakeSent(), (Requests{{ZpCommand::cmdAddContact,
                                   ZpWire().Text(added->memberID).Text("g1").Text("u3").U32(2).Bytes()}}));

  // Nothing for a user already there, an empty user or an unknown group.
  EXPECT_FALSE(contacts.AddMember("u3", "g1"));
  // An empty user ID and an unknown group are refused, just like a user already in the group.
  EXPECT_FALSE(contacts.AddMember("", "g1"));
  EXPECT_FALSE(contacts.AddMember("u3", "nope"));
  EXPECT_EQ(g1->members.size(), 3u);
  EXPECT_TRUE(Take().empty());
  EXPECT_TRUE(TakeSent().empty());

  // The ID is read from the member's own field, which the removal frees.
  EXPECT_TRUE(contacts.RemoveMember(contacts.FindMember("m1")->memberID));
  EXPECT_EQ(contacts.FindMember("m1"), nullptr);
  // g1 now starts at m4, the remaining member.
  EXPECT_EQ(MemberIDs(g1).front(), "m4");
  EXPECT_EQ(Take(), ZpCallLog{"RefreshContactGroups"});
  EXPECT_EQ(TakeSent(), (Requests{{ZpCommand::cmdRemoveContact, ZpWire().Text("m1").Bytes()}}));

  // A second removal of the same ID, and an empty ID, both return false and send nothing.
  EXPECT_FALSE(contacts.RemoveMember("m1"));
  EXPECT_FALSE(contacts.RemoveMember(""));
  EXPECT_TRUE(Take().empty());
  EXPECT_TRUE(TakeSent().empty());
}

TEST_F(TzpContactMgrTest, RecentContacts) {
  LoadStandard();
  Take();
  // Touching sends nothing and moves lastTime to now, for a known and a new contact.
  const double before = zp::Now();
  // u1 is already a recent contact; u8 is new and gets added.
  contacts.TouchLastContact("u1");
  contacts.TouchLastContact("u8");
  const double after = zp::Now();
  // lastTime must fall between the clock readings taken before and after, so it is set to now.
  for (const char* id : {"u1", "u8"}) {
    ASSERT_NE(contacts.FindLastContact(id), nullptr) << id;
    EXPECT_GE(contacts.FindLastContact(id)->lastTime, before) << id;
    EXPECT_LE(contacts.FindLastContact(id)->lastTime, after) << id;
  }
  // Each touch refreshes the recent list once, but neither touch sends anything.
  EXPECT_EQ(Take(), (ZpCallLog{"RefreshLastContacts", "RefreshLastContacts"}));
  EXPECT_TRUE(TakeSent().empty());

  // The recent-contact record is gone afterwards, and one refresh is logged.
  contacts.RemoveLastContact(contacts.FindLastContact("u8")->userID);
  EXPECT_EQ(contacts.FindLastContact("u8"), nullptr);
  EXPECT_EQ(Take(), ZpCallLog{"RefreshLastContacts"});
  // Not a recent contact: nothing to refresh, 407 still goes out.
  contacts.RemoveLastContact("stranger");
  EXPECT_TRUE(Take().empty());
  EXPECT_EQ(TakeSent(), (Requests{{ZpCommand::cmdRemoveRecentContact, ZpWire().Text("u8").Bytes()},
                                  {ZpCommand::cmdRemoveRecentContact, ZpWire().Text("stranger").Bytes()}}));

  // Clearing refreshes once and sends command 407's sibling request with an empty payload.
  contacts.ClearLastContacts();
  TzpContactLastList lasts;
  contacts.GetLastContacts(lasts);
  EXPECT_TRUE(lasts.empty());
  EXPECT_EQ(Take(), ZpCallLog{"RefreshLastContacts"});
  EXPECT_EQ(TakeSent(), (Requests{{ZpCommand::cmdClearRecentContacts, {}}}));
}

TEST_F(TzpContactMgrTest, AddToGroupMenu) {
  EXPECT_TRUE(contacts.BuildAddToGroupMenu("u1").empty());  // no groups
  LoadStandard();
  EXPECT_TRUE(contacts.BuildAddToGroupMenu("u1").empty());  // in every group
  const auto entries = contacts.BuildAddToGroupMenu("u2");
  using Menu = TzpContactMgr::TzpContactMenu;
  // Only g2 lacks u2; the entry keeps g2's empty name, so the manager itself supplies no default
  // caption.
  EXPECT_EQ(entries, (std::vector<Menu>{{"g2", "", "u2"}}));
  TakeSent();
  // Clicking the entry adds the membership and sends exactly one request.
  EXPECT_TRUE(contacts.AddToGroupMenuClicked(entries[0]));
  EXPECT_TRUE(contacts.FindGroup("g2")->ContainsUser("u2"));
  ASSERT_EQ(TakeSent().size(), 1u);
  // For a user in no group there is one entry per group, g1 first.
  EXPECT_EQ(contacts.BuildAddToGroupMenu("u9"), (std::vector<Menu>{{"g1", "同事", "u9"}, {"g2", "", "u9"}}));
}

TEST_F(TzpContactMgrTest, ShowOfflineIsStoredAndRefreshesOnlyOnChange) {
  Take();
  // Showing offline users is the default before any setting is made.
  EXPECT_TRUE(contacts.GetShowOffline());
  // Setting the value it already holds logs no refresh.
  contacts.SetShowOffline(true);
  EXPECT_TRUE(Take().empty());
  contacts.SetShowOffline(false);
  EXPECT_EQ(Take(), ZpCallLog{"RefreshContactGroups"});
  // The setting is stored as the parameter contactShowOffline with the value "0".
  EXPECT_EQ(data->GetParam("contactShowOffline"), "0");
  EXPECT_FALSE(contacts.GetShowOffline());
}

}  // namespace
