/*
 * Tests a completion queue that hands a posted completion straight to the thread that began
 * waiting most recently, and queues it for a later Get when no thread is waiting. A completion
 * posted by the thread that is working through the queue also stays queued. Most tests start
 * blocking Taker threads and poll WaitingCount until they are parked. They then Post and read
 * which taker's key changed. Further tests cover the take hook, work items run by the taking
 * thread, waits that time out, and a stress run with three posters and three takers.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/ZpCompletionQueue.h"
#include "platform/ZpEvent.h"

namespace {

using namespace std::chrono_literals;
using zp::ZpCompletion;
using zp::ZpCompletionQueue;

// Polls f every millisecond for up to 20 seconds and returns false on timeout, so a hang becomes a
// failed assertion instead of a stuck test.
bool WaitUntil(const std::function<bool()>& f) {
  const auto end = std::chrono::steady_clock::now() + 20s;
  while (!f()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// A thread that takes one completion and reports its key.
struct Taker {
  // The thread blocks in Get with no timeout, and the destructor joins it, so each Taker needs a
  // completion before it leaves scope or the join waits.
  explicit Taker(ZpCompletionQueue& q)
      : thread([this, &q] {
          ZpCompletion c;
          if (q.Get(c, zp::kInfinite)) key = c.key;
        }) {}
  ~Taker() { thread.join(); }
  // Atomic because the test thread polls key while the taker thread writes it; 0 means nothing
  // taken yet.
  std::atomic<uintptr_t> key{0};
  std::thread thread;
};

// Waiting for each count in turn makes second the later waiter, so key 1 goes to second, and key 2
// then goes to first.
TEST(ZpCompletionQueue, HandsACompletionToTheThreadThatWaitedLast) {
  ZpCompletionQueue q;
  Taker first(q);
  ASSERT_TRUE(WaitUntil([&] { return q.WaitingCount() == 1; }));
  Taker second(q);
  ASSERT_TRUE(WaitUntil([&] { return q.WaitingCount() == 2; }));
  q.Post({1, 0, nullptr, 0});
  ASSERT_TRUE(WaitUntil([&] { return second.key == 1; }));
  EXPECT_EQ(first.key, 0u);
  EXPECT_EQ(q.Size(), 0u);  // handed over, never queued
  q.Post({2, 0, nullptr, 0});
  ASSERT_TRUE(WaitUntil([&] { return first.key == 2; }));
}

TEST(ZpCompletionQueue, TakeHookRunsOncePerCompletionHandedOrQueued) {
  ZpCompletionQueue q;
  std::atomic<int> taken{0};
  // The hook counts takes. A hand-over runs it during Post, a queued completion runs it only when
  // Get removes it, and a Get on an empty queue does not run it.
  q.SetTakeHook([&] { ++taken; });
  {
    Taker t(q);
    ASSERT_TRUE(WaitUntil([&] { return q.WaitingCount() == 1; }));
    q.Post({1, 0, nullptr, 0});  // handed: the hook runs on this thread, before the taker runs
    EXPECT_EQ(taken, 1);
  }
  q.Post({2, 0, nullptr, 0});
  EXPECT_EQ(taken, 1);  // queued, not taken yet
  ZpCompletion c;
  ASSERT_TRUE(q.Get(c, 0));
  EXPECT_EQ(c.key, 2u);
  EXPECT_EQ(taken, 2);
  EXPECT_FALSE(q.Get(c, 0));
  EXPECT_EQ(taken, 2);
}

// After a successful Get this thread is working through the queue, so its own post is queued for
// it instead of going to the waiting taker.
TEST(ZpCompletionQueue, ACompletionPostedWhileWorkingThroughTheQueueStaysForThePoster) {
  ZpCompletionQueue q;
  ZpCompletion c;
  q.Post({1, 0, nullptr, 0});
  ASSERT_TRUE(q.Get(c, 0));  // this thread now works through the queue
  Taker other(q);
  ASSERT_TRUE(WaitUntil([&] { return q.WaitingCount() == 1; }));
  q.Post({2, 0, nullptr, 0});
  EXPECT_EQ(q.Size(), 1u);
  EXPECT_EQ(q.WaitingCount(), 1u);
  ASSERT_TRUE(q.Get(c, 0));
  EXPECT_EQ(c.key, 2u);
  std::thread([&] { q.Post({3, 0, nullptr, 0}); }).join();  // from outside: handed over
  ASSERT_TRUE(WaitUntil([&] { return other.key == 3; }));
}

// Work items post the completion whose key they carry, as the socket layer's work does.
ZpCompletionQueue* gWorkQueue = nullptr;
std::atomic<std::thread::id> gWorkThread;
// Work function: ignores its second argument and posts a plain completion with the same key,
// recording the thread it ran on.
void PostFromWork(uintptr_t key, uint32_t) {
  gWorkThread = std::this_thread::get_id();
  gWorkQueue->Post({key, 0, nullptr, 0});
}

// Get never returns a completion that has a work function: it runs the work on its own thread and
// returns what the work posted. The hook count rises once per work item, not again for the posted
// completion.
TEST(ZpCompletionQueue, WorkItemsRunOnTheTakingThreadAndAreNotReturned) {
  ZpCompletionQueue q;
  gWorkQueue = &q;
  std::atomic<int> taken{0};
  q.SetTakeHook([&] { ++taken; });
  q.Post({7, 0, nullptr, 0, &PostFromWork});
  ZpCompletion c;
  ASSERT_TRUE(q.Get(c, 0));
  EXPECT_EQ(c.key, 7u);  // the completion the work posted, not the work item
  EXPECT_EQ(c.work, nullptr);
  EXPECT_EQ(gWorkThread.load(), std::this_thread::get_id());
  EXPECT_EQ(taken, 1);
  Taker t(q);  // a waiting thread is handed the work and takes what it posts itself
  ASSERT_TRUE(WaitUntil([&] { return q.WaitingCount() == 1; }));
  std::thread([&] { q.Post({8, 0, nullptr, 0, &PostFromWork}); }).join();
  ASSERT_TRUE(WaitUntil([&] { return t.key == 8; }));
  EXPECT_EQ(gWorkThread.load(), t.thread.get_id());
  EXPECT_EQ(q.Size(), 0u);
  EXPECT_EQ(taken, 2);
}

// A timed-out Get must unregister itself; the later post finds no waiter and lands in the queue.
TEST(ZpCompletionQueue, TimedOutWaiterLeavesNothingBehind) {
  ZpCompletionQueue q;
  ZpCompletion c;
  EXPECT_FALSE(q.Get(c, 30));
  EXPECT_EQ(q.WaitingCount(), 0u);
  std::thread([&] { q.Post({4, 0, nullptr, 0}); }).join();
  EXPECT_EQ(q.Size(), 1u);
}

TEST(ZpCompletionQueue, ManyPostersAndTakersLoseNothing) {
  ZpCompletionQueue q;
  // Odd keys carry bytes 1, and the taker that gets one reposts it with bytes 0, so each odd key
  // is taken twice.
  constexpr int kPosters = 3, kTakers = 3, kEach = 20000;
  std::atomic<uint64_t> sum{0};
  std::atomic<int> count{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kTakers; ++t)
    threads.emplace_back([&] {
      for (;;) {
        ZpCompletion c;
        q.Get(c, zp::kInfinite);
        // Key 0 is the stop signal, posted once per taker after every count is in.
        if (c.key == 0) return;
        sum += c.key;
        ++count;
        if (c.bytes) q.Post({c.key, 0, nullptr, 0});  // a completion of its own, taken back later
      }
    });
  std::vector<std::thread> posters;
  for (int p = 0; p < kPosters; ++p)
    posters.emplace_back([&] {
      for (uintptr_t k = 1; k <= kEach; ++k) q.Post({k, uint32_t(k % 2), nullptr, 0});
    });
  for (auto& p : posters) p.join();
  // 3 * (20000 + 10000) = 90000 takes: every key once, plus a repost of each poster's 10000 odd
  // keys.
  const int expected = kPosters * (kEach + kEach / 2);
  ASSERT_TRUE(WaitUntil([&] { return count == expected; }));
  for (int t = 0; t < kTakers; ++t) q.Post({0, 0, nullptr, 0});
  for (auto& t : threads) t.join();
  uint64_t odd = 0;
  // odd = 1 + 3 + ... + 19999 = 10000² = 100000000, so the expected sum is 3 * (200010000 +
  // 100000000).
  for (uint64_t k = 1; k <= kEach; k += 2) odd += k;
  EXPECT_EQ(sum, kPosters * (uint64_t(kEach) * (kEach + 1) / 2 + odd));
}

}  // namespace
