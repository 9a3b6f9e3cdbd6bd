// Teams: create with members (added members receive 352), messages to members only, kept for
// offline members and delivered after login, quitting (the others are told), outsiders refused,
// the member cap.
#include "ZpServerTestSupport.h"

namespace {

using namespace zptest;

// One team id shared by every test here; the client names the team's id itself.
constexpr char kTeamID[] = "5f0c3e8a-1b2c-4d5e-8f90-0123456789ab";

// Writes a save-team body: the team id, name and the added members as item id/user id pairs, then
// a second block with the id, name, a zero, the remark and the whole member list in the same
// pairs; item ids are "item-" plus the user id.
std::string SaveTeamBody(const std::string& teamID, const std::string& name,
                         const std::vector<std::string>& added, const std::vector<std::string>& whole) {
  return Body([&](TzpNetPacket& p) {
    p.WriteText(teamID).WriteText(name).WriteUInt32(uint32_t(added.size()));
    for (const std::string& u : added) p.WriteText("item-" + u).WriteText(u);
    p.WriteText(teamID).WriteText(name).WriteUInt32(0).WriteText("备注").WriteUInt32(uint32_t(whole.size()));
    for (const std::string& u : whole) p.WriteText("item-" + u).WriteText(u);
  });
}

// Rewinds with First before reading, so it gives every row's userID even after earlier reads of
// the dataset.
std::vector<std::string> Members(TzpDataSet& members) {
  std::vector<std::string> out;
  for (members.First(); !members.Eof(); members.Next())
    out.push_back(members.FieldByName("userID").AsString());
  return out;
}

class TeamTest : public ServerTest {
 protected:
  // Alice makes the team with bob and carol; bob is online and told.
  void MakeTeam(ZpRawClient& a, ZpRawClient& b) {
    a.SendBody(ZpCommand::cmdSaveTeam,
               SaveTeamBody(kTeamID, "项目组", {bob.userID, carol.userID}, {bob.userID, carol.userID}));
    // The team packet holds two tables: the team row, then its members.
    PacketPtr told = b.WaitFor(ZpCommand::cmdTeam);
    ASSERT_TRUE(told);
    TzpDataSet team = told->Table();
    ASSERT_EQ(team.RecordCount(), 1u);
    EXPECT_EQ(team.FieldByName("teamID").AsString(), kTeamID);
    EXPECT_EQ(team.FieldByName("teamName").AsString(), "项目组");
    EXPECT_EQ(team.FieldByName("remark").AsString(), "备注");
    // lastTime must be above 40000, so an unset zero value fails.
    EXPECT_GT(team.FieldByName("lastTime").AsDateTime(), 40000.0);
    TzpDataSet members = told->Table();
    // Alice is listed first though neither block names her: the creator becomes a member, ahead of
    // bob and carol.
    EXPECT_EQ(Members(members), (std::vector<std::string>{alice.userID, bob.userID, carol.userID}));
  }
};

TEST_F(TeamTest, CreateMessageQuit) {
  auto a = Online(alice);
  auto b = Online(bob);
  MakeTeam(*a, *b);

  // Bob is online and gets it; carol is offline and gets it after her login.
  const std::string message = MessageBody(kTeamID, alice.userID, "t-1", "大家好");
  const std::string picture = PictureBody(kTeamID, alice.userID, "t-1", 0, "png-bytes");
  a->SendBody(ZpCommand::cmdTeamMessage, message);
  a->SendBody(ZpCommand::cmdTeamPicture, picture);
  PacketPtr live = b->WaitFor(ZpCommand::cmdTeamMessage);
  ASSERT_TRUE(live);
  EXPECT_EQ(live->Body(), message);
  EXPECT_TRUE(a->Quiet(ZpCommand::cmdTeamMessage));  // not echoed to the sender
  // Sync makes sure both were handled before carol logs in, so both are waiting in the store when
  // she does.
  Sync(*a);

  auto c = Connect();
  ASSERT_TRUE(SendLogin(*c, carol)->p->Succeeded());
  PacketPtr list = c->WaitFor(ZpCommand::cmdTeamList);
  ASSERT_TRUE(list);
  TzpDataSet teams = list->Table();
  ASSERT_EQ(teams.RecordCount(), 1u);
  // The second table of the team list holds the three members.
  TzpDataSet members = list->Table();
  EXPECT_EQ(Members(members).size(), 3u);
  PacketPtr kept = c->WaitFor(ZpCommand::cmdTeamMessage);
  PacketPtr keptPicture = c->WaitFor(ZpCommand::cmdTeamPicture);
  ASSERT_TRUE(kept && keptPicture);
  // Kept packets are delivered unchanged, byte for byte as sent.
  EXPECT_EQ(kept->Body(), message);
  EXPECT_EQ(keptPicture->Body(), picture);

  // Bob quits: the remaining members are told, and he hears nothing more.
  b->Send(ZpCommand::cmdQuitTeam, [](TzpNetPacket& p) { p.WriteText(kTeamID); });
  // Both remaining members, alice and carol, get the team id and the id of the member who quit.
  for (ZpRawClient* other : {a.get(), c.get()}) {
    PacketPtr left = other->WaitFor(ZpCommand::cmdQuitTeam);
    ASSERT_TRUE(left);
    EXPECT_EQ(left->Body(), Body([&](TzpNetPacket& p) { p.WriteText(kTeamID).WriteText(bob.userID); }));
  }
  a->SendBody(ZpCommand::cmdTeamShake, ShakeBody(kTeamID, alice.userID));
  EXPECT_TRUE(c->WaitFor(ZpCommand::cmdTeamShake));
  // Bob has left, so the shake reaches carol and not him.
  EXPECT_TRUE(b->Quiet(ZpCommand::cmdTeamShake));
}

TEST_F(TeamTest, OutsidersNeitherSendNorLearn) {
  auto a = Online(alice);
  auto b = Online(bob);
  MakeTeam(*a, *b);
  auto d = Online(dave);
  // Dave belongs to no team, so his message and shake must be dropped.
  d->SendBody(ZpCommand::cmdTeamMessage, MessageBody(kTeamID, dave.userID, "intruder", "hi"));
  d->SendBody(ZpCommand::cmdTeamShake, ShakeBody(kTeamID, dave.userID));
  // Nor may a member speak for another member.
  b->SendBody(ZpCommand::cmdTeamMessage, MessageBody(kTeamID, alice.userID, "forged", "hi"));
  // Syncing both senders before Quiet makes sure their packets were handled, so silence at alice
  // means they were refused.
  Sync(*d);
  Sync(*b);
  EXPECT_TRUE(a->Quiet(ZpCommand::cmdTeamMessage));
  EXPECT_TRUE(a->Quiet(ZpCommand::cmdTeamShake));

  // Asking for the team's details as an outsider gets an empty table.
  d->Send(ZpCommand::cmdTeam, [](TzpNetPacket& p) { p.WriteText(kTeamID); });
  PacketPtr answer = d->WaitFor(ZpCommand::cmdTeam);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->Table().RecordCount(), 0u);

