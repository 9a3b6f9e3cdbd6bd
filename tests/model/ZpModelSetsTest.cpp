// Two clients' model sets in one process, as two client managers would hold them: what happens in
// one is neither seen, shown, stored nor sent by the other.
#include <gtest/gtest.h>

#include "ZpModelFixture.h"
#include "model/ZpOrganisation.h"

namespace {

using C = TzpColumnType;
using Requests = std::vector<ZpRecordingSender::Request>;

// Unlike ZpModelTest, the fixture is not itself a model set: it holds two of them, sharing the
// build's templates but each with its own documents folder under the temporary path.
class ZpModelSetsTest : public ZpStorageTest, public ZpModelTables {
 protected:
  ZpModelSetsTest() {
    // Both sets get the same organisation (department d1 with online alice and bob and offline
    // carol) and the same team t1 of alice and bob, each loaded through its own scratch dataset
    // and reader.
    for (ZpModelSet* s : {&a, &b}) {
      TzpDataSet d = Departs({{T("d1"), T("部"), T(""), T(""), I(1)}});
      TzpDataSet u = Users({{T("alice"), T("甲"), T("d1"), T(""), I(1), I(1), I(usOnline), I(0)},
                            {T("bob"), T("乙"), T("d1"), T(""), I(1), I(2), I(usOnline), I(0)},
                            {T("carol"), T("丙"), T("d1"), T(""), I(1), I(3), I(usOffline), I(0)}});
      LoadOrganisation(*DataPacket(ZpCommand::cmdOrganisation, {&d, &u}), s->scratch, s->reader, s->departs,
                       s->users);
      TzpDataSet t =
          Table({{"teamID", C::WStr}, {"teamName", C::WStr}, {"remark", C::WStr}, {"lastTime", C::Date}},
                {{T("t1"), T("组"), T(""), D(0)}});
      TzpDataSet m = Table({{"teamID", C::WStr}, {"userID", C::WStr}, {"sortIndex", C::I4}},
                           {{T("t1"), T("alice"), I(1)}, {T("t1"), T("bob"), I(2)}});
      s->teams.OnTeamList(*DataPacket(ZpCommand::cmdTeamList, {&t, &m}), s->scratch, s->reader);
    }
    // The frames subscribe only once loading is over, and the Take calls drop whatever setup
    // logged, so each test starts with empty logs and nothing sent.
    frameA.Subscribe();
    frameB.Subscribe();
    a.Take();
    b.Take();
  }

