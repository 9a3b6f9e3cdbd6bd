// What one connection, one address or one sender may cost the server: deadlines and small limits
// before login, caps on connections, on output waiting for a peer that does not read and on
// datagrams; the organisation reply built once per change; the warning when listening beyond
// loopback.
#include <sys/socket.h>

#include <cerrno>

#include "ZpServerTestSupport.h"
#include "server/TzpMessagingService.h"
#include "server/TzpPresenceHandler.h"
#include "server/TzpSourceRateLimit.h"
#include "server/TzpUdpRegistrar.h"

namespace {

using namespace zptest;

// A frame of the command whose payload is `bytes` long (the server reads what it needs of it).
std::string PaddedFrame(ZpCommand command, size_t bytes) {
  TzpNetPacket p(nullptr, kDefaultChunkSize);
  p.SetCommand(Code(command));
  p.BeginWrite(1);
  const std::string pad(bytes, 'p');
  p.WriteBytes(pad.data(), pad.size());
  p.Finish();
  return std::string(reinterpret_cast<const char*>(p.Memory()), p.Size());
}

// Waits (generously) until the condition holds.
bool WaitUntil(const std::function<bool()>& done) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
  while (!done()) {
    if (std::chrono::steady_clock::now() > until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

TEST_F(ServerTest, AnonymousConnectionsMeetTheirDeadlinesAndLoggedInOnesStay) {
  LogCapture log;
  StartServer([](TzpServerConfig& c) {
    c.firstFrameTimeoutMs = 1000;
    c.loginTimeoutMs = 2500;
  });
  auto online = Online(alice);
  // A byte at a time, never a whole frame: the drip does not keep it open.
  auto drip = Connect();
  drip->SendRaw(kStartMarker);
  while (!drip->WaitClosed(100)) drip->SendRaw("x");
  // Whole frames, answered, but no login.
  auto asker = Connect();
  Sync(*asker);
  while (!asker->WaitClosed(100)) asker->Send(ZpCommand::cmdHeartbeat);
  ASSERT_TRUE(online->Barrier());
  EXPECT_FALSE(online->WaitClosed(0));
  EXPECT_TRUE(log.Contains("closed 1 connection(s) that sent no complete frame within 1000 ms"));
  EXPECT_TRUE(log.Contains("closed 1 connection(s) that sent no login within 2500 ms"));
  EXPECT_TRUE(WaitSessions(1));
}

TEST_F(ServerTest, FramesBeforeLoginAreSmall) {
  struct Case {
    const char* what;
    bool filePort;
    bool loggedIn;
    bool closed;
  } cases[] = {
      {"messaging port before login", false, false, true},
      {"messaging port after login", false, true, false},
      {"file port before its login", true, false, true},
  };
  const size_t over = TzpServerConfig::kPreLoginFrameBytes + 1024;
  for (const Case& k : cases) {
    std::unique_ptr<ZpRawClient> c = k.filePort ? std::make_unique<ZpRawClient>(host->FilePort(), &packets)
                                                : (k.loggedIn ? Online(bob) : Connect());
    c->SendRaw(PaddedFrame(k.filePort ? ZpCommand::cmdHeartbeat : ZpCommand::cmdSessionGlobals, over));
    if (k.closed) {
      EXPECT_TRUE(c->WaitClosed()) << k.what;
    } else {
      EXPECT_TRUE(c->WaitFor(ZpCommand::cmdSessionGlobals)) << k.what;
      EXPECT_TRUE(c->Barrier()) << k.what;
    }
  }
}

TEST_F(ServerTest, ConnectionCapsPerAddressAndInAll) {
  LogCapture log;
  StartServer([](TzpServerConfig& c) {
    c.maxConnectionsPerAddress = 3;
    c.maxConnections = 5;
  });
  std::vector<std::unique_ptr<ZpRawClient>> open;
  for (int i = 0; i < 3; ++i) {
    open.push_back(Connect("127.0.0.1"));
    ASSERT_TRUE(open.back()->Barrier());
  }
  auto fourth = Connect("127.0.0.1");
  EXPECT_TRUE(fourth->WaitClosed());
  for (int i = 0; i < 2; ++i) {
    open.push_back(Connect("127.0.0.2"));
    ASSERT_TRUE(open.back()->Barrier());
  }
  auto sixth = Connect("127.0.0.3");
  EXPECT_TRUE(sixth->WaitClosed());
  EXPECT_TRUE(log.Contains("too many connections from one address"));
  EXPECT_TRUE(log.Contains("too many connections in all"));
  // A closed connection makes room again.
  open.front().reset();
  ASSERT_TRUE(WaitUntil([&] { return host->ConnectionCount() == 4; }));
  auto again = Connect("127.0.0.1");
  EXPECT_TRUE(again->Barrier());
}

TEST_F(ServerTest, AnOfficeBehindOneAddressReconnectsAtOnce) {
  // Well below the default cap of one address, and every one is served.
  constexpr int kClients = 300;
  std::vector<std::unique_ptr<ZpRawClient>> office;
  for (int i = 0; i < kClients; ++i) {
    office.push_back(Connect());
    office.back()->Send(ZpCommand::cmdSessionGlobals);
  }
  for (auto& c : office) EXPECT_TRUE(c->WaitFor(ZpCommand::cmdSessionGlobals));
  EXPECT_EQ(host->ConnectionCount(), size_t(kClients));
}

// Sends the request again and again without reading until the server closes the connection (a
// send fails); false when it has not within the wait.
bool FloodUntilClosed(ZpRawClient& c, ZpCommand request) {
  // A small receive buffer: the server's queue fills sooner.
  int small = 4096;
  setsockopt(c.Fd(), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  TzpNetPacket p(nullptr, kDefaultChunkSize);
  p.SetCommand(Code(request));
  p.BeginWrite(1);
  p.Finish();
  std::string batch;
  for (int i = 0; i < 100; ++i) batch.append(reinterpret_cast<const char*>(p.Memory()), p.Size());
  const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(2 * kWaitMs);
  size_t off = 0;
  while (std::chrono::steady_clock::now() < until) {
    const ssize_t n = ::send(c.Fd(), batch.data() + off, batch.size() - off, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return true;
    if (n > 0) off = (off + size_t(n)) % batch.size();
    if (n < 0) {
      // The server reads as fast as it handles the requests.
      pollfd pfd{c.Fd(), POLLOUT, 0};
      poll(&pfd, 1, 100);
    }
  }
  return false;
}

TEST_F(ServerTest, OutputForAPeerThatNeverReadsIsCappedAndTheOthersAreServed) {
  struct Case {
    const char* what;
    bool loggedIn;
    ZpCommand request;
  } cases[] = {
      {"anonymous, session globals", false, ZpCommand::cmdSessionGlobals},
      {"logged in, organisation", true, ZpCommand::cmdOrganisation},
  };
  for (const Case& k : cases) {
    LogCapture log;
    StartServer([](TzpServerConfig& c) { c.maxQueuedOutputBytes = 256 * 1024; });
    auto reader = Online(carol);
    auto sink = k.loggedIn ? Online(alice) : Connect();
    ASSERT_TRUE(FloodUntilClosed(*sink, k.request)) << k.what;
    EXPECT_TRUE(log.Contains("queued for a peer that does not read")) << k.what;
    // The others are served: a connection of a reader, and a fresh login.
    reader->Send(ZpCommand::cmdOrganisation);
    EXPECT_TRUE(reader->WaitFor(ZpCommand::cmdOrganisation)) << k.what;
    auto late = Connect();
    PacketPtr reply = SendLogin(*late, bob);
    ASSERT_TRUE(reply) << k.what;
    EXPECT_TRUE(reply->p->Succeeded()) << k.what;
  }
}

TEST_F(ServerTest, OrganisationIsBuiltOncePerChange) {
  auto a = Online(alice);
  auto builds = [&] {
    uint64_t n = 0;
    host->RunOnLoop([&] { n = host->Messaging().Presence().OrganisationBuilds(); });
    return n;
  };
  // The organisation as alice gets it: the users' rows by login code.
  auto ask = [&] {
    a->Send(ZpCommand::cmdOrganisation);
    PacketPtr org = a->WaitFor(ZpCommand::cmdOrganisation);
    std::map<std::string, std::pair<std::string, int64_t>> users;  // userID: name, status
    EXPECT_TRUE(org);
    if (!org) return users;
    org->Table();
    TzpDataSet t = org->Table();
    for (; !t.Eof(); t.Next())
      users[t.FieldByName("userID").AsString()] = {t.FieldByName("userName").AsString(),
                                                   t.FieldByName("status").AsInteger()};
    return users;
  };
  ask();
  const uint64_t first = builds();
  for (int i = 0; i < 50; ++i) ask();
  EXPECT_EQ(builds(), first) << "built again without a change";

  std::unique_ptr<ZpRawClient> b;
  std::string newUser;
  struct Case {
    const char* what;
    std::function<void()> change;
    std::function<void(std::map<std::string, std::pair<std::string, int64_t>>&)> check;
  } cases[] = {
      {"bob logs in",
       [&] {
         b = Online(bob, 4);
         ASSERT_TRUE(a->WaitFor(ZpCommand::cmdUserStatus));
       },
       [&](auto& users) { EXPECT_EQ(users[bob.userID].second, 4); }},
      {"alice's status",
       [&] {
         a->Send(ZpCommand::cmdUserStatus, [](TzpNetPacket& p) { p.WriteInt32(3); });
         ASSERT_TRUE(b->WaitFor(ZpCommand::cmdUserStatus));
       },
       [&](auto& users) { EXPECT_EQ(users[alice.userID].second, 3); }},
      {"bob's profile",
       [&] {
         b->Send(ZpCommand::cmdUserInfo, [](TzpNetPacket& p) {
           p.WriteText("鲍勃二").WriteInt32(2).WriteText("sign").WriteInt32(4);
         });
         ASSERT_TRUE(a->WaitFor(ZpCommand::cmdUserInfo));
       },
       [&](auto& users) { EXPECT_EQ(users[bob.userID].first, "鲍勃二"); }},
      {"a user added by an administration command while serving",
       [&] {
         auto admin = TzpServerStore::Open(dataDir, TzpStoreOpen::kExisting);
         TzpUserRow row;
         row.loginCode = "erin";
         row.userName = "艾琳";
         row.departID = departID;
         newUser = admin->Org().AddUser(row, zpserver::HashPassword("pw", zpserver::TzpHashCost::Minimal));
       },
       [&](auto& users) { EXPECT_EQ(users[newUser].first, "艾琳"); }},
      {"bob logs out",
       [&] {
         b.reset();
         ASSERT_TRUE(a->WaitFor(ZpCommand::cmdUserStatus));
       },
       [&](auto& users) { EXPECT_EQ(users[bob.userID].second, 0); }},
  };
  for (const Case& k : cases) {
    const uint64_t before = builds();
    k.change();
    auto users = ask();
    k.check(users);
    ask();
    EXPECT_EQ(builds(), before + 1) << k.what;
  }
}

TEST_F(ServerTest, DatagramsAreCheckedBeforeTheyReachTheLogicThread) {
  // Four sessions behind the sender's address: enough datagrams at once for every case.
  auto a = Online(alice);
  auto b = Online(bob);
  auto c = Online(carol);
  auto d = Online(dave);
  Datagrams udp;
  std::vector<std::tuple<std::string, std::string, uint16_t>> peers;
  auto stats = [&] { return host->Udp().Stats(); };
  const std::string valid = Datagrams::Registration(alice.userID, {bob.userID});
  struct Case {
    const char* what;
    std::string bytes;
    uint64_t TzpUdpRegistrar::Counters::*counter;
  } cases[] = {
      {"too large", Datagrams::Registration(alice.userID, std::vector<std::string>(300, bob.userID)),
       &TzpUdpRegistrar::Counters::tooLarge},
      {"two frames", valid + valid, &TzpUdpRegistrar::Counters::malformed},
      {"another command", PaddedFrame(ZpCommand::cmdSessionGlobals, 8),
       &TzpUdpRegistrar::Counters::malformed},
      {"cut short", valid.substr(0, valid.size() - 3), &TzpUdpRegistrar::Counters::malformed},
      {"payload cut short", Datagrams::Registration(alice.userID, {}).substr(0, 30) + kEndMarker,
       &TzpUdpRegistrar::Counters::malformed},
  };
  for (const Case& k : cases) {
    const TzpUdpRegistrar::Counters before = stats();
    udp.SendRaw(host->UdpPort(), k.bytes);
    udp.SendRaw(host->UdpPort(), valid);
    ASSERT_TRUE(udp.Answer(peers, kWaitMs)) << k.what;
    EXPECT_EQ(udp.TakeAnswers(), 0u) << k.what;
    const TzpUdpRegistrar::Counters after = stats();
    EXPECT_EQ(after.*k.counter, before.*k.counter + 1) << k.what;
    EXPECT_EQ(after.handled, before.handled + 1) << k.what;
  }
  // From an address without a session: dropped on the receiving thread.
  Datagrams stranger("127.0.0.9");
  const TzpUdpRegistrar::Counters before = stats();
  stranger.SendRaw(host->UdpPort(), Datagrams::Registration(carol.userID, {}));
  udp.SendRaw(host->UdpPort(), valid);
  ASSERT_TRUE(udp.Answer(peers, kWaitMs));
  ASSERT_TRUE(WaitUntil([&] { return stats().unknownSender == before.unknownSender + 1; }));
  EXPECT_EQ(stats().handled, before.handled + 1);
  EXPECT_EQ(stranger.TakeAnswers(), 0u);
}

TEST_F(ServerTest, ADatagramFloodFromOneAddressIsRateLimitedAndOthersAreAnswered) {
  auto a = Online(alice);
  auto b = Online(bob, 1, "127.0.0.2");
  Datagrams flood("127.0.0.1"), other("127.0.0.2");
  constexpr int kFlood = 3000;
  const std::string registration = Datagrams::Registration(alice.userID, {});
  // In bursts the socket buffer holds, each taken by the receiving thread before the next: every
  // datagram reaches the checks.
  constexpr int kBurst = 100;
  for (int i = 0; i < kFlood; i += kBurst) {
    for (int j = 0; j < kBurst; ++j) flood.SendRaw(host->UdpPort(), registration);
    ASSERT_TRUE(WaitUntil([&] { return host->Udp().Stats().received == uint64_t(i + kBurst); }));
  }
  std::vector<std::tuple<std::string, std::string, uint16_t>> peers;
  other.Register(host->UdpPort(), bob.userID, {alice.userID});
  ASSERT_TRUE(other.Answer(peers, kWaitMs));
  ASSERT_EQ(peers.size(), 1u);
  EXPECT_EQ(std::get<0>(peers[0]), alice.userID);
  // Bob's answer came after every answer to the flood was sent.
  const size_t answered = flood.TakeAnswers();
  EXPECT_GE(answered, 1u);
  EXPECT_LT(answered, size_t(kFlood / 10));
  // Whatever the kernel let through was counted, and nearly all of it stopped at the rate.
  const TzpUdpRegistrar::Counters c = host->Udp().Stats();
  EXPECT_EQ(c.received, uint64_t(kFlood) + 1);
  EXPECT_EQ(c.received, c.overRate + c.queueFull + c.handled);
  EXPECT_EQ(c.handled, answered + 1);
  EXPECT_GT(c.overRate, c.handled);
}

TEST(SourceRateLimit, BucketsPerSourceGrowWithTheWeightAndTheTableIsBounded) {
  // 2 at once and 1 per second per unit of weight, 2 sources at most.
  TzpSourceRateLimit limit(2, 1, 2);
  struct Step {
    const char* source;
    uint32_t weight;
    uint64_t ms;
    bool allowed;
  } steps[] = {
      {"a", 1, 0, true},     {"a", 1, 0, true},     {"a", 1, 0, false},     // the burst
      {"a", 1, 999, false},  {"a", 1, 1000, true},  {"a", 1, 1000, false},  // one per second
      {"b", 3, 1000, true},  {"b", 3, 1000, true},  {"b", 3, 1000, true},   // weight 3: six at once
      {"b", 3, 1000, true},  {"b", 3, 1000, true},  {"b", 3, 1000, true},   //
      {"b", 3, 1000, false}, {"b", 3, 1333, false}, {"b", 3, 1334, true},   // three per second
      {"c", 1, 1334, false},                                                // no room: a and b in use
      {"c", 1, 9000, true},                                                 // a and b refilled: forgotten
  };
  for (const Step& s : steps)
    EXPECT_EQ(limit.Allow(s.source, s.weight, s.ms), s.allowed) << s.source << " at " << s.ms;
  EXPECT_EQ(limit.Sources(), 1u);
}

TEST(ServerHost, LoopbackAddresses) {
  for (const char* a : {"127.0.0.1", "127.1.2.3", "127.255.255.254"})
    EXPECT_TRUE(TzpServerHost::IsLoopback(a)) << a;
  for (const char* a : {"0.0.0.0", "10.0.0.1", "128.0.0.1", "localhost", ""})
    EXPECT_FALSE(TzpServerHost::IsLoopback(a)) << a;
}

TEST_F(ServerTest, ListeningBeyondLoopbackWarnsThatTrafficIsNotEncrypted) {
  struct Case {
    const char* address;
    bool warned;
  } cases[] = {{"127.0.0.1", false}, {"0.0.0.0", true}};
  for (const Case& k : cases) {
    LogCapture log;
    StartServer([&](TzpServerConfig& c) { c.listenAddress = k.address; });
    EXPECT_EQ(log.Contains(TzpServerHost::kUnencryptedWarning), k.warned) << k.address;
    EXPECT_TRUE(Online(alice)) << k.address;
  }
}

}  // namespace
