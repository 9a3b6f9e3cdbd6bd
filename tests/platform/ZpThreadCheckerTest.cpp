#include <gtest/gtest.h>

#include <thread>

#include "platform/TzpMessageWindow.h"
#include "platform/ZpThreadChecker.h"

namespace {

// A single-thread object as the engine and the client write them.
class Counter {
 public:
  void Bump() {
    ZP_ASSERT_ON_THREAD(thread_);
    ++count_;
  }
  void Rebind() { thread_.Rebind(); }
  int count_ = 0;

 private:
  zp::ZpThreadChecker thread_{"Counter"};
};

void OnOtherThread(const std::function<void()>& fn) {
  std::thread t(fn);
  t.join();
}

class ZpThreadCheckerDeathTest : public ::testing::Test {
 protected:
  void SetUp() override {
#if !ZPROV_THREAD_CHECKS
    GTEST_SKIP() << "built without ZPROV_THREAD_CHECKS";
#endif
    GTEST_FLAG_SET(death_test_style, "threadsafe");
  }
};

}  // namespace

TEST_F(ZpThreadCheckerDeathTest, OwnerThreadPassesAnyOtherAborts) {
  Counter c;
  c.Bump();
  EXPECT_EQ(c.count_, 1);
  // The message names the function, the object and both threads.
  EXPECT_DEATH(OnOtherThread([&] { c.Bump(); }),
               "thread check failed: void .*Counter::Bump\\(\\) on Counter 0x[0-9a-f]+ "
               "called on thread [0-9]+ \\(tid [0-9]+\\); it belongs to thread [0-9]+ \\(tid [0-9]+\\)");
}

TEST_F(ZpThreadCheckerDeathTest, RebindHandsTheObjectToAnotherThread) {
  Counter c;
  // Built here, handed to a worker that binds it before use: the worker may use it ...
  OnOtherThread([&] {
    c.Rebind();
    c.Bump();
  });
  EXPECT_EQ(c.count_, 1);
  // ... and the building thread no longer may.
  EXPECT_DEATH(c.Bump(), "Counter::Bump");
}

TEST_F(ZpThreadCheckerDeathTest, PlainLoopRunsOnlyOnItsThread) {
  zp::TzpPlainMessageLoop loop;
  int ran = 0;
  loop.PostCall([&] { ++ran; });
  EXPECT_DEATH(OnOtherThread([&] { loop.ProcessPending(); }), "TzpPlainMessageLoop::ProcessPending");
  // Posting and quitting stay open to every thread.
  OnOtherThread([&] {
    loop.PostCall([&] { ++ran; });
    loop.Quit();
  });
  EXPECT_EQ(loop.ProcessPending(), 2u);
  EXPECT_EQ(ran, 2);
}