  // Declared before the frames, which take references to their log and models during construction.
  ZpModelSet a{programDir, tmp.Path() + "docs-a", "alice"};
  ZpModelSet b{programDir, tmp.Path() + "docs-b", "bob"};
  // An empty name leaves log entries unprefixed; the frame follows users, departments, contacts
  // and teams.
  ZpRecordingFrame frameA{a.log, a.models, "", true, true, true, true};
  ZpRecordingFrame frameB{b.log, b.models, "", true, true, true, true};
};

TEST_F(ZpModelSetsTest, PresenceAndOwnStatusStayInTheirSet) {
  EXPECT_EQ(a.users.GetMyself(), a.users.FindUser("alice"));
  EXPECT_EQ(b.users.GetMyself(), b.users.FindUser("bob"));

  // Only a's frame and main window hear of carol; b's copy of her keeps its loaded status.
  a.users.ApplyUserStatus("carol", usOnline);
  EXPECT_EQ(a.Take(), (ZpCallLog{"UpdateUser(carol,1)", "NotifyUserOnline(carol)"}));
  EXPECT_EQ(b.users.FindUser("carol")->status, usOffline);
  EXPECT_TRUE(b.Take().empty());

  b.users.ChangeMyStatus(usBusy);
  EXPECT_EQ(b.globals.GetUserStatus(), usBusy);
  EXPECT_EQ(b.Take(), ZpCallLog{"RefreshMyPanel"});
  // The status goes out as one 32-bit little-endian value.
  EXPECT_EQ(b.TakeSent(), (Requests{{ZpCommand::cmdUserStatus, ZpWire().U32(usBusy).Bytes()}}));
  EXPECT_EQ(a.globals.GetUserStatus(), TzpGlobalVars::kDefaultUserStatus);
  EXPECT_EQ(a.users.FindUser("bob")->status, usOnline);  // only a 158 from a's server tells a
  EXPECT_TRUE(a.Take().empty());
  EXPECT_TRUE(a.TakeSent().empty());

  a.users.SendMyInfo();
  EXPECT_EQ(a.sender.Commands(), std::vector<ZpCommand>{ZpCommand::cmdUserInfo});
  EXPECT_TRUE(b.sender.sent.empty());
}

TEST_F(ZpModelSetsTest, TeamsContactsAndOptionsStayInTheirSet) {
  TzpDataSet t =
      Table({{"teamID", C::WStr}, {"teamName", C::WStr}, {"remark", C::WStr}, {"lastTime", C::Date}},
            {{T("t2"), T("新组"), T(""), D(0)}});
  // Unlike the team list's members table, this one carries no teamID column.
  TzpDataSet m = Table({{"userID", C::WStr}, {"sortIndex", C::I4}}, {{T("alice"), I(1)}});
  a.teams.OnTeam(*DataPacket(ZpCommand::cmdTeam, {&t, &m}), a.scratch, a.reader);
  EXPECT_EQ(a.Take(), (ZpCallLog{"RefreshTeams", "FlushTeamBuffer(t2,1)"}));
  EXPECT_EQ(b.teams.FindTeam("t2"), nullptr);
  EXPECT_TRUE(b.Take().empty());

  // b's main window answers yes to the confirmation, so the quit proceeds and sends the team ID as
  // a text value.
  b.mainUi.quitAnswer = true;
  EXPECT_TRUE(b.teams.QuitTeam("t1"));
  EXPECT_EQ(b.Take(), (ZpCallLog{"ConfirmQuitTeam(组)", "RefreshTeams"}));
  EXPECT_EQ(b.TakeSent(), (Requests{{ZpCommand::cmdQuitTeam, ZpWire().Text("t1").Bytes()}}));
  EXPECT_NE(a.teams.FindTeam("t1"), nullptr);

  // A's main window goes away; b's still answers.
  a.registration.reset();
  // a's main window would also answer yes, but with its registration reset no confirmation is
  // asked, the quit fails, and nothing is sent.
  a.mainUi.quitAnswer = true;
  EXPECT_FALSE(a.teams.QuitTeam("t1"));
  EXPECT_NE(a.teams.FindTeam("t1"), nullptr);
  EXPECT_TRUE(a.TakeSent().empty());
  EXPECT_FALSE(b.teams.QuitTeam("t2"));  // b never had t2
  EXPECT_TRUE(b.Take().empty());

  // Options go to each client's own database.
  a.contacts.SetShowOffline(false);
  // Each option refreshes its own list: contact groups for contacts, departments for departments.
  a.departs.SetShowOffline(false);
  EXPECT_EQ(a.Take(), (ZpCallLog{"RefreshContactGroups", "RefreshDeparts"}));
  EXPECT_FALSE(a.contacts.GetShowOffline());
  EXPECT_TRUE(b.contacts.GetShowOffline());
  EXPECT_TRUE(b.departs.GetShowOffline());
  EXPECT_EQ(b.data->GetParam("contactShowOffline"), "");
  EXPECT_TRUE(b.Take().empty());

  // The last-contact list changes in b alone; a has no entry for alice.
  b.contacts.TouchLastContact("alice");
  EXPECT_EQ(a.contacts.FindLastContact("alice"), nullptr);
  EXPECT_EQ(b.Take(), ZpCallLog{"RefreshLastContacts"});
  EXPECT_TRUE(a.Take().empty());
}

}  // namespace