  // Saving someone else's team changes nothing.
  d->SendBody(ZpCommand::cmdSaveTeam, SaveTeamBody(kTeamID, "taken", {dave.userID}, {dave.userID}));
  d->Send(ZpCommand::cmdQuitTeam, [](TzpNetPacket& p) { p.WriteText(kTeamID); });
  Sync(*d);
  // The team is unchanged: same name, three members, and alice heard of no quit.
  a->Send(ZpCommand::cmdTeam, [](TzpNetPacket& p) { p.WriteText(kTeamID); });
  PacketPtr mine = a->WaitFor(ZpCommand::cmdTeam);
  ASSERT_TRUE(mine);
  EXPECT_EQ(mine->Table().FieldByName("teamName").AsString(), "项目组");
  TzpDataSet members = mine->Table();
  EXPECT_EQ(Members(members).size(), 3u);
  EXPECT_TRUE(a->Quiet(ZpCommand::cmdQuitTeam));
}

TEST_F(TeamTest, InvitedMemberIsToldAndTheLastToQuitEndsTheTeam) {
  auto a = Online(alice);
  auto b = Online(bob);
  MakeTeam(*a, *b);
  auto d = Online(dave);
  // Bob, a member but not the creator, renames the team and adds dave; dave, newly added, receives
  // the whole team.
  b->SendBody(ZpCommand::cmdSaveTeam, SaveTeamBody(kTeamID, "新名字", {dave.userID},
                                                   {alice.userID, bob.userID, carol.userID, dave.userID}));
  PacketPtr told = d->WaitFor(ZpCommand::cmdTeam);
  ASSERT_TRUE(told);
  EXPECT_EQ(told->Table().FieldByName("teamName").AsString(), "新名字");
  TzpDataSet members = told->Table();
  EXPECT_EQ(Members(members),
            (std::vector<std::string>{alice.userID, bob.userID, carol.userID, dave.userID}));
  ASSERT_TRUE(a->WaitFor(ZpCommand::cmdTeam));  // the other online member hears of the change too

  // Every online member quits in turn; syncing each keeps the order fixed, so carol is the only
  // member left.
  for (ZpRawClient* m : {a.get(), b.get(), d.get()}) {
    m->Send(ZpCommand::cmdQuitTeam, [](TzpNetPacket& p) { p.WriteText(kTeamID); });
    Sync(*m);
  }
  // Carol was offline all along; Online waits for her team list, which still holds the team.
  auto c = Online(carol);  // carol's team list still holds it
  c->Send(ZpCommand::cmdQuitTeam, [](TzpNetPacket& p) { p.WriteText(kTeamID); });
  Sync(*c);
  // A new login for carol shows no team, since she was the last member to quit.
  auto c2 = Connect();
  ASSERT_TRUE(SendLogin(*c2, carol)->p->Succeeded());
  PacketPtr list = c2->WaitFor(ZpCommand::cmdTeamList);
  ASSERT_TRUE(list);
  EXPECT_EQ(list->Table().RecordCount(), 0u);
  bool gone = false;
  // RunOnLoop reads the store on the server's logic thread, where the team must no longer be
  // found.
  host->RunOnLoop([&] { gone = !host->Store().Teams().FindTeam(kTeamID); });
  EXPECT_TRUE(gone);
}

