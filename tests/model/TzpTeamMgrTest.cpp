// Teams: the team list (351), single teams (352), members leaving (354) and the user's own changes
// with their requests (352, 353, 354).
#include <gtest/gtest.h>

#include "ZpModelFixture.h"
#include "platform/ZpDateTime.h"

namespace {

using C = TzpColumnType;
using Requests = std::vector<ZpRecordingSender::Request>;

// The constructor subscribes a frame that watches teams only, so each test starts with one
// RefreshTeams in the log.
class TzpTeamMgrTest : public ZpModelTest {
 protected:
  TzpTeamMgrTest() { frame.Subscribe(); }

  // Team list table: ID, name, remark and the last time as a date.
  static TzpDataSet Teams(std::vector<std::vector<TzpFieldValue>> rows) {
    return Table({{"teamID", C::WStr}, {"teamName", C::WStr}, {"remark", C::WStr}, {"lastTime", C::Date}},
                 std::move(rows));
  }
  // Member rows of the whole list name their team; rows for a single team (below) do not, because
  // that team comes from the team block.
  static TzpDataSet Members(std::vector<std::vector<TzpFieldValue>> rows) {
    return Table({{"teamID", C::WStr}, {"userID", C::WStr}, {"sortIndex", C::I4}}, std::move(rows));
  }
  static TzpDataSet OneTeamMembers(std::vector<std::vector<TzpFieldValue>> rows) {
    return Table({{"userID", C::WStr}, {"sortIndex", C::I4}}, std::move(rows));
  }

  // t1 "项目组" (remark "r") {u1, u2}, t2 "" {u3}; a member row of an unknown team in between.
  void LoadStandard() {
    // The t2 row comes first, yet GetTeams returns t1 before t2.
    TzpDataSet t = Teams({{T("t2"), T(""), T(""), D(kT2)}, {T("t1"), T("项目组"), T("r"), D(kT1)}});
    // A member of the unknown team "gone" sits between the two rows of t1.
    TzpDataSet m = Members({{T("t1"), T("u1"), I(1)},
                            {T("gone"), T("u9"), I(1)},
                            {T("t1"), T("u2"), I(2)},
                            {T("t2"), T("u3"), I(1)}});
    ZpPacketPtr p = DataPacket(ZpCommand::cmdTeamList, {&t, &m});
    // The list and member tables go through the shared scratch dataset and reader.
    teams.OnTeamList(*p, scratch, reader);
  }
  static std::vector<std::string> UserIDs(const TzpTeam* t) {
    std::vector<std::string> ids;
    for (const auto& i : t->items) ids.push_back(i->userID);
    return ids;
  }
  // Builds one member with the given item ID, user ID and sort index; teamID stays unset.
  static std::unique_ptr<TzpTeamItem> Item(const char* itemID, const char* userID, int32_t sort) {
    auto i = std::make_unique<TzpTeamItem>();
    i->itemID = itemID;
    i->userID = userID;
    i->sortIndex = sort;
    return i;
  }

