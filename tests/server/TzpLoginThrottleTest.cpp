// The back-off of failed logins on its own, with a clock the test turns.
#include "server/TzpLoginThrottle.h"

#include <gtest/gtest.h>

namespace {

class ThrottleTest : public ::testing::Test {
 protected:
  ThrottleTest() {
    limits.accountFreeFailures = 3;
    limits.addressFreeFailures = 5;
    limits.firstDelayMs = 1000;
    limits.maxDelayMs = 8000;
    limits.forgetAfterMs = 60000;
    limits.clock = [this] { return now; };
  }
  // Admits and fails one check.
  void Fail(TzpLoginThrottle& t, const std::string& account, const std::string& address = "10.0.0.1") {
    ASSERT_TRUE(t.Admit(account, address));
    t.Finish(account, address, false);
  }

  TzpLoginLimits limits;
  uint64_t now = 1000000;
};

TEST_F(ThrottleTest, DelayDoublesAfterTheFreeFailuresUpToItsBound) {
  TzpLoginThrottle t(limits);
  const std::pair<uint32_t, uint64_t> cases[] = {{0, 0},    {2, 0},    {3, 1000}, {4, 2000},
                                                 {5, 4000}, {6, 8000}, {7, 8000}, {200, 8000}};
  for (const auto& [failures, delay] : cases) EXPECT_EQ(t.DelayAfter(failures, 3), delay) << failures;
}

TEST_F(ThrottleTest, ParallelChecksCountAgainstTheFreeFailures) {
  TzpLoginThrottle t(limits);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(t.Admit("alice", "10.0.0.1")) << i;
  EXPECT_FALSE(t.Admit("alice", "10.0.0.2"));  // a fourth at once would be a free guess too many
  EXPECT_TRUE(t.Admit("bob", "10.0.0.1"));
  t.Abandon("alice");
  EXPECT_TRUE(t.Admit("alice", "10.0.0.1"));
}

TEST_F(ThrottleTest, SuccessClearsTheAccountNotTheAddress) {
  limits.addressFreeFailures = 3;
  TzpLoginThrottle t(limits);
  Fail(t, "alice");
  Fail(t, "alice");
  ASSERT_TRUE(t.Admit("alice", "10.0.0.1"));
  t.Finish("alice", "10.0.0.1", true);
  Fail(t, "alice", "10.0.0.2");
  Fail(t, "alice", "10.0.0.2");
  EXPECT_TRUE(t.Admit("alice", "10.0.0.2"));  // two failures since the success: still free
  t.Abandon("alice");
  Fail(t, "bob");  // the third failure from 10.0.0.1 backs that address off
  EXPECT_TRUE(t.BackedOff("carol", "10.0.0.1"));
  EXPECT_FALSE(t.Admit("carol", "10.0.0.1"));
}

TEST_F(ThrottleTest, RecordsAreForgottenAfterAQuietWhile) {
  TzpLoginThrottle t(limits);
  for (int i = 0; i < 3; ++i) Fail(t, "alice", "10.0.0." + std::to_string(i));
  EXPECT_FALSE(t.Admit("alice", "10.0.0.9"));
  now += limits.firstDelayMs;
  Fail(t, "alice");  // one at a time once backed off: still counted
  now += limits.forgetAfterMs;
  // Forgotten: the free failures are there again, several at once.
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(t.Admit("alice", "10.0.0.9")) << i;
}

}  // namespace