TEST_F(TeamTest, SavesBeyondTheMemberCapAreDroppedWhole) {
  // A cap of three members; the cases below run in order against the same team id, so each starts
  // from what the one before left.
  StartServer([](TzpServerConfig& c) { c.maxTeamMembers = 3; });
  auto a = Online(alice);
  const std::vector<std::string> four = {alice.userID, bob.userID, carol.userID, dave.userID};
  // Four members in either block drop the whole save and no team is made; three including the
  // creator create it; adding dave then would make four, so that save is dropped and the three
  // stay; saving the same three again keeps them.
  struct Case {
    const char* what;
    std::vector<std::string> added, whole;
    std::vector<std::string> membersAfter;  // empty: no team
  } cases[] = {
      {"four named in one block", four, {}, {}},
      {"four named in the whole-team block", {}, four, {}},
      {"three with the creator",
       {bob.userID, carol.userID},
       {bob.userID, carol.userID},
       {alice.userID, bob.userID, carol.userID}},
      {"a fourth added later", {dave.userID}, four, {alice.userID, bob.userID, carol.userID}},
      {"the same three again",
       {},
       {alice.userID, bob.userID, carol.userID},
       {alice.userID, bob.userID, carol.userID}},
  };
  for (const Case& k : cases) {
    a->SendBody(ZpCommand::cmdSaveTeam, SaveTeamBody(kTeamID, "项目组", k.added, k.whole));
    // Sync first so the save has been handled before the store is read on the logic thread.
    Sync(*a);
    std::vector<std::string> members;
    host->RunOnLoop([&] {
      for (const TzpTeamMemberRow& m : host->Store().Teams().TeamMembers(kTeamID))
        members.push_back(m.userID);
    });
    EXPECT_EQ(members, k.membersAfter) << k.what;
  }
}

}  // namespace
