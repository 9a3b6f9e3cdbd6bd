// Delivery of what was kept for an offline user: a backlog larger than one page comes in several
// 163 replies, each far below what a client takes; deliveries share a server-wide budget; what a
// connection that died did not get whole comes again at the next login.
#include <poll.h>
#include <sys/socket.h>

#include <set>

#include "ZpKeptTestSupport.h"
#include "server/TzpKeptDelivery.h"

namespace {

using namespace zptest;

constexpr char kTeamID[] = "8b0c3e8a-1b2c-4d5e-8f90-0123456789ab";
constexpr size_t kMessageBytes = size_t(1) << 20;

class KeptDeliveryTest : public ServerTest {
 protected:
  // Alice sends n messages of kMessageBytes that do not compress to the target (carol or the
  // team); returns their ids in order.
  std::vector<std::string> Backlog(ZpRawClient& a, ZpCommand command, const std::string& target, int n,
                                   const std::string& prefix = "k") {
    std::vector<std::string> ids;
    for (int i = 0; i < n; ++i) {
      ids.push_back(prefix + std::to_string(i));
      a.SendBody(command, MessageBody(target, alice.userID, ids.back(), RandomContent(kMessageBytes, i)));
      Sync(a);
    }
    return ids;
  }
};

TEST_F(KeptDeliveryTest, ABacklogAboveOnePageComesWholeInSeveralPages) {
  auto a = Online(alice);
  const std::vector<std::string> ids = Backlog(*a, ZpCommand::cmdChatMessage, carol.userID, 10);
  const std::string picture = PictureBody(carol.userID, alice.userID, "k9", 0, "png");
  a->SendBody(ZpCommand::cmdChatPicture, picture);
  Sync(*a);

  auto c = Online(carol);
  const KeptFetch got = FetchKept(*c);
  ASSERT_TRUE(got.complete);
  EXPECT_EQ(got.ids, ids);
  EXPECT_GE(got.pageBytes.size(), 2u);
  for (size_t bytes : got.pageBytes) EXPECT_LE(bytes, TzpKeptDelivery::kBatchBytes + 64 * 1024);
  PacketPtr pic = c->WaitFor(ZpCommand::cmdChatPicture);
  ASSERT_TRUE(pic);
  EXPECT_EQ(pic->Body(), picture);
  EXPECT_TRUE(WaitOnLoop(
      [&] { return host->Store().Kept().Usage(carol.userID, TzpKeptRole::kRecipient).count == 0; }));
}

TEST_F(KeptDeliveryTest, DeliveriesWaitForRoomInTheServerWideBudget) {
  // One batch out at a time on the whole server.
  StartServer([](TzpServerConfig& c) { c.kept.deliveryBytesInFlight = 1; });
  auto a = Online(alice);
  const std::vector<std::string> forCarol = Backlog(*a, ZpCommand::cmdChatMessage, carol.userID, 10, "c");
  const std::vector<std::string> forDave = Backlog(*a, ZpCommand::cmdChatMessage, dave.userID, 1, "d");

  // Carol's first page is out and she does not read it yet.
  auto c = Connect();
  int small = 64 * 1024;
  setsockopt(c->Fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  ASSERT_TRUE(SendLogin(*c, carol)->p->Succeeded());
  ASSERT_TRUE(c->WaitFor(ZpCommand::cmdContactData));
  c->Send(ZpCommand::cmdOfflineMessages);
  pollfd pfd{c->Fd(), POLLIN, 0};
  ASSERT_EQ(poll(&pfd, 1, kWaitMs), 1);

  // Dave's request waits meanwhile; everything else is answered.
  auto d = Online(dave);
  d->Send(ZpCommand::cmdOfflineMessages);
  EXPECT_TRUE(d->Quiet(ZpCommand::cmdOfflineMessages));

  // Once carol reads, both get everything.
  const KeptFetch carols = FetchKept(*c);
  ASSERT_TRUE(carols.complete);
  EXPECT_EQ(carols.ids, forCarol);
  PacketPtr daves = d->WaitFor(ZpCommand::cmdOfflineMessages);
  ASSERT_TRUE(daves);
  EXPECT_EQ(PageMessageIDs(*daves), forDave);
}

// What the first connection takes before it dies: nothing whole (it dies once the delivery has
// begun to arrive) or the first 163 page; one-to-one messages come in the pages it asks for, team
// messages are pushed at login.
struct LostCase {
  const char* name;
  bool team;
  bool readsFirstPage;
};

class KeptLossTest : public KeptDeliveryTest, public ::testing::WithParamInterface<LostCase> {};

TEST_P(KeptLossTest, AConnectionLostMidDeliveryLosesNothing) {
  const LostCase& k = GetParam();
  if (k.team) {
    host->RunOnLoop([&] {
      TzpTeamRepository& teams = host->Store().Teams();
      teams.CreateTeam({kTeamID, "项目组", "", alice.userID, 0, 45000});
      for (const TestUser* u : {&alice, &carol}) teams.AddTeamMember(kTeamID, u->userID);
    });
  }
  auto a = Online(alice);
  const std::vector<std::string> ids =
      Backlog(*a, k.team ? ZpCommand::cmdTeamMessage : ZpCommand::cmdChatMessage,
              k.team ? kTeamID : carol.userID, 12);

  // The first connection reads slowly and dies mid-delivery.
  std::set<std::string> first;
  {
    auto c = Connect();
    int small = 64 * 1024;
    setsockopt(c->Fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    ASSERT_TRUE(SendLogin(*c, carol)->p->Succeeded());
    ASSERT_TRUE(c->WaitFor(ZpCommand::cmdContactData));
    if (!k.team) c->Send(ZpCommand::cmdOfflineMessages);
    if (k.readsFirstPage) {
      PacketPtr page = c->WaitFor(ZpCommand::cmdOfflineMessages);
      ASSERT_TRUE(page);
      for (const std::string& id : PageMessageIDs(*page)) first.insert(id);
      ASSERT_LT(first.size(), ids.size());
    } else {
      // Nothing else is due on this connection: what arrives now is the delivery's beginning.
      pollfd pfd{c->Fd(), POLLIN, 0};
      ASSERT_EQ(poll(&pfd, 1, kWaitMs), 1);
    }
    c->Reset();
  }
  ASSERT_TRUE(WaitSessions(1));

  // Everything the first connection did not get whole comes now.
  auto c = Online(carol);
  std::set<std::string> missing;
  for (const std::string& id : ids)
    if (!first.count(id)) missing.insert(id);
  if (k.team) {
    while (!missing.empty()) {
      PacketPtr m = c->WaitFor(ZpCommand::cmdTeamMessage);
      if (!m) break;
      missing.erase(ReadChatMessage(m->p->Stream()).msgID);
    }
  } else {
    const KeptFetch got = FetchKept(*c);
    ASSERT_TRUE(got.complete);
    for (const std::string& id : got.ids) missing.erase(id);
  }
  EXPECT_TRUE(missing.empty()) << missing.size() << " messages lost, the first " << *missing.begin();
}

INSTANTIATE_TEST_SUITE_P(Kinds, KeptLossTest,
                         ::testing::Values(LostCase{"MessagesNothingRead", false, false},
                                           LostCase{"MessagesFirstPageRead", false, true},
                                           LostCase{"TeamMessagesNothingRead", true, false}),
                         [](const ::testing::TestParamInfo<LostCase>& info) { return info.param.name; });

}  // namespace
