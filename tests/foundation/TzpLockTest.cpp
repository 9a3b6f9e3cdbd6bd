/*
 * Checks that the lock manager gives one lock per owner address, and that a lock can be taken
 * again by the thread holding it while still excluding other threads.
 */
#include "foundation/TzpLock.h"

#include <gtest/gtest.h>

#include <thread>

TEST(TzpLockMgr, SameOwnerSameLockOtherOwnerOther) {
  TzpLockMgr mgr;
  int a = 0, b = 0;
  TzpLock* la = mgr.GetLock(&a);
  EXPECT_EQ(la, mgr.GetLock(&a));
  EXPECT_NE(la, mgr.GetLock(&b));
  EXPECT_EQ(mgr.Count(), 2u);
}

TEST(TzpLock, ReentrantAndExclusive) {
  TzpLockMgr mgr;
  TzpLock* l = mgr.GetLock(&mgr);
  long counter = 0;
  auto work = [&] {
    for (int i = 0; i < 20000; ++i) {
      TzpAutoLock outer(l);
      TzpAutoLock inner(l);  // re-entry by the owning thread does not block
      ++counter;
    }
  };
  std::thread t1(work), t2(work);
  t1.join();
  t2.join();
  EXPECT_EQ(counter, 40000);
}
