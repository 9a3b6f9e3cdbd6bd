// Contact groups and recent contacts: each user's own, kept across logins; groups hold at most
// the member cap.
#include "ZpServerTestSupport.h"

namespace {

using namespace zptest;

// The three tables of a cmdContactData reply, in the order they are read from the packet.
struct ContactData {
  TzpDataSet groups, members, recent;
};

class ContactsTest : public ServerTest {
 protected:
  // Replaces c with a fresh connection, which drops any earlier client held there, and logs in as
  // u. It then waits for the contact data pushed after login and reads the three tables in order.
  // If no such packet arrives it returns empty tables.
  ContactData Fetch(const TestUser& u, std::unique_ptr<ZpRawClient>& c) {
    c = Connect();
    PacketPtr reply = SendLogin(*c, u);
    EXPECT_TRUE(reply && reply->p->Succeeded());
    PacketPtr p = c->WaitFor(ZpCommand::cmdContactData);
    ContactData d;
    if (!p) return d;
    d.groups = p->Table();
    d.members = p->Table();
    d.recent = p->Table();
    return d;
  }
};

TEST_F(ContactsTest, GroupsMembersAndRecentContactsAreStoredPerUser) {
  std::unique_ptr<ZpRawClient> a;
  Fetch(alice, a);
  // A save gives groupID, name, sort index and member count. Then come that many members, each as
  // memberID, userID and a number.
  a->Send(ZpCommand::cmdSaveContactGroup, [&](TzpNetPacket& p) {
    p.WriteText("g1").WriteText("同事").WriteUInt32(2).WriteUInt32(2);
    p.WriteText("m1").WriteText(bob.userID).WriteUInt32(1);
    p.WriteText("m2").WriteText(carol.userID).WriteUInt32(2);
  });
  a->Send(ZpCommand::cmdSaveContactGroup,
          [&](TzpNetPacket& p) { p.WriteText("g2").WriteText("").WriteUInt32(1).WriteUInt32(0); });
  // Adds m3 to g2. The next addition names the group "nope", which does not exist, and m4 is
  // missing from the members checked later.
  a->Send(ZpCommand::cmdAddContact,
          [&](TzpNetPacket& p) { p.WriteText("m3").WriteText("g2").WriteText(dave.userID).WriteUInt32(0); });
  a->Send(ZpCommand::cmdAddContact, [&](TzpNetPacket& p) {
    p.WriteText("m4").WriteText("nope").WriteText(dave.userID).WriteUInt32(0);
  });
  // Removes m1, so only m2 stays in g1.
  a->Send(ZpCommand::cmdRemoveContact, [](TzpNetPacket& p) { p.WriteText("m1"); });
  // Chatting with bob and carol makes both recent contacts; carol is then removed again, leaving
  // bob alone.
  a->SendBody(ZpCommand::cmdChatMessage, MessageBody(bob.userID, alice.userID, "x", "hi"));
  a->SendBody(ZpCommand::cmdChatMessage, MessageBody(carol.userID, alice.userID, "y", "hi"));
  a->Send(ZpCommand::cmdRemoveRecentContact, [&](TzpNetPacket& p) { p.WriteText(carol.userID); });

  // Waits until alice's commands have been handled before anyone else logs in.
  Sync(*a);
  // Bob's commands never touch alice's data.
  std::unique_ptr<ZpRawClient> b;
  Fetch(bob, b);
  // Bob uses alice's group and member ids, yet the fetch below shows alice's data unchanged.
  b->Send(ZpCommand::cmdDeleteContactGroup, [](TzpNetPacket& p) { p.WriteText("g1"); });
  b->Send(ZpCommand::cmdRemoveContact, [](TzpNetPacket& p) { p.WriteText("m2"); });
  b->Send(ZpCommand::cmdClearRecentContacts);
  Sync(*b);

  ContactData d = Fetch(alice, a);
  ASSERT_EQ(d.groups.RecordCount(), 2u);
  EXPECT_EQ(d.groups.FieldByName("groupID").AsString(), "g2");  // sort index 1 before 2
  EXPECT_EQ(d.groups.FieldByName("sortIndex").AsInteger(), 1);
  d.groups.Next();
  EXPECT_EQ(d.groups.FieldByName("groupName").AsString(), "同事");
  std::vector<std::string> members;
  for (; !d.members.Eof(); d.members.Next())
    members.push_back(d.members.FieldByName("memberID").AsString() + ":" +
                      d.members.FieldByName("groupID").AsString() + ":" +
                      d.members.FieldByName("userID").AsString());
  // Members are listed as memberID:groupID:userID, with m1 removed and m4 never added.
  EXPECT_EQ(members, (std::vector<std::string>{"m2:g1:" + carol.userID, "m3:g2:" + dave.userID}));
  ASSERT_EQ(d.recent.RecordCount(), 1u);
  EXPECT_EQ(d.recent.FieldByName("userID").AsString(), bob.userID);

  a->Send(ZpCommand::cmdDeleteContactGroup, [](TzpNetPacket& p) { p.WriteText("g1"); });
  a->Send(ZpCommand::cmdClearRecentContacts);
  Sync(*a);
  d = Fetch(alice, a);
  // Deleting g1 also drops its member m2, leaving only m3 in g2.
  EXPECT_EQ(d.groups.RecordCount(), 1u);
  EXPECT_EQ(d.members.RecordCount(), 1u);
  EXPECT_EQ(d.recent.RecordCount(), 0u);
}

TEST_F(ContactsTest, AGroupHoldsAtMostTheMemberCap) {
  // Restarts the server with groups capped at two members.
  StartServer([](TzpServerConfig& c) { c.maxGroupMembers = 2; });
  std::unique_ptr<ZpRawClient> a;
  Fetch(alice, a);
  // Writes group g1 whole, with the given members.
  auto save = [&](const std::vector<std::pair<std::string, std::string>>& members) {
    a->Send(ZpCommand::cmdSaveContactGroup, [&](TzpNetPacket& p) {
      p.WriteText("g1").WriteText("同事").WriteUInt32(1).WriteUInt32(uint32_t(members.size()));
      for (const auto& [memberID, userID] : members) p.WriteText(memberID).WriteText(userID).WriteUInt32(0);
    });
  };
  // Adds one member to g1.
  auto add = [&](const std::string& memberID, const std::string& userID) {
    a->Send(ZpCommand::cmdAddContact,
            [&](TzpNetPacket& p) { p.WriteText(memberID).WriteText("g1").WriteText(userID).WriteUInt32(0); });
  };
  struct Case {
    const char* what;
    std::function<void()> send;
    std::vector<std::string> membersAfter;
  } cases[] = {
      {"a save of three",
       [&] {
         save({{"m1", bob.userID}, {"m2", carol.userID}, {"m3", dave.userID}});
       },
       {}},
      {"a save of two",
       [&] {
         save({{"m1", bob.userID}, {"m2", carol.userID}});
       },
       {"m1", "m2"}},
      {"an addition to the full group", [&] { add("m3", dave.userID); }, {"m1", "m2"}},
      {"a member made again in its place", [&] { add("m2", dave.userID); }, {"m1", "m2"}},
      {"an addition after a removal",
       [&] {
         a->Send(ZpCommand::cmdRemoveContact, [](TzpNetPacket& p) { p.WriteText("m1"); });
         add("m3", bob.userID);
       },
       {"m2", "m3"}},
  };
  // Cases run in order on the same group, each starting from the previous one's result. A save of
  // three is refused outright, leaving no members. An addition to a full group is refused.
  // Re-adding m2 with another user keeps the count at two. After m1 is removed there is room for
  // m3.
  for (const Case& k : cases) {
    k.send();
    Sync(*a);
    std::vector<std::string> members;
    // Reads alice's members straight from the store, on the server's loop.
    host->RunOnLoop([&] {
      for (const TzpContactMemberRow& m : host->Store().Contacts().ContactMembers(alice.userID))
        members.push_back(m.memberID);
    });
    EXPECT_EQ(members, k.membersAfter) << k.what;
  }
}

}  // namespace
