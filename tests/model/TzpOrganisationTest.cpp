// Departments and users: loading command 157, presence and info notifications, the own status and
// info requests, the show-offline option and frame subscription.
#include <gtest/gtest.h>

#include "ZpModelFixture.h"
#include "model/ZpOrganisation.h"

namespace {

using C = TzpColumnType;

// Builds department and user rows in the column order the loaders read, and feeds them to the
// department and user models as one organisation packet.
class TzpOrganisationTest : public ZpModelTest {
 protected:
  // One department row: ID, name, parent ID (empty for a root), remark "r-" plus the ID, and sort
  // index 7. The first test checks these values on d1.
  static std::vector<TzpFieldValue> Dep(const char* id, const char* name, const char* parent) {
    return {T(id), T(name), T(parent), T("r-" + std::string(id)), I(7)};
  }
  // One user row: ID, "name-" plus the ID, department ID, "sign-" plus the ID, head index 3, sort
  // index 9, status, and admin flag 0. The first test reads each of these back from u1.
  static std::vector<TzpFieldValue> Usr(const char* id, const char* depart, int status = 0) {
    return {
        T(id), T(std::string("name-") + id), T(depart), T(std::string("sign-") + id), I(3), I(9), I(status),
        I(0)};
  }

  // The department table goes first and the user table second in the same cmdOrganisation packet.
  // Both are read through the shared scratch dataset and reader into departs and users.
  void Load(const TzpDataSet& d, const TzpDataSet& u) {
    ZpPacketPtr p = DataPacket(ZpCommand::cmdOrganisation, {&d, &u});
    LoadOrganisation(*p, scratch, reader, departs, users);
  }

  // A small organisation with the logged-in user "me" and u1 (status 0).
  void LoadSmall() {
    Load(Departs({Dep("d1", "研发部", "")}), Users({Usr("me", "d1", 1), Usr("u1", "d1", 0)}));
    // Take returns the calls logged so far and empties the log, so later expectations see only
    // their own calls.
    Take();
  }

