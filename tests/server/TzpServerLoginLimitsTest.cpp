// Login attempts: failures back off per account and per address, password checks wait their
// turn by address and are refused unchecked once their address backs off, a connection that
// fails too often is closed.
#include <atomic>

#include "ZpServerTestSupport.h"
#include "server/TzpLoginHandler.h"
#include "server/TzpPasswordQueue.h"

namespace {

using namespace zptest;

// The first backoff in milliseconds; Limit caps it at four times this, 240000 ms.
constexpr uint32_t kDelayMs = 60000;

class LoginLimitsTest : public ServerTest {
 protected:
  // Restarts the server with these free failures and a clock the test turns.
  void Limit(uint32_t accountFree, uint32_t addressFree) {
    StartServer([&](TzpServerConfig& c) {
      c.loginLimits.accountFreeFailures = accountFree;
      c.loginLimits.addressFreeFailures = addressFree;
      c.loginLimits.firstDelayMs = kDelayMs;
      c.loginLimits.maxDelayMs = 4 * kDelayMs;
      // The server reads time from `now`, so the tests move time forward by adding to it instead
      // of sleeping.
      c.loginLimits.clock = [this] { return now.load(); };
    });
  }
  // A login on a new connection from `from`: "" when it succeeded, else the reply's text.
  std::string TryLogin(const TestUser& u, const std::string& password, const char* from) {
    // Each attempt gets its own connection, so the per-connection failure limit never cuts a
    // sequence short.
    ZpRawClient c(host->Port(), &packets, from);
    EXPECT_TRUE(c.Connected());
    PacketPtr reply = SendLogin(c, u, 1, ZpCommand::cmdLogin, password);
    if (!reply) return "no reply";
    return reply->p->Succeeded() ? "" : reply->p->ErrorText();
  }

