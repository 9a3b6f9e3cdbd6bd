// Messages and pictures kept for offline users: quotas per recipient and per sender, the
// retention, the picture cap, a team message stored once however many members wait for it, and
// what an older store kept.
#include <map>
#include <stdexcept>

#include "ZpKeptTestSupport.h"

namespace {

using namespace zptest;

// The team that MakeTeam creates in the store; team messages and pictures are addressed to this ID
// in place of a user ID.
constexpr char kTeamID[] = "6a0c3e8a-1b2c-4d5e-8f90-0123456789ab";
// Content length of each message in the quota cases; the bodies add their fields to it, which is
// what kTwoBodies allows for.
constexpr size_t kContentBytes = 1000;

// One message: from and to a user by the first letter of their login.
struct Send {
  // Letters are matched by User() against the first character of a login: 'a' alice, 'b' bob, 'c'
  // carol, 'd' dave.
  char from, to;
  std::string msgID;
};

// `tune` sets the kept-message quota before the server starts, `sends` run in order, and carolGets
// and daveGets are the IDs each should fetch, in fetch order.
struct QuotaCase {
  const char* name;
  std::function<void(TzpKeptQuota&)> tune;
  std::vector<Send> sends;
  std::vector<std::string> carolGets, daveGets;
};

class KeptQuotaTest : public ServerTest, public ::testing::WithParamInterface<QuotaCase> {
 protected:
  // Returns the first of the four users whose login starts with `c`; any other letter throws
  // std::logic_error, so a mistyped case fails instead of picking someone else.
  const TestUser& User(char c) {
    for (const TestUser* u : {&alice, &bob, &carol, &dave})
      if (u->login[0] == c) return *u;
    throw std::logic_error("no such user");
  }
};

// A body of the test's messages is the content and some 100 bytes of fields.
constexpr int64_t kTwoBodies = 2 * kContentBytes + 500;

// Carol and dave are offline throughout, so every send is a keep-or-refuse decision. For
// RecipientCount, carol's limit of 2 keeps m1 and m2 and refuses m3 from bob. For SenderCount,
// alice's m1 and m2 use her 2, m3 is refused, and bob's m4 still counts only against bob.
// kTwoBodies is 2500 bytes: two bodies of about 1100 fit and a third does not.
const QuotaCase kQuotaCases[] = {
    {"RecipientCount",
     [](TzpKeptQuota& q) { q.recipientCount = 2; },
     {{'a', 'c', "m1"}, {'a', 'c', "m2"}, {'b', 'c', "m3"}, {'a', 'd', "m4"}},
     {"m1", "m2"},
     {"m4"}},
    {"RecipientBytes",
     [](TzpKeptQuota& q) { q.recipientBytes = kTwoBodies; },
     {{'a', 'c', "m1"}, {'b', 'c', "m2"}, {'a', 'c', "m3"}, {'a', 'd', "m4"}},
     {"m1", "m2"},
     {"m4"}},
    {"SenderCount",
     [](TzpKeptQuota& q) { q.senderCount = 2; },
     {{'a', 'c', "m1"}, {'a', 'd', "m2"}, {'a', 'c', "m3"}, {'b', 'c', "m4"}},
     {"m1", "m4"},
     {"m2"}},
    {"SenderBytes",
     [](TzpKeptQuota& q) { q.senderBytes = kTwoBodies; },
     {{'a', 'c', "m1"}, {'a', 'd', "m2"}, {'a', 'd', "m3"}, {'b', 'd', "m4"}},
     {"m1"},
     {"m2", "m4"}},
};

TEST_P(KeptQuotaTest, WhatIsOverTheQuotaIsNotKeptAndDeliveryFreesIt) {
  const QuotaCase& k = GetParam();
  // The case's tuning goes into the config's kept section before the server exists, so the limits
  // hold from the first send.
  StartServer([&](TzpServerConfig& c) { k.tune(c.kept); });
  std::map<char, std::unique_ptr<ZpRawClient>> senders;
  for (const Send& m : k.sends) {
    // One connection per sender, opened at its first send and reused for later ones.
    auto& c = senders[m.from];
    if (!c) c = Online(User(m.from));
    c->SendBody(ZpCommand::cmdChatMessage, MessageBody(User(m.to).userID, User(m.from).userID, m.msgID,
                                                       std::string(kContentBytes, 'x')));
    // Waiting after each send keeps the server's decisions in the case's order, which decides
    // which message is the one over the limit.
    Sync(*c);
  }
  // Each recipient logs in only now, so what it fetches is exactly what was kept for it.
  for (const auto& [who, expected] : {std::pair{&carol, k.carolGets}, std::pair{&dave, k.daveGets}}) {
    auto c = Online(*who);
    const KeptFetch got = FetchKept(*c);
    // An incomplete fetch would make the ID comparison meaningless, so it stops the test here.
    ASSERT_TRUE(got.complete) << who->login;
    EXPECT_EQ(got.ids, expected) << who->login;
  }
  // Delivered and forgotten: nothing counts against anyone any more.
  for (const TestUser* u : {&alice, &bob, &carol, &dave})
    for (TzpKeptRole role : {TzpKeptRole::kRecipient, TzpKeptRole::kSender})
      EXPECT_TRUE(WaitOnLoop([&] {
        // Usage is read on the server loop and polled, since the kept rows are released after
        // delivery rather than at the moment of the fetch.
        const TzpKeptUsage used = host->Store().Kept().Usage(u->userID, role);
        return used.count == 0 && used.bytes == 0;
      })) << u->login;
}

INSTANTIATE_TEST_SUITE_P(Quotas, KeptQuotaTest, ::testing::ValuesIn(kQuotaCases),
                         [](const ::testing::TestParamInfo<QuotaCase>& info) { return info.param.name; });

class KeptTest : public ServerTest {
 protected:
  // Alice's team with bob, carol and dave.
  void MakeTeam() {
    // Runs on the server loop, so the repository is not touched from the test thread.
    host->RunOnLoop([&] {
      TzpTeamRepository& teams = host->Store().Teams();
      teams.CreateTeam({kTeamID, "项目组", "", alice.userID, 0, 45000});
      // Alice is added as a member like the others; as the sender she is not one of those who
      // wait.
      for (const TestUser* u : {&alice, &bob, &carol, &dave}) teams.AddTeamMember(kTeamID, u->userID);
    });
  }
  int64_t StoreBytes() {
    int64_t pages = 0, pageSize = 0;
    host->RunOnLoop([&] {
      TzpServerDb::Sql count = host->Store().Db().Prepare("PRAGMA page_count");
      if (count->Step()) pages = count->ColumnInt64(0);
      TzpServerDb::Sql size = host->Store().Db().Prepare("PRAGMA page_size");
      if (size->Step()) pageSize = size->ColumnInt64(0);
    });
    return pages * pageSize;
  }
};

TEST_F(KeptTest, ATeamMessageIsStoredOnceForAllOfflineMembers) {
  // 2 << 20 is 2,097,152 bytes.
  constexpr size_t kBig = size_t(2) << 20;
  // The sender's quota holds one such body, not three.
  StartServer([](TzpServerConfig& c) { c.kept.senderBytes = int64_t(kBig) + 4096; });
  MakeTeam();
  auto a = Online(alice);
  const int64_t before = StoreBytes();
  const std::string message = MessageBody(kTeamID, alice.userID, "big", RandomContent(kBig));
  a->SendBody(ZpCommand::cmdTeamMessage, message);
  Sync(*a);
  const int64_t grown = StoreBytes() - before;
  // The lower bound leaves 64 KiB for pages that were already free; the upper bound of 1.5 × kBig
  // rules out a second copy.
  EXPECT_GE(grown, int64_t(kBig) - 64 * 1024);
  EXPECT_LT(grown, int64_t(kBig + kBig / 2));
  // One message counted against the sender although three members wait for it.
  EXPECT_EQ(KeptUsage(*host, alice.userID, TzpKeptRole::kSender).count, 1);
  for (const TestUser* u : {&bob, &carol, &dave}) {
    const TzpKeptUsage waiting = KeptUsage(*host, u->userID, TzpKeptRole::kRecipient);
    EXPECT_EQ(waiting.count, 1) << u->login;
    // Each waiting member is charged the whole body, even though it is stored only once.
    EXPECT_EQ(waiting.bytes, int64_t(message.size())) << u->login;
  }
  // Each member gets it at login; the body goes with the last of them.
  for (const TestUser* u : {&bob, &carol, &dave}) {
    auto c = Online(*u);
    PacketPtr kept = c->WaitFor(ZpCommand::cmdTeamMessage);
    ASSERT_TRUE(kept) << u->login;
    EXPECT_TRUE(kept->Body() == message) << u->login;
    // Bob and carol have theirs, but dave still waits, so the one stored body and its count
    // remain.
    if (u != &dave) {
      EXPECT_EQ(KeptUsage(*host, alice.userID, TzpKeptRole::kSender).count, 1) << u->login;
    }
  }
  // After dave, the last one waiting, the sender's count goes to 0; it is polled because the
  // release happens on the loop.
  EXPECT_TRUE(
      WaitOnLoop([&] { return host->Store().Kept().Usage(alice.userID, TzpKeptRole::kSender).count == 0; }));
}

TEST_F(KeptTest, WhatWaitedPastTheRetentionIsForgotten) {
  StartServer([](TzpServerConfig& c) { c.kept.retentionSeconds = 3600; });
  auto a = Online(alice);
  a->SendBody(ZpCommand::cmdChatMessage, MessageBody(carol.userID, alice.userID, "old", "早"));
  a->SendBody(ZpCommand::cmdChatPicture, PictureBody(carol.userID, alice.userID, "old", 0, "png"));
  Sync(*a);
  // Both kept two hours ago; then one more now.
  host->RunOnLoop([&] { host->Store().Db().Exec("UPDATE kept_bodies SET keptTime = keptTime - 2.0 / 24"); });
  a->SendBody(ZpCommand::cmdChatMessage, MessageBody(carol.userID, alice.userID, "new", "晚"));
  Sync(*a);
  // Alice goes offline before the restart, so nothing of hers is open while the next server
  // sweeps.
  a.reset();
  // A server that starts sweeps at its first tick.
  StartServer([](TzpServerConfig& c) { c.kept.retentionSeconds = 3600; });
  // Of carol's three kept items only "new" survives the sweep.
  ASSERT_TRUE(WaitOnLoop(
      [&] { return host->Store().Kept().Usage(carol.userID, TzpKeptRole::kRecipient).count == 1; }));
  auto c = Online(carol);
  const KeptFetch got = FetchKept(*c);
  EXPECT_EQ(got.ids, std::vector<std::string>{"new"});
  // The picture was old too, so nothing of it reaches carol.
  EXPECT_TRUE(c->Quiet(ZpCommand::cmdChatPicture));
}

TEST_F(KeptTest, PicturesAboveTheCapAreDroppedOnlineOrNot) {
  constexpr size_t kCap = 4096;
  StartServer([](TzpServerConfig& c) { c.kept.maxPictureBytes = kCap; });
  MakeTeam();
  auto a = Online(alice);
  auto b = Online(bob);
  // `large` is exactly kCap bytes, so the body it goes into is above the cap once PictureBody adds
  // its fields.
  const std::string small(kCap / 2, 'p'), large(kCap, 'P');  // the large body is above the cap
  struct Case {
    const char* what;
    ZpCommand command;
    // Null sends to the team, where bob and carol are both members.
    const TestUser* to;  // null: the team
    std::string data;
    bool relayed;
  } cases[] = {
      {"small to an online user", ZpCommand::cmdChatPicture, &bob, small, true},
      {"large to an online user", ZpCommand::cmdChatPicture, &bob, large, false},
      {"small to the team", ZpCommand::cmdTeamPicture, nullptr, small, true},
      {"large to the team", ZpCommand::cmdTeamPicture, nullptr, large, false},
  };
  for (const Case& k : cases) {
    // The case's text doubles as the message ID, so each body differs.
    const std::string body = PictureBody(k.to ? k.to->userID : kTeamID, alice.userID, k.what, 0, k.data);
    a->SendBody(k.command, body);
    Sync(*a);
    if (k.relayed) {
      PacketPtr got = b->WaitFor(k.command);
      ASSERT_TRUE(got) << k.what;
      EXPECT_EQ(got->Body(), body) << k.what;
    } else {
      // A large picture is dropped even though bob is online to take it.
      EXPECT_TRUE(b->Quiet(k.command)) << k.what;
    }
  }
  // Carol was offline for all of it: she gets the small ones only.
  auto c = Online(carol);
  // Carol only gets team pictures, since the direct ones went to bob; of those she should get just
  // the small one.
  PacketPtr team = c->WaitFor(ZpCommand::cmdTeamPicture);
  ASSERT_TRUE(team);
  EXPECT_EQ(team->Body(), PictureBody(kTeamID, alice.userID, "small to the team", 0, small));
  // A second team picture here would mean the large one was kept for her.
  EXPECT_TRUE(c->Quiet(ZpCommand::cmdTeamPicture));
}

TEST_F(KeptTest, MessagesKeptByAnOlderStoreAreDelivered) {
  // Stopped and released so the test can open the database directly while no server holds it.
  host->Stop();
  host.reset();
  const std::string body = MessageBody(carol.userID, alice.userID, "from-before", "旧");
  {
    // The table of an older store: one row per recipient with the body in it.
    auto db = TzpServerDb::Open(dataDir, TzpStoreOpen::kExisting);
    // The older layout: one row for each recipient, with the whole body in that row.
    db->Exec(
        "CREATE TABLE kept_packets(keyID INTEGER PRIMARY KEY AUTOINCREMENT, recipientID TEXT NOT NULL, "
        "command INTEGER NOT NULL, senderID TEXT NOT NULL, msgID TEXT NOT NULL, teamID TEXT NOT NULL, "
        "keptTime REAL NOT NULL, body BLOB NOT NULL)");
    TzpServerDb::Sql st = db->Prepare(
        "INSERT INTO kept_packets(recipientID, command, senderID, msgID, teamID, keptTime, body) "
        "VALUES(?1, ?2, ?3, 'from-before', '', 46000, ?4)");
    // The command is stored as its numeric code, as an INTEGER column.
    st->Bind(1, carol.userID).Bind(2, int64_t(Code(ZpCommand::cmdChatMessage))).Bind(3, alice.userID);
    st->BindBlob(4, body.data(), body.size());
    st->Run();
  }
  // Started with defaults on top of the older table, which it must read and deliver.
  StartServer({});
  auto c = Online(carol);
  c->Send(ZpCommand::cmdOfflineMessages);
  PacketPtr page = c->WaitFor(ZpCommand::cmdOfflineMessages);
  ASSERT_TRUE(page);
  TzpDataSet rows = page->Table();
  // Exactly one record, so the old row was neither lost nor doubled.
  ASSERT_EQ(rows.RecordCount(), 1u);
  EXPECT_EQ(rows.FieldByName("msgID").AsString(), "from-before");
  const auto content = rows.FieldByName("content").AsBytes();
  // The content field carries the whole stored body, byte for byte.
  EXPECT_EQ(std::string(content.begin(), content.end()), body);
}

}  // namespace