  // Fixed dates, so that lastTime can be compared exactly.
  const double kT1 = zp::EncodeDateTime(2013, 5, 6, 7, 8, 9);
  const double kT2 = zp::EncodeDateTime(2014, 1, 2, 3, 4, 5);
  ZpRecordingFrame frame{log, models, "", false, false, false, true};
};

TEST_F(TzpTeamMgrTest, LoadsTheTeamListSkippingRowsOfUnknownTeams) {
  EXPECT_EQ(Take(), ZpCallLog{"RefreshTeams"});
  LoadStandard();
  // Loading the list logs one refresh.
  EXPECT_EQ(Take(), ZpCallLog{"RefreshTeams"});
  EXPECT_TRUE(teams.Loaded());

  TzpTeamList list;
  teams.GetTeams(list);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0]->teamID, "t1");
  EXPECT_EQ(list[0]->teamName, "项目组");
  EXPECT_DOUBLE_EQ(list[0]->lastTime, kT1);
  EXPECT_EQ(UserIDs(list[0]),
            (std::vector<std::string>{"u1", "u2"}));  // the row after the skipped one is read
  EXPECT_EQ(list[0]->items[1]->sortIndex, 2);
  // Members from the list carry no itemID; the teamID is filled in from the row.
  EXPECT_EQ(list[0]->items[1]->itemID, "");
  EXPECT_EQ(list[0]->items[1]->teamID, "t1");
  EXPECT_EQ(UserIDs(list[1]), (std::vector<std::string>{"u3"}));

  // The title is the name, two spaces, then the remark.
  EXPECT_EQ(teams.GetTeamTitle("t1"), "项目组  r");
  EXPECT_EQ(teams.GetTeamTitle("t2"), "  ");  // empty remark: ends with two spaces
  EXPECT_EQ(teams.GetTeamTitle("nope"), "");
  // A team without a headName reports "HEAD.TEAM".
  EXPECT_EQ(list[0]->GetHeadName(), "HEAD.TEAM");
  list[0]->headName = "Pic.T";
  EXPECT_EQ(list[0]->GetHeadName(), "Pic.T");

  // A new list replaces every team.
  TzpDataSet t = Teams({{T("t5"), T("x"), T(""), D(0)}});
  TzpDataSet m = Members({});
  ZpPacketPtr p = DataPacket(ZpCommand::cmdTeamList, {&t, &m});
  // The second list holds only t5 and no members.
  teams.OnTeamList(*p, scratch, reader);
  EXPECT_EQ(teams.FindTeam("t1"), nullptr);
  EXPECT_NE(teams.FindTeam("t5"), nullptr);
}

TEST_F(TzpTeamMgrTest, OneTeamTakesThePlaceOfItsNamesake) {
  LoadStandard();
  Take();
  // Only the first team row is read; the second row, t7, is ignored.
  TzpDataSet t = Teams({{T("t1"), T("改名"), T("new remark"), D(kT2)}, {T("t7"), T("ignored"), T(""), D(0)}});
  TzpDataSet m = OneTeamMembers({{T("u4"), I(3)}, {T("u5"), I(4)}});
  ZpPacketPtr p = DataPacket(ZpCommand::cmdTeam, {&t, &m});
  teams.OnTeam(*p, scratch, reader);
  const TzpTeam* t1 = teams.FindTeam("t1");
  EXPECT_EQ(t1->teamName, "改名");
  EXPECT_EQ(t1->remark, "new remark");
  EXPECT_EQ(UserIDs(t1), (std::vector<std::string>{"u4", "u5"}));
  EXPECT_EQ(t1->items[0]->teamID, "t1");
  EXPECT_EQ(t1->items[1]->sortIndex, 4);
  EXPECT_EQ(teams.FindTeam("t7"), nullptr);  // only the first row
  // The team list is refreshed first, then the chat handler is told to flush t1 with its two
  // members.
  EXPECT_EQ(Take(), (ZpCallLog{"RefreshTeams", "FlushTeamBuffer(t1,2)"}));
}

TEST_F(TzpTeamMgrTest, EmptyOrMissingTeamBlockIsIgnored) {
  LoadStandard();
  Take();
  TzpDataSet none = Teams({});
  TzpDataSet m = OneTeamMembers({{T("u4"), I(3)}});
  ZpPacketPtr empty = DataPacket(ZpCommand::cmdTeam, {&none, &m});
  // An empty team block is ignored even though the packet carries member rows.
  teams.OnTeam(*empty, scratch, reader);

  // The scratch dataset still holds a team row from an earlier command; a packet whose block is
  // too short to hold a dataset must not bring that row back as a team.
  TzpDataSet stale = Teams({{T("t9"), T("stale"), T(""), D(0)}});
  ZpPacketPtr previous = DataPacket(ZpCommand::cmdTeam, {&stale});
  // Leaves the stale team row in the scratch dataset.
  reader.LoadDataSet(scratch, *previous);
  // A cmdTeam packet with no payload at all.
  ZpPacketPtr missing = Received(ZpCommand::cmdTeam, [](TzpNetPacket&) {});
  teams.OnTeam(*missing, scratch, reader);

  EXPECT_EQ(teams.FindTeam("t9"), nullptr);
  EXPECT_EQ(UserIDs(teams.FindTeam("t1")), (std::vector<std::string>{"u1", "u2"}));
  // Neither packet caused a refresh or a flush.
  EXPECT_TRUE(Take().empty());
}