  // The test's clock in milliseconds; only differences from it matter.
  std::atomic<uint64_t> now{1000000};
  // Not a user in the store, so even its own password "nope" can never log in.
  TestUser mallory{"mallory", "nope", "", ""};
};

TEST_F(LoginLimitsTest, FailuresBackOffPerAccountAndPerAddress) {
  using Attempt = std::pair<const TestUser*, const char*>;  // a wrong password, from
  struct Case {
    const char* what;
    uint32_t accountFree, addressFree;
    std::vector<Attempt> failures;
    // Even the right password is refused while the account or address waits.
    Attempt backedOff;  // then refused unchecked, the right password notwithstanding
    Attempt unaffected;
  } cases[] = {
      {"per account",
       3,
       100,
       {{&alice, "127.0.0.2"}, {&alice, "127.0.0.3"}, {&alice, "127.0.0.4"}},
       {&alice, "127.0.0.5"},
       {&bob, "127.0.0.2"}},
      {"per unknown account",
       3,
       100,
       {{&mallory, "127.0.0.2"}, {&mallory, "127.0.0.3"}, {&mallory, "127.0.0.4"}},
       {&mallory, "127.0.0.5"},
       {&bob, "127.0.0.2"}},
      {"per address",
       100,
       3,
       {{&alice, "127.0.0.2"}, {&bob, "127.0.0.2"}, {&mallory, "127.0.0.2"}},
       {&carol, "127.0.0.2"},
       {&carol, "127.0.0.3"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // Each case starts with a server restarted under its own free-failure counts.
    Limit(k.accountFree, k.addressFree);
    const auto& [who, from] = k.backedOff;
    // Three failures use up the three free ones, whether they are counted by account across
    // addresses or by address across accounts.
    for (const auto& [user, address] : k.failures)
      EXPECT_EQ(TryLogin(*user, "wrong", address), TzpLoginHandler::kLoginFailedText);
    EXPECT_EQ(TryLogin(*who, who->password, from), TzpLoginHandler::kBackedOffText);
    // Per account: bob from a failing address is fine. Per address: carol from another address is
    // fine.
    EXPECT_EQ(TryLogin(*k.unaffected.first, k.unaffected.first->password, k.unaffected.second), "");
    // The wait ends; one more failure doubles it.
    now += kDelayMs;
    // The 60000 ms wait has ended, so this failure is checked, and it doubles the next wait to
    // 120000 ms.
    EXPECT_EQ(TryLogin(*k.failures[0].first, "wrong", k.failures[0].second),
              TzpLoginHandler::kLoginFailedText);
    now += kDelayMs;
    // Only 60000 of the 120000 ms have passed, so the attempt is still refused.
    EXPECT_EQ(TryLogin(*who, who->password, from), TzpLoginHandler::kBackedOffText);
    now += kDelayMs;
    // At 120000 ms the right password is checked again; mallory's still fails because the account
    // does not exist.
    EXPECT_EQ(TryLogin(*who, who->password, from), who == &mallory ? TzpLoginHandler::kLoginFailedText : "");
  }
}

TEST_F(LoginLimitsTest, AConnectionIsClosedAfterRepeatedFailures) {
  constexpr uint32_t kMax = TzpLoginHandler::kMaxFailedLoginsPerConnection;
  struct Case {
    const char* what;
    uint32_t accountFree;
    uint32_t wrong;  // failures with a wrong password; the rest are refused while backed off
  } cases[] = {{"wrong passwords", 100, kMax}, {"refusals while backed off", 1, 1}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    Limit(k.accountFree, 100);
    auto c = Connect();
    for (uint32_t i = 0; i < kMax; ++i) {
      PacketPtr reply = SendLogin(*c, alice, 1, ZpCommand::cmdLogin, "wrong");
      ASSERT_TRUE(reply) << i;
      EXPECT_EQ(reply->p->ErrorText(),
                i < k.wrong ? TzpLoginHandler::kLoginFailedText : TzpLoginHandler::kBackedOffText)
          << i;
      // Every reply before the last leaves the connection open; after the last one it is expected
      // to close.
      if (i + 1 < kMax) Sync(*c);  // still open
    }
    EXPECT_TRUE(c->WaitClosed());
  }
}

TEST_F(LoginLimitsTest, GuessesFromOneAddressHoldUpOnlyThatAddress) {
  Limit(100, 100);
  LogCapture log;
  constexpr size_t kGuesses = 10;
  std::vector<std::unique_ptr<ZpRawClient>> guessers;
  // Counts sessions whose password check is still pending.
  auto busy = [this] {
    size_t n = 0;
    for (TzpSession* s : host->Sessions().All()) n += s->busy;
    return n;
  };
  auto a = Connect();
  {
    // While the gate is held, the ten guesses and then alice's login pile up as pending checks.
    WorkerGate gate(host->Passwords());
    for (size_t i = 0; i < kGuesses; ++i) {
      guessers.push_back(std::make_unique<ZpRawClient>(host->Port(), &packets, "127.0.0.2"));
      guessers.back()->Send(ZpCommand::cmdLogin, [&](TzpNetPacket& p) {
        p.WriteText("guess-" + std::to_string(i)).WriteText("x").WriteInt32(1);
      });
    }
    ASSERT_TRUE(WaitOnLoop([&] { return busy() == kGuesses; }));
    a->Send(ZpCommand::cmdLogin,
            [&](TzpNetPacket& p) { p.WriteText(alice.login).WriteText(alice.password).WriteInt32(1); });
    // Alice's check must be queued behind all ten guesses before the gate opens.
    ASSERT_TRUE(WaitOnLoop([&] { return busy() == kGuesses + 1; }));
  }
  PacketPtr reply = a->WaitFor(ZpCommand::cmdLogin);
  ASSERT_TRUE(reply);
  EXPECT_TRUE(reply->p->Succeeded());
  for (auto& g : guessers) ASSERT_TRUE(g->WaitFor(ZpCommand::cmdLogin));
  // Only what that address had with the worker already went before her.
  size_t before = 0;
  // Counts refusals logged before alice's login line; the scan stops at the first line that starts
  // with "login alice@".
  for (const std::string& line : log.Lines()) {
    if (line.rfind("login alice@", 0) == 0) break;
    before += line.find("login refused for guess-") != std::string::npos;
  }
  EXPECT_LE(before, TzpPasswordQueue::kMaxRunningPerAddress);
}

TEST_F(LoginLimitsTest, WaitingChecksAreRefusedUncheckedOnceTheirAddressBacksOff) {
  constexpr uint32_t kAddressFree = 2;
  constexpr size_t kGuesses = 8;
  // Two free failures for the one address, with accounts effectively unlimited.
  Limit(100, kAddressFree);
  std::vector<std::unique_ptr<ZpRawClient>> guessers;
  {
    WorkerGate gate(host->Passwords());
    for (size_t i = 0; i < kGuesses; ++i) {
      guessers.push_back(std::make_unique<ZpRawClient>(host->Port(), &packets, "127.0.0.2"));
      guessers.back()->Send(ZpCommand::cmdLogin, [&](TzpNetPacket& p) {
        p.WriteText("guess-" + std::to_string(i)).WriteText("x").WriteInt32(1);
      });
    }
    ASSERT_TRUE(WaitOnLoop([&] {
      size_t n = 0;
      for (TzpSession* s : host->Sessions().All()) n += s->busy;
      return n == kGuesses;
    }));
  }
  size_t checked = 0, unchecked = 0;
  for (auto& g : guessers) {
    PacketPtr reply = g->WaitFor(ZpCommand::cmdLogin);
    ASSERT_TRUE(reply);
    checked += reply->p->ErrorText() == TzpLoginHandler::kLoginFailedText;
    unchecked += reply->p->ErrorText() == TzpLoginHandler::kBackedOffText;
  }
  EXPECT_EQ(checked + unchecked, kGuesses);
  // The free failures, and what had started before the last of them came back.
  EXPECT_LE(checked, kAddressFree + TzpPasswordQueue::kMaxRunningPerAddress);
  EXPECT_GE(unchecked, kGuesses - kAddressFree - TzpPasswordQueue::kMaxRunningPerAddress);
}

}  // namespace
