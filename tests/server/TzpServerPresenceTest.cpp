// Presence: status changes told to others as they should see them, profile changes, logout.
#include "ZpServerTestSupport.h"

namespace {

using namespace zptest;

// The expected body of a status notice: the user ID, then the status.
std::string StatusBody(const std::string& userID, int32_t status) {
  return Body([&](TzpNetPacket& p) { p.WriteText(userID).WriteInt32(status); });
}

TEST_F(ServerTest, StatusChangesAreToldAsOthersSeeThem) {
  auto a = Online(alice);
  // Bob logs in with status 6 and is not seen at login: alice gets no notice.
  auto b = Online(bob, 6);  // invisible: nothing to tell
  EXPECT_TRUE(a->Quiet(ZpCommand::cmdUserStatus));
  struct Step {
    int32_t status;
    int32_t seen;  // -1: nothing told
  } steps[] = {{3, 3}, {6, 0}, {7, -1}, {1, 1}, {4, 4}, {4, -1}, {0, 0}, {2, 2}};
  for (const Step& s : steps) {
    b->Send(ZpCommand::cmdUserStatus, [&](TzpNetPacket& p) { p.WriteInt32(s.status); });
    // For silent steps, waiting on bob makes sure the change was handled before alice's silence is
    // checked.
    if (s.seen < 0) {
      Sync(*b);
      EXPECT_TRUE(a->Quiet(ZpCommand::cmdUserStatus)) << s.status;
      continue;
    }
    PacketPtr told = a->WaitFor(ZpCommand::cmdUserStatus);
    ASSERT_TRUE(told) << s.status;
    EXPECT_EQ(told->Body(), StatusBody(bob.userID, s.seen)) << s.status;
  }
  EXPECT_TRUE(b->Quiet(ZpCommand::cmdUserStatus));  // never told about oneself
  // Bob's connection closing is told to alice as status 0.
  b->Close();
  PacketPtr gone = a->WaitFor(ZpCommand::cmdUserStatus);
  ASSERT_TRUE(gone);
  EXPECT_EQ(gone->Body(), StatusBody(bob.userID, 0));

  // A login is told to those online.
  auto c = Online(carol, 5);
  PacketPtr came = a->WaitFor(ZpCommand::cmdUserStatus);
  ASSERT_TRUE(came);
  EXPECT_EQ(came->Body(), StatusBody(carol.userID, 5));
}

TEST_F(ServerTest, PresenceIsToldOnlyToTheLoggedInUnlessTheDirectoryIsPublished) {
  for (bool published : {false, true}) {
    SCOPED_TRACE(published ? "published before login" : "for the logged in only");
    // Each pass restarts the server with or without the directory published before login.
    StartServer([&](TzpServerConfig& c) { c.directoryBeforeLogin = published; });
    // This connection never logs in.
    auto waiting = Connect();  // at its login window, asking for the organisation
    waiting->Send(ZpCommand::cmdOrganisation);
    Sync(*waiting);
    // Without publishing, the organisation request gets no answer before login.
    EXPECT_EQ(waiting->Quiet(ZpCommand::cmdOrganisation), !published);
    auto a = Online(alice, 2);
    auto b = Online(bob);
    // Once alice has heard of bob, the notices have gone out, so waiting's silence is meaningful.
    ASSERT_TRUE(a->WaitFor(ZpCommand::cmdUserStatus));  // bob came: told to alice
    if (published) {
      PacketPtr told = waiting->WaitFor(ZpCommand::cmdUserStatus);
      ASSERT_TRUE(told);
      EXPECT_EQ(told->Body(), StatusBody(alice.userID, 2));
    } else {
      EXPECT_TRUE(waiting->Quiet(ZpCommand::cmdUserStatus));
    }
  }
}

TEST_F(ServerTest, ReloginGetsAPresenceSnapshot) {
  auto a = Online(alice, 2);
  // After a lost connection the client's view is stale both ways: everyone is told again.
  auto back = Connect();
  // A relogin on a new connection gets every other user's status: alice's 2, then carol's and
  // dave's 0, and nothing more, not even bob's own status.
  ASSERT_TRUE(SendLogin(*back, bob, 1, ZpCommand::cmdRelogin)->p->Succeeded());
  for (const auto& [user, seen] : {std::pair{&alice, 2}, {&carol, 0}, {&dave, 0}}) {
    PacketPtr p = back->WaitFor(ZpCommand::cmdUserStatus);
    ASSERT_TRUE(p);
    EXPECT_EQ(p->Body(), StatusBody(user->userID, seen));
  }
  EXPECT_TRUE(back->Quiet(ZpCommand::cmdUserStatus));
}

TEST_F(ServerTest, ProfileChangeIsStoredAndTold) {
  auto a = Online(alice);
  auto b = Online(bob);
  b->Send(ZpCommand::cmdUserInfo,
          [](TzpNetPacket& p) { p.WriteText("鲍勃二号").WriteInt32(12).WriteText("新签名").WriteInt32(6); });
  PacketPtr told = a->WaitFor(ZpCommand::cmdUserInfo);
  ASSERT_TRUE(told);
  EXPECT_EQ(told->Body(), Body([&](TzpNetPacket& p) {
              p.WriteText(bob.userID).WriteText("鲍勃二号").WriteInt32(12).WriteText("新签名").WriteInt32(0);
            }));
  auto again = Connect();
  // A later login shows the change was stored: the reply carries the new name and signature, then
  // the 12.
  PacketPtr reply = SendLogin(*again, bob);
  ASSERT_TRUE(reply);
  EXPECT_EQ(reply->Text(), bob.userID);
  EXPECT_EQ(reply->Text(), "鲍勃二号");
  EXPECT_EQ(reply->Text(), "新签名");
  EXPECT_EQ(reply->Int(), 12);
}

}  // namespace