// One 352 per team until it is answered; an empty answer closes the oldest open request and the
// chat handler drops what it held for that team.
TEST_F(TzpTeamMgrTest, ATeamIsAskedForOnceUntilAnswered) {
  LoadStandard();
  Take();
  TakeSent();
  // Five calls send two requests, because an ID whose request is still open is not asked for
  // again.
  for (const char* id : {"t8", "t9", "t8", "t9", "t8"}) teams.RequestTeam(id);
  EXPECT_EQ(TakeSent(), (Requests{{ZpCommand::cmdTeam, ZpWire().Text("t8").Bytes()},
                                  {ZpCommand::cmdTeam, ZpWire().Text("t9").Bytes()}}));

  TzpDataSet none = Teams({});
  TzpDataSet noMembers = OneTeamMembers({});
  // An empty answer closes the oldest open request, t8, and the chat handler drops what it held
  // for that team.
  teams.OnTeam(*DataPacket(ZpCommand::cmdTeam, {&none, &noMembers}), scratch, reader);
  EXPECT_EQ(Take(), (ZpCallLog{"DropTeamBuffer(t8)"}));
  TzpDataSet t9 = Teams({{T("t9"), T("九"), T(""), D(0)}});
  // The answer for t9 closes t9's request and flushes it with 0 members.
  teams.OnTeam(*DataPacket(ZpCommand::cmdTeam, {&t9, &noMembers}), scratch, reader);
  EXPECT_EQ(Take(), (ZpCallLog{"RefreshTeams", "FlushTeamBuffer(t9,0)"}));
  // Nothing is open now: an empty answer drops nothing, and both may be asked for again.
  teams.OnTeam(*DataPacket(ZpCommand::cmdTeam, {&none, &noMembers}), scratch, reader);
  EXPECT_TRUE(Take().empty());
  // t8 was closed by the empty answer, so it is sent again, and it is now open.
  teams.RequestTeam("t8");
  EXPECT_EQ(TakeSent().size(), 1u);

  // A team list after a login closes what an earlier connection left open.
  TzpDataSet list = Teams({});
  TzpDataSet members = Members({});
  // The new team list closes t8's open request, so the next RequestTeam sends once more.
  teams.OnTeamList(*DataPacket(ZpCommand::cmdTeamList, {&list, &members}), scratch, reader);
  teams.RequestTeam("t8");
  EXPECT_EQ(TakeSent().size(), 1u);
}

TEST_F(TzpTeamMgrTest, MemberLeft) {
  LoadStandard();
  teams.FindTeam("t1")->items.push_back(Item("", "u1", 9));  // the same user twice: the first leaves
  Take();
  ZpPacketPtr p =
      Received(ZpCommand::cmdQuitTeam, [](TzpNetPacket& w) { w.WriteText("t1").WriteText("u1"); });
  // The first item for u1 is removed; the later copy with sort index 9 stays.
  teams.OnMemberLeft(*p);
  EXPECT_EQ(UserIDs(teams.FindTeam("t1")), (std::vector<std::string>{"u2", "u1"}));
  EXPECT_EQ(teams.FindTeam("t1")->items[1]->sortIndex, 9);
  EXPECT_EQ(Take(), ZpCallLog{"TeamMembersChanged(t1,u1)"});  // the team list is not refreshed

  // A member who is not in the team, and a team that does not exist, change nothing and log
  // nothing.
  for (auto [team, user] : {std::pair{"t1", "u7"}, std::pair{"nope", "u1"}}) {
    ZpPacketPtr q =
        Received(ZpCommand::cmdQuitTeam, [&](TzpNetPacket& w) { w.WriteText(team).WriteText(user); });
    teams.OnMemberLeft(*q);
  }
  EXPECT_TRUE(Take().empty());
}

