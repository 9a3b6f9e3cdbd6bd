/*
 * Tests of the worker thread pools, built on a gate that blocks every dispatched item until the
 * test opens it, so a test can hold workers busy and count how many entered and finished. With the
 * gate closed, tests check that the pool adds a worker when all are busy but never past its
 * maximum, and that shutdown either waits for a busy worker or abandons it. With the gate open,
 * they check that idle workers are trimmed to the minimum and that key 0 is refused before
 * anything is queued. A last test drives the logic pool and checks that every reference it took on
 * a unit and a packet is given back, even when a handler throws.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <thread>

#include "foundation/TzpNetPacketAllocator.h"
#include "net/TzpCommUnit.h"
#include "net/TzpLogicThreadPool.h"
#include "net/TzpThread.h"
#include "net/TzpThreadPool.h"

namespace {

using namespace std::chrono_literals;

// Workers block in Process until released; the test counts them.
struct Gate {
  std::mutex m;
  std::condition_variable cv;
  bool open = false;
  int inside = 0;
  int done = 0;
  // Counts the caller in and wakes WaitInside before blocking, then counts it done once the gate
  // opens; both counts change only under the mutex.
  void Enter() {
    std::unique_lock<std::mutex> lk(m);
    ++inside;
    cv.notify_all();
    cv.wait(lk, [this] { return open; });
    ++done;
    cv.notify_all();
  }
  void Open() {
    std::lock_guard<std::mutex> lk(m);
    open = true;
    cv.notify_all();
  }
  // Read under the lock: a worker that counted itself done has also finished with the gate.
  int Done() {
    std::lock_guard<std::mutex> lk(m);
    return done;
  }
  // Bounded at 20 seconds, so a worker that never arrives fails the assertion instead of hanging
  // the test.
  bool WaitInside(int n) {
    std::unique_lock<std::mutex> lk(m);
    return cv.wait_for(lk, 20s, [&] { return inside >= n; });
  }
};

class GateWorker : public TzpPoolWorkerThread {
 public:
  GateWorker(TzpIOCP* port, TzpEvent* ev, TzpThreadPool* pool, Gate* g)
      : TzpPoolWorkerThread(port, ev, pool), g_(g) {}
  // Every item blocks in the gate, whatever its key, size or object.
  void Process(uintptr_t, uint32_t, void*) override { g_->Enter(); }

 private:
  Gate* g_;
};

class GatePool : public TzpThreadPool {
 public:
  // Starts the pool at construction; the destructor waits without limit for every worker, so a
  // worker left in a closed gate would keep that wait going, and the tests open the gate or shut
  // the pool down first.
  GatePool(TzpLockMgr* locks, Gate* g, uint32_t initial, uint32_t min, uint32_t max, uint32_t dormant,
           uint32_t maint)
      : TzpThreadPool(locks, initial, min, max, dormant, maint, 50, 50), g_(g) {
    Start();
  }
  ~GatePool() override { WaitForShutdownToComplete(zp::kInfinite, ZpOnTimeout::kKeepWaiting); }
  TzpPoolWorkerThread* CreateWorkerThread(TzpIOCP* port, TzpEvent* ev, TzpThreadPool* pool) override {
    return new GateWorker(port, ev, pool, g_);
  }

 private:
  Gate* g_;
};

// Polls every 5 ms and returns false once `limit` has passed.
bool WaitUntil(const std::function<bool()>& f, std::chrono::milliseconds limit = 20s) {
  auto end = std::chrono::steady_clock::now() + limit;
  while (!f()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

TEST(TzpThread, WaitOnNeverStartedReturnsAtOnce) {
  TzpThread t;
  EXPECT_TRUE(t.Wait(0));
}

// Two workers to start, a maximum of three: the third item finds both workers inside the gate.
TEST(TzpThreadPool, GrowsByOneWhenAllBusyButNotBeyondMax) {
  TzpLockMgr locks;
  Gate gate;
  GatePool pool(&locks, &gate, 2, 2, 3, 3, 10000);
  ASSERT_TRUE(WaitUntil([&] { return pool.RunningCount() == 2; }));
  pool.Dispatch(1, 0, nullptr);
  pool.Dispatch(2, 0, nullptr);
  ASSERT_TRUE(gate.WaitInside(2));
  pool.Dispatch(3, 0, nullptr);  // all busy: a third worker is started for it
  ASSERT_TRUE(gate.WaitInside(3));
  EXPECT_EQ(pool.CreatedCount(), 3u);
  pool.Dispatch(4, 0, nullptr);  // at the maximum: nobody new, the item waits
  std::this_thread::sleep_for(400ms);
  EXPECT_EQ(pool.CreatedCount(), 3u);
  EXPECT_EQ(pool.ActiveCount(), 3);
  gate.Open();
  // All four finish once the gate opens, the fourth on a worker freed by one of the first three.
  ASSERT_TRUE(WaitUntil([&] { return gate.Done() == 4; }));
}

TEST(TzpThreadPool, TrimArithmetic) {
  struct Case {
    size_t running;
    int32_t active;
    uint32_t stops;
  } cases[] = {{10, 0, 3}, {6, 0, 1}, {5, 0, 0}, {10, 5, 0}, {10, 4, 1}, {4, 0, 0}};
  // With both trailing arguments 5: ten idle workers give 3 stops, six give 1, five or four give
  // none; among ten running, five busy give none and four busy give 1.
  for (const auto& c : cases)
    EXPECT_EQ(TzpThreadPool::DormantStopCount(c.running, c.active, 5, 5), c.stops)
        << c.running << "/" << c.active;
}

TEST(TzpThreadPool, IdleWorkersTrimmedDownToMinimum) {
  TzpLockMgr locks;
  Gate gate;
  gate.Open();
  GatePool pool(&locks, &gate, 10, 5, 10, 5, 30);
  // 10 -> 7 -> 5 over successive maintenance passes, never below the minimum.
  ASSERT_TRUE(WaitUntil([&] { return pool.RunningCount() == 5; }));
  // Stays at five well after the target is reached, so later maintenance passes stop no one.
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(pool.RunningCount(), 5u);
}

TEST(TzpThreadPool, ShutdownWaitsForEveryWorker) {
  TzpLockMgr locks;
  Gate gate;
  auto pool = std::make_unique<GatePool>(&locks, &gate, 3, 3, 3, 3, 10000);
  pool->Dispatch(1, 0, nullptr);
  ASSERT_TRUE(gate.WaitInside(1));
  std::thread opener([&] {
    std::this_thread::sleep_for(200ms);
    gate.Open();
  });
  // Blocks here until the opener releases the busy worker, about 200 ms in.
  pool->WaitForShutdownToComplete(zp::kInfinite, ZpOnTimeout::kKeepWaiting);
  EXPECT_EQ(gate.Done(), 1);  // the busy worker finished before shutdown returned
  EXPECT_EQ(pool->RunningCount(), 0u);
  opener.join();
}

TEST(TzpThreadPool, TerminateAbandonsAStuckWorker) {
  TzpLockMgr locks;
  Gate gate;
  auto pool = std::make_unique<GatePool>(&locks, &gate, 1, 1, 1, 1, 10000);
  pool->Dispatch(1, 0, nullptr);
  ASSERT_TRUE(gate.WaitInside(1));
  pool->WaitForShutdownToComplete(100, ZpOnTimeout::kAbandon);  // returns although the worker is still inside
  EXPECT_EQ(pool->RunningCount(), 0u);
  EXPECT_EQ(gate.Done(), 0);
  // The pool is freed while its worker is still blocked inside the gate, which lives on the test's
  // stack.
  pool.reset();
  gate.Open();  // the abandoned worker finishes on its own without touching the freed pool
  ASSERT_TRUE(WaitUntil([&] { return gate.Done() == 1; }));
  // Gives the abandoned thread time to return from Process before the gate goes out of scope.
  std::this_thread::sleep_for(50ms);
}

TEST(TzpThreadPool, KeyZeroRaisesAndQueuesNothing) {
  TzpLockMgr locks;
  Gate gate;
  gate.Open();
  GatePool pool(&locks, &gate, 1, 1, 1, 1, 10000);
  try {
    pool.Dispatch(0, 0, nullptr);
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    // The message names the method and the rejected key.
    EXPECT_STREQ(e.what(), "TzpThreadPool::Dispatch(), 0 is an invalid value for completionKey");
  }
  // With the gate open, the single worker takes both items in turn.
  pool.Dispatch(7, 0, nullptr);
  pool.Dispatch(8, 0, nullptr);
  ASSERT_TRUE(WaitUntil([&] { return gate.Done() == 2; }));
  // A queued key 0 would have reached the only worker first and stopped it: the items after it
  // would then have needed a new worker.
  EXPECT_EQ(pool.CreatedCount(), 1u);
  EXPECT_EQ(pool.RunningCount(), 1u);
}

// A logic pool whose workers count the items they finished.
class CountingLogicPool : public TzpLogicThreadPool {
 public:
  explicit CountingLogicPool(TzpLockMgr* locks) : TzpLogicThreadPool(locks, 1, 1, 2, 1, 500, 100, 500) {
    Start();
  }
  struct Worker : TzpLogicWorkerThread {
    Worker(TzpIOCP* p, TzpEvent* e, TzpThreadPool* pool, std::atomic<int>* n)
        : TzpLogicWorkerThread(p, e, pool), n_(n) {}
    // Counts only after the base Process returns, so reaching two shows that the handler's
    // exception did not escape Process.
    void Process(uintptr_t k, uint32_t t, void* o) override {
      TzpLogicWorkerThread::Process(k, t, o);
      ++*n_;
    }
    // Every read completion fails, so the pool's handling of a throwing handler is always
    // exercised.
    void OnReadCompleted(TzpCommUnit*, TzpNetPacket*) override { throw std::runtime_error("handler failed"); }
    std::atomic<int>* n_;
  };
  TzpPoolWorkerThread* CreateWorkerThread(TzpIOCP* p, TzpEvent* e, TzpThreadPool* pool) override {
    return new Worker(p, e, pool, &processed);
  }
  std::atomic<int> processed{0};
};

TEST(TzpLogicThreadPool, ReferencesReleasedForUnknownTypesAndFailingHandlers) {
  TzpLockMgr locks;
  TzpNetPacketAllocator packets(&locks);
  CountingLogicPool pool(&locks);
  TzpCommUnitAllocator units(50, &packets, &pool, nullptr, &locks);
  TzpCommUnit unit(&units, &packets, &pool, &locks, nullptr);
  // The test's own reference; after processing, only this one should remain.
  unit.AddRef();
  TzpNetPacket* p = packets.Get();
  // An event of type 9, then a read completion whose handler throws; each holds references on the
  // unit and the packet until its worker is done.
  pool.DispatchUnit(&unit, p, 9);
  pool.NotifyReadCompleted(&unit, p);  // its handler throws
  ASSERT_TRUE(WaitUntil([&] { return pool.processed == 2; }));
  EXPECT_EQ(unit.RefCount(), 1);
  EXPECT_EQ(p->RefCount(), 1);
  // A null unit raises before any reference on the packet is taken, so its count stays at the
  // test's one.
  EXPECT_THROW(pool.DispatchUnit(nullptr, p, kLogicReadCompleted), std::runtime_error);
  EXPECT_EQ(p->RefCount(), 1);
  p->Release();
}

}  // namespace