  // A frame with no name prefix. With these flags it is notified of users and departments only,
  // which is what Subscribe logs in the first test.
  ZpRecordingFrame frame{log, models, "", true, true, false, false};
};

TEST_F(TzpOrganisationTest, LoadsTreeAndUsersFrom157) {
  // Subscribing refreshes the frame at once, before any data has arrived, so the departments still
  // report not loaded.
  frame.Subscribe();
  EXPECT_EQ(Take(), (ZpCallLog{"RefreshUsers(1)", "RefreshDeparts"}));
  EXPECT_FALSE(departs.Loaded());

  TzpDataSet d = Departs({Dep("d1", "研发部", ""), Dep("d2", "平台组", "d1"), Dep("d3", "内核", "d2"),
                          Dep("d0", "总部", ""), Dep("d4", "测试组", "d1")});
  TzpDataSet u =
      Users({Usr("u1", "d2", 1), Usr("u2", "d3"), Usr("u3", "d1"), Usr("u4", "nowhere"), Usr("u5", "d2")});
  u.SetValue(0, 1, T("张三"));
  // Worked number: 257 kept in 8 bits is 1, which is the status checked on u1 below.
  u.SetValue(0, 6, I(257));  // status is kept in 8 bits
  u.SetValue(0, 7, I(2));    // admin: any non-zero
  Load(d, u);
  // Loading refreshes departments before users, the reverse of the order Subscribe used above.
  EXPECT_EQ(Take(), (ZpCallLog{"RefreshDeparts", "RefreshUsers(1)"}));
  EXPECT_TRUE(departs.Loaded());
  EXPECT_TRUE(users.Loaded());

  TzpDepartVector roots;
  departs.GetRootDeparts(roots);
  ASSERT_EQ(roots.size(), 2u);
  EXPECT_EQ(roots[0]->departID, "d0");  // key order
  EXPECT_EQ(roots[1]->departID, "d1");
  const TzpDepart* d1 = departs.FindDepart("d1");
  EXPECT_EQ(d1->departName, "研发部");
  EXPECT_EQ(d1->remark, "r-d1");
  EXPECT_EQ(d1->sortIndex, 7);
  ASSERT_EQ(d1->children.size(), 2u);
  EXPECT_EQ(d1->children[0]->departID, "d2");  // arrival order
  EXPECT_EQ(d1->children[1]->departID, "d4");
  EXPECT_EQ(departs.GetDepartName("d3"), "内核");
  // An unknown ID gives an empty name and a null department rather than an error.
  EXPECT_EQ(departs.GetDepartName("zz"), "");
  EXPECT_EQ(departs.FindDepart("zz"), nullptr);

  // Each department lists the users whose row named it, in row order. u4 names "nowhere", so it is
  // in no list.
  EXPECT_EQ(departs.FindDepart("d2")->userIDs, (TzpUserIDVector{"u1", "u5"}));
  TzpUserIDVector ids;
  // Without recursion, only the department's own users are collected; d1 holds only u3.
  d1->CollectUserIDs(ids, false);
  EXPECT_EQ(ids, (TzpUserIDVector{"u3"}));
  ids.clear();
  d1->CollectUserIDs(ids, true);  // depth first in children order
  // Trace: d1's own u3, then child d2 with u1 and u5, then d2's child d3 with u2, then d4, which
  // has no users.
  EXPECT_EQ(ids, (TzpUserIDVector{"u3", "u1", "u5", "u2"}));

  ASSERT_EQ(users.Users().size(), 5u);
  EXPECT_EQ(users.Users()[3]->userID, "u4");  // kept and found, though in no department
  EXPECT_EQ(users.FindUser("u4")->departID, "nowhere");
  const TzpUser* u1 = users.FindUser("u1");
  EXPECT_EQ(u1->userName, "张三");
  EXPECT_EQ(u1->sign, "sign-u1");
  EXPECT_EQ(u1->headIndex, 3);
  EXPECT_EQ(u1->sortIndex, 9);
  EXPECT_EQ(u1->status, 1);
  EXPECT_TRUE(u1->admin);
  EXPECT_FALSE(users.FindUser("u2")->admin);
  // Fields that the user row does not carry stay empty.
  EXPECT_EQ(u1->loginCode, "");
  EXPECT_EQ(u1->headName, "");
}

TEST_F(TzpOrganisationTest, ChildBeforeParentAndRepeatedDepartIDs) {
  // The rows arrive so that "c" comes before its parent "p", and both "p" and "y" occur twice with
  // other rows between the two copies.
  Load(Departs({Dep("c", "early child", "p"), Dep("p", "old", ""), Dep("k", "under old p", "p"),
                Dep("x", "x", ""), Dep("y", "old y", "x"), Dep("p", "new", ""), Dep("q", "under new p", "p"),
                Dep("y", "new y", "x")}),
       Users({Usr("u1", "y")}));

  TzpDepartVector roots;
  departs.GetRootDeparts(roots);
  ASSERT_EQ(roots.size(), 2u);
  EXPECT_EQ(roots[0]->departName, "new");  // the later row is the one found
  EXPECT_EQ(roots[1]->departID, "x");

  // The child that came before its parent is in the map but in no tree.
  ASSERT_NE(departs.FindDepart("c"), nullptr);
  // The second "p" row replaced the first. Only "q", which came after the replacement, hangs under
  // it; "k" went to the earlier object.
  const TzpDepart* p = departs.FindDepart("p");
  EXPECT_EQ(p->departName, "new");
  ASSERT_EQ(p->children.size(), 1u);
  EXPECT_EQ(p->children[0]->departID, "q");
  ASSERT_NE(departs.FindDepart("k"), nullptr);  // hung under the replaced department

  // The replaced "y" left its parent's children: only the new one is there.
  const TzpDepart* x = departs.FindDepart("x");
  ASSERT_EQ(x->children.size(), 1u);
  // The child pointer is the same object that FindDepart returns, so the map and the tree agree on
  // "y".
  EXPECT_EQ(x->children[0], departs.FindDepart("y"));
  EXPECT_EQ(x->children[0]->departName, "new y");
  TzpUserIDVector ids;
  x->CollectUserIDs(ids, true);
  // u1 named "y" and is collected through the replacing department.
  EXPECT_EQ(ids, (TzpUserIDVector{"u1"}));
}

TEST_F(TzpOrganisationTest, RepeatedUserIDReplacesTheEarlierUser) {
  // u1 appears twice; its second row moves it to d2 with status 3.
  Load(Departs({Dep("d1", "a", ""), Dep("d2", "b", "")}),
       Users({Usr("u1", "d1"), Usr("u2", "d1"), Usr("u1", "d2", 3)}));
  ASSERT_EQ(users.Users().size(), 2u);
  EXPECT_EQ(users.Users()[0], users.FindUser("u1"));  // in place of the earlier one
  EXPECT_EQ(users.FindUser("u1")->status, 3);
  // The earlier u1 is also taken out of d1's user list, so the ID ends up in one department only.
  EXPECT_EQ(departs.FindDepart("d1")->userIDs, (TzpUserIDVector{"u2"}));
  EXPECT_EQ(departs.FindDepart("d2")->userIDs, (TzpUserIDVector{"u1"}));
}

TEST_F(TzpOrganisationTest, TableWithoutAColumnChangesNothing) {
  LoadSmall();
  // A user table without a status column.
  TzpDataSet noStatus = Table({{"userID", C::WStr}, {"userName", C::WStr}}, {{T("u9"), T("x")}});
  // After the throw, the users from LoadSmall are still there and u9 was not added.
  EXPECT_THROW(users.LoadFromDataSet(noStatus), TzpDataSetError);
  EXPECT_NE(users.FindUser("u1"), nullptr);
  EXPECT_EQ(users.FindUser("u9"), nullptr);
  // A department table that has only the ID column, so the parent column is absent.
  TzpDataSet noParent = Table({{"departID", C::WStr}}, {{T("d9")}});
  EXPECT_THROW(departs.LoadFromDataSet(noParent), TzpDataSetError);
  EXPECT_NE(departs.FindDepart("d1"), nullptr);

  // An empty table needs no columns: it empties the model.
  users.LoadFromDataSet(TzpDataSet());
  EXPECT_TRUE(users.Users().empty());
}

// Presence changes through 158 (status) and 159 (info): the frames' item kind and the came-online
// notice, whose rule differs between the two commands.
TEST_F(TzpOrganisationTest, StatusAndInfoNotifications) {
  LoadSmall();
  frame.Subscribe();
  // Discards the refresh calls that Subscribe just logged.
  Take();
  constexpr ZpCommand kStatus = ZpCommand::cmdUserStatus, kInfo = ZpCommand::cmdUserInfo;
  // One transition: the command that carries it, the status before and after, and whether a
  // came-online notice is expected.
  struct Case {
    ZpCommand command;
    uint8_t from, to;
    bool notice;
  };
  // By 158, 6 to 1 gives a notice but by 159 it does not. 0 to 1 and 0 to 5 give one. Moves to 6,
  // 7 or 0, and moves that start at 1, 2, 3 or 7, never do.
  const Case cases[] = {
      {kStatus, 6, 1, true},  {kInfo, 6, 1, false}, {kStatus, 0, 1, true},  {kInfo, 0, 5, true},
      {kStatus, 0, 7, false}, {kInfo, 0, 7, false}, {kStatus, 0, 6, false}, {kInfo, 0, 6, false},
      {kStatus, 3, 1, false}, {kInfo, 2, 4, false}, {kStatus, 1, 0, false}, {kStatus, 6, 0, false},
      {kStatus, 7, 2, false}, {kInfo, 7, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(CommandName(Code(c.command)) + ": " + std::to_string(c.from) + " -> " +
                 std::to_string(c.to));
    // The starting status is written straight into the record, so each case does not depend on the
    // one before it.
    users.FindUser("u1")->status = c.from;
    if (c.command == kStatus) {
      users.ApplyUserStatus("u1", c.to);
    } else {
      ZpPacketPtr p = Received(kInfo, [&](TzpNetPacket& w) {
        // The 159 payload order is user ID, name, head index, sign, then status.
        w.WriteText("u1").WriteText("李四").WriteInt32(12).WriteText("新签名").WriteInt32(c.to);
      });
      users.ApplyUserInfo(*p);
      EXPECT_EQ(users.FindUser("u1")->userName, "李四");
      EXPECT_EQ(users.FindUser("u1")->headIndex, 12);
      // The title joins the name and the sign with two spaces.
      EXPECT_EQ(users.GetUserTitle("u1"), "李四  新签名");
    }
    EXPECT_EQ(users.FindUser("u1")->status, c.to);
    // The frame records a second argument of "2" when the new status is 7, and "1" otherwise.
    ZpCallLog expected{"UpdateUser(u1," + std::string(c.to == 7 ? "2" : "1") + ")"};
    if (c.notice) expected.push_back("NotifyUserOnline(u1)");
    EXPECT_EQ(Take(), expected);
  }

  // Unknown users are ignored; a short 159 reads missing fields as empty/zero.
  users.ApplyUserStatus("ghost", 1);
  ZpPacketPtr p = Received(ZpCommand::cmdUserInfo, [](TzpNetPacket& w) { w.WriteText("ghost"); });
  users.ApplyUserInfo(*p);
  ZpPacketPtr shortInfo =
      Received(ZpCommand::cmdUserInfo, [](TzpNetPacket& w) { w.WriteText("u1").WriteText("only name"); });
  // The last case left u1 at status 2. This short packet sets the sign to empty and the status to
  // 0, giving one update and no notice.
  users.ApplyUserInfo(*shortInfo);
  EXPECT_EQ(users.FindUser("u1")->sign, "");
  EXPECT_EQ(users.FindUser("u1")->status, 0);
  EXPECT_EQ(Take(), ZpCallLog{"UpdateUser(u1,1)"});
  // Applying incoming notifications sends no requests.
  EXPECT_TRUE(TakeSent().empty());
}

TEST_F(TzpOrganisationTest, NamesTitlesHeadsAndOnline) {
  LoadSmall();
  TzpUser* u1 = users.FindUser("u1");
  // An unknown user gives an empty name.
  EXPECT_EQ(users.GetUserName("u1"), "name-u1");
  EXPECT_EQ(users.GetUserName("ghost"), "");
  EXPECT_EQ(users.GetUserTitle("ghost"), "");  // not two spaces
  u1->sign = "";
  // An empty sign still leaves the two spaces after the name.
  EXPECT_EQ(users.GetUserTitle("u1"), "name-u1  ");

  struct HeadCase {
    int32_t index;
    const char* headName;
    const char* expected;
  };
  // A non-zero head index wins and gives "Head." plus the index. Index 0 falls back to headName,
  // and when both are empty the result is empty.
  for (const HeadCase& c : {HeadCase{0, "", ""}, HeadCase{3, "", "Head.3"}, HeadCase{0, "Pic.A", "Pic.A"},
                            HeadCase{12, "Pic.A", "Head.12"}}) {
    u1->headIndex = c.index;
    u1->headName = c.headName;
    EXPECT_EQ(u1->GetHeadName(), c.expected) << c.index;
  }
  for (int s = 0; s <= 7; ++s) {
    u1->status = static_cast<uint8_t>(s);
    // Online means a status from 1 to 5; 0, 6 and 7 are not online.
    EXPECT_EQ(u1->IsOnline(), s >= 1 && s <= 5) << s;
  }
  EXPECT_EQ(users.GetMyself(), users.FindUser("me"));
  // GetMyself follows the user ID held in globals, so an ID that no loaded user has makes it
  // return null.
  globals.SetUserID("someone else");
  EXPECT_EQ(users.GetMyself(), nullptr);
}

TEST_F(TzpOrganisationTest, OwnStatusAndInfo) {
  LoadSmall();
  frame.Subscribe();
  Take();

  // After login: local only; the own item leaves every list.
  users.SetMyStatus(4);
  EXPECT_EQ(users.GetMyself()->status, 4);
  // SetMyStatus refreshes the own panel and updates the own item with "2"; it changes no globals
  // and sends nothing.
  EXPECT_EQ(Take(), (ZpCallLog{"RefreshMyPanel", "UpdateUser(me,2)"}));
  EXPECT_TRUE(TakeSent().empty());

  // ChangeMyStatus updates both the record and globals and refreshes the panel. It logs no
  // UpdateUser and sends 158 with the status as a 32-bit value.
  users.ChangeMyStatus(3);
  EXPECT_EQ(users.GetMyself()->status, 3);
  EXPECT_EQ(globals.GetUserStatus(), 3);
  EXPECT_EQ(Take(), ZpCallLog{"RefreshMyPanel"});
  EXPECT_EQ(TakeSent(),
            (std::vector<ZpRecordingSender::Request>{{ZpCommand::cmdUserStatus, ZpWire().U32(3).Bytes()}}));

  TzpUser* me = users.GetMyself();
  me->userName = "研发";
  me->headIndex = 5;
  me->sign = "hi";
  // SendMyInfo sends 159 with name, head index, sign and the status 3 set above, and copies those
  // values into globals.
  users.SendMyInfo();
  EXPECT_EQ(
      TakeSent(),
      (std::vector<ZpRecordingSender::Request>{
          {ZpCommand::cmdUserInfo, ZpWire().Text("\xD1\xD0\xB7\xA2").U32(5).Text("hi").U32(3).Bytes()}}));
  EXPECT_EQ(globals.GetUserName(), "研发");
  EXPECT_EQ(globals.GetHeadIndex(), 5);
  EXPECT_EQ(globals.GetUserSign(), "hi");
  EXPECT_EQ(globals.GetUserStatus(), 3);
  EXPECT_EQ(Take(), ZpCallLog{"RefreshMyPanel"});

  // Without an own record: SetMyStatus and SendMyInfo do nothing, ChangeMyStatus still sends 158.
  globals.SetUserID("not loaded");
  users.SetMyStatus(1);
  users.SendMyInfo();
  users.ChangeMyStatus(6);
  // With no own record, the status in globals stays at the 3 set earlier.
  EXPECT_EQ(globals.GetUserStatus(), 3);
  EXPECT_TRUE(Take().empty());
  // The status request goes out even though nothing local changed.
  EXPECT_EQ(TakeSent(),
            (std::vector<ZpRecordingSender::Request>{{ZpCommand::cmdUserStatus, ZpWire().U32(6).Bytes()}}));
}

TEST_F(TzpOrganisationTest, ShowOfflineIsStoredAndRefreshesOnlyOnChange) {
  frame.Subscribe();
  Take();
  // With nothing stored, showing offline users is the default.
  EXPECT_TRUE(departs.GetShowOffline());
  // Setting the current value neither refreshes the frame nor stores a parameter.
  departs.SetShowOffline(true);
  EXPECT_TRUE(Take().empty());
  EXPECT_EQ(data->GetParam("companyShowOffline"), "");  // nothing stored

  departs.SetShowOffline(false);
  EXPECT_EQ(Take(), ZpCallLog{"RefreshDeparts"});
  // The new value is stored as the text "0".
  EXPECT_EQ(data->GetParam("companyShowOffline"), "0");
  EXPECT_FALSE(departs.GetShowOffline());
  // Setting the same value a second time is again silent.
  departs.SetShowOffline(false);
  EXPECT_TRUE(Take().empty());
}

TEST_F(TzpOrganisationTest, FramesSubscribeOnceAndLeave) {
  // "all" has every flag set; "none" has none set and so is never notified.
  ZpRecordingFrame all(log, models, "all", true, true, true, true);
  ZpRecordingFrame none(log, models, "none", false, false, false, false);
  all.Subscribe();
  // A second Subscribe produces no second round of refreshes.
  all.Subscribe();
  none.Subscribe();
  EXPECT_EQ(Take(), (ZpCallLog{"all.RefreshUsers(1)", "all.RefreshDeparts", "all.RefreshContactGroups",
                               "all.RefreshLastContacts", "all.RefreshTeams"}));
  {
    // Watches users only.
    ZpRecordingFrame shortLived(log, models, "short", true, false, false, false);
    shortLived.Subscribe();
  }  // its destructor unsubscribes
  all.Unsubscribe();
  // Only the short-lived frame's subscription refresh is logged; neither unsubscribing logs
  // anything.
  EXPECT_EQ(Take(), ZpCallLog{"short.RefreshUsers(1)"});
  // Once "all" has left, loading, clearing last contacts and saving a team reach no frame.
  Load(Departs({Dep("d1", "a", "")}), Users({Usr("u1", "d1")}));
  contacts.ClearLastContacts();
  EXPECT_TRUE(teams.SaveTeam("t1", "team", {}));
  EXPECT_TRUE(Take().empty());
}

// A frame that unsubscribes another while being notified: the other is not called.
TEST_F(TzpOrganisationTest, FrameRemovedDuringNotificationIsNotCalled) {
  // Both frames watch departments only.
  ZpRecordingFrame first(log, models, "first", false, true, false, false);
  auto second = std::make_unique<ZpRecordingFrame>(log, models, "second", false, true, false, false);
  first.Subscribe();
  second->Subscribe();
  Take();
  // The first frame's callback destroys the second, whose destructor unsubscribes it in the middle
  // of the notification.
  first.onCall = [&] { second.reset(); };
  // false differs from the default, so a department refresh goes out to subscribers.
  departs.SetShowOffline(false);
  EXPECT_EQ(Take(), ZpCallLog{"first.RefreshDeparts"});
}

}  // namespace