TEST_F(TzpTeamMgrTest, SaveTeamAddsMembersAndSendsTheWholeTeam) {
  LoadStandard();
  Take();
  TzpTeamItemVector added;
  added.push_back(Item("i3", "u3", 3));
  // Succeeds, renames t1, appends the new member and sets its teamID.
  EXPECT_TRUE(teams.SaveTeam("t1", "新名", std::move(added)));
  const TzpTeam* t1 = teams.FindTeam("t1");
  EXPECT_EQ(t1->teamName, "新名");
  EXPECT_EQ(UserIDs(t1), (std::vector<std::string>{"u1", "u2", "u3"}));
  EXPECT_EQ(t1->items[2]->teamID, "t1");
  EXPECT_EQ(Take(), ZpCallLog{"RefreshTeams"});
  // Old members only in the whole-team block.
  const std::string name = "\xD0\xC2\xC3\xFB";
  // Payload: team ID, name, the count of added members (1) with their item and user IDs, then the
  // whole team: ID, name, a zero, remark, member count 3, and each member's item ID and user ID.
  EXPECT_EQ(TakeSent(), (Requests{{ZpCommand::cmdSaveTeam, ZpWire()
                                                               .Text("t1")
                                                               .Text(name)
                                                               .U32(1)
                                                               .Text("i3")
                                                               .Text("u3")
                                                               .Text("t1")
                                                               .Text(name)
                                                               .U32(0)
                                                               .Text("r")
                                                               .U32(3)
                                                               .Text("")
                                                               .Text("u1")
                                                               .Text("")
                                                               .Text("u2")
                                                               .Text("i3")
                                                               .Text("u3")
                                                               .Bytes()}}));

  // A new team.
  TzpTeamItemVector first;
  first.push_back(Item("i1", "u1", 1));
  first.push_back(Item("i2", "u2", 2));
  // A team that did not exist is created with lastTime 0 and an empty remark.
  EXPECT_TRUE(teams.SaveTeam("t8", "", std::move(first)));
  const TzpTeam* t8 = teams.FindTeam("t8");
  ASSERT_NE(t8, nullptr);
  EXPECT_EQ(t8->lastTime, 0);
  EXPECT_EQ(t8->remark, "");
  // With no earlier members, the added block and the whole-team block list the same two members.
  EXPECT_EQ(TakeSent(), (Requests{{ZpCommand::cmdSaveTeam, ZpWire()
                                                               .Text("t8")
                                                               .Text("")
                                                               .U32(2)
                                                               .Text("i1")
                                                               .Text("u1")
                                                               .Text("i2")
                                                               .Text("u2")
                                                               .Text("t8")
                                                               .Text("")
                                                               .U32(0)
                                                               .Text("")
                                                               .U32(2)
                                                               .Text("i1")
                                                               .Text("u1")
                                                               .Text("i2")
                                                               .Text("u2")
                                                               .Bytes()}}));
}

