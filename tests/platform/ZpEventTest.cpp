/*
 * Checks two kinds of event and the queue's post order. An event built with true stays set through
 * waits, and one built with false is cleared by the wait that sees it. WaitForAny returns the
 * index of the earliest set event in its list, or kWaitTimeout.
 */
#include "platform/ZpEvent.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/ZpCompletionQueue.h"

using zp::ZpEvent;

TEST(ZpEvent, ManualStaysSetAutoIsConsumed) {
  ZpEvent manual(true), autoEv(false);
  manual.Set();
  autoEv.Set();
  EXPECT_TRUE(manual.Wait(0));
  EXPECT_TRUE(manual.Wait(0));
  EXPECT_TRUE(autoEv.Wait(0));
  EXPECT_FALSE(autoEv.Wait(0));
  manual.Reset();
  EXPECT_FALSE(manual.Wait(10));
}

TEST(ZpEvent, WaitForAnyEarliestInListWinsAndTimesOut) {
  // c starts unset, so the first WaitForAny times out after 20 ms.
  ZpEvent a(false), b(false), c(true);
  EXPECT_EQ(ZpEvent::WaitForAny({&a, &b, &c}, 20), zp::kWaitTimeout);
  // b at index 1 beats c at index 2 while both are set; once b is consumed, c wins every call.
  b.Set();
  c.Set();
  EXPECT_EQ(ZpEvent::WaitForAny({&a, &b, &c}, 0), 1);  // b consumed
  EXPECT_EQ(ZpEvent::WaitForAny({&a, &b, &c}, 0), 2);  // c is manual: stays
  EXPECT_EQ(ZpEvent::WaitForAny({&a, &b, &c}, 0), 2);
}

TEST(ZpEvent, WakesAWaiterOnAnotherThread) {
  ZpEvent a(false), b(false);
  int got = -2;
  std::thread t([&] { got = ZpEvent::WaitForAny({&a, &b}); });
  b.Set();
  t.join();
  EXPECT_EQ(got, 1);
  // The wait that woke the other thread consumed b.
  EXPECT_FALSE(b.IsSet());
}

// An empty queue times out after 10 ms; then one poster's completions arrive in order, each with
// bytes twice its key.
TEST(ZpCompletionQueue, DeliversInPostOrderAndTimesOut) {
  zp::ZpCompletionQueue q;
  zp::ZpCompletion c;
  EXPECT_FALSE(q.Get(c, 10));
  std::thread t([&] {
    for (uintptr_t k = 1; k <= 100; ++k) q.Post({k, uint32_t(k * 2), nullptr, 0});
  });
  for (uintptr_t k = 1; k <= 100; ++k) {
    ASSERT_TRUE(q.Get(c, zp::kInfinite));
    EXPECT_EQ(c.key, k);
    EXPECT_EQ(c.bytes, k * 2);
  }
  t.join();
}