// An empty team ID, or a new member without an itemID (what a failed NewGuidText gives), is
// refused: the team stays as it was and nothing is sent. Members from the server have no itemID and
// are still sent as they are.
TEST_F(TzpTeamMgrTest, SaveTeamRefusesEmptyIDs) {
  // One refused save: its label, the team ID, and the item IDs of the members to add.
  struct Case {
    const char* name;
    std::string teamID;
    std::vector<std::string> itemIDs;
  };
  const Case cases[] = {
      {"new team without an ID", "", {"i1"}},
      {"new team, a member without an itemID", "t9", {"i1", ""}},
      {"existing team, a new member without an itemID", "t1", {""}},
  };
  LoadStandard();
  Take();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TzpTeamItemVector added;
    for (const std::string& id : c.itemIDs) added.push_back(Item(id.c_str(), "u7", 1));
    // Each case returns false and leaves t1 unchanged; no t9 or empty-ID team appears, nothing is
    // refreshed and nothing is sent.
    EXPECT_FALSE(teams.SaveTeam(c.teamID, "新名", std::move(added)));
    EXPECT_EQ(teams.FindTeam("t9"), nullptr);
    EXPECT_EQ(teams.FindTeam(""), nullptr);
    EXPECT_EQ(teams.FindTeam("t1")->teamName, "项目组");
    EXPECT_EQ(UserIDs(teams.FindTeam("t1")), (std::vector<std::string>{"u1", "u2"}));
    EXPECT_TRUE(Take().empty());
    EXPECT_TRUE(TakeSent().empty());
  }
}

TEST_F(TzpTeamMgrTest, QuitTeamAsksFirst) {
  LoadStandard();
  Take();
  // An unknown team returns false without asking for confirmation.
  EXPECT_FALSE(teams.QuitTeam("nope"));
  EXPECT_TRUE(Take().empty());  // nothing asked

  // Declining the confirmation, which shows the team name, keeps the team and sends nothing.
  mainUi.quitAnswer = false;
  EXPECT_FALSE(teams.QuitTeam("t1"));
  EXPECT_NE(teams.FindTeam("t1"), nullptr);
  EXPECT_EQ(Take(), ZpCallLog{"ConfirmQuitTeam(项目组)"});
  EXPECT_TRUE(TakeSent().empty());

  // Confirming removes the team, refreshes the list and sends 354 with the team ID.
  mainUi.quitAnswer = true;
  EXPECT_TRUE(teams.QuitTeam(teams.FindTeam("t1")->teamID));
  EXPECT_EQ(teams.FindTeam("t1"), nullptr);
  EXPECT_EQ(Take(), (ZpCallLog{"ConfirmQuitTeam(项目组)", "RefreshTeams"}));
  EXPECT_EQ(TakeSent(), (Requests{{ZpCommand::cmdQuitTeam, ZpWire().Text("t1").Bytes()}}));

  // Without a main window to ask, nothing is done.
  registration.reset();
  EXPECT_FALSE(teams.QuitTeam("t2"));
  EXPECT_NE(teams.FindTeam("t2"), nullptr);
  EXPECT_TRUE(TakeSent().empty());
}

TEST_F(TzpTeamMgrTest, RequestTeam) {
  // A team that is not loaded, before any list has arrived, is still requested.
  teams.RequestTeam("t-unknown");
  EXPECT_EQ(TakeSent(), (Requests{{ZpCommand::cmdTeam, ZpWire().Text("t-unknown").Bytes()}}));
}

TEST_F(TzpTeamMgrTest, TouchTeamRefreshesOnlyWhenSortingByTime) {
  LoadStandard();
  Take();
  for (int32_t sortType : {0, 2, 3}) {
    SCOPED_TRACE(sortType);
    // The team sort type is read from the stored parameters on each touch.
    data->Set(zpParam::kTeamSortType, sortType);
    const double before = zp::Now();
    teams.TouchTeam("t2");
    // lastTime is set to the current time, bounded by the readings taken before and after the
    // touch.
    EXPECT_GE(teams.FindTeam("t2")->lastTime, before);
    EXPECT_LE(teams.FindTeam("t2")->lastTime, zp::Now());
    // Only sort type 3 refreshes the team list.
    EXPECT_EQ(Take(), sortType == 3 ? ZpCallLog{"RefreshTeams"} : ZpCallLog{});
  }
  // Touching an unknown team does nothing.
  teams.TouchTeam("nope");
  EXPECT_TRUE(Take().empty());
  EXPECT_TRUE(TakeSent().empty());
}

}  // namespace
