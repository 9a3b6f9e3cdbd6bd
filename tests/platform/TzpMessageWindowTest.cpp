#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "platform/TzpMessageWindow.h"

namespace {

// A payload a posted call holds: the test keeps a weak view of it to see when it is freed.
struct Payload {
  int value = 7;
};

}  // namespace

TEST(TzpMessageWindowPostCall, RunsWithItsPayloadThenFreesIt) {
  zp::TzpPlainMessageLoop loop;
  zp::TzpMessageWindow win([](uint32_t, uintptr_t, intptr_t) {});
  auto payload = std::make_shared<Payload>();
  std::weak_ptr<Payload> seen = payload;
  int got = 0;
  std::thread poster([&, p = std::move(payload)]() mutable {
    EXPECT_TRUE(win.PostCall([&got, p = std::move(p)] { got = p->value; }));
  });
  poster.join();
  EXPECT_FALSE(seen.expired());  // queued: the call holds it
  EXPECT_EQ(loop.ProcessPending(), 1u);
  EXPECT_EQ(got, 7);
  EXPECT_TRUE(seen.expired());
}

TEST(TzpMessageWindowPostCall, WindowGoneBeforeDeliveryDropsTheCallAndItsPayload) {
  zp::TzpPlainMessageLoop loop;
  auto win = std::make_unique<zp::TzpMessageWindow>([](uint32_t, uintptr_t, intptr_t) {});
  auto payload = std::make_shared<Payload>();
  std::weak_ptr<Payload> seen = payload;
  bool ran = false;
  ASSERT_TRUE(win->PostCall([&ran, p = std::move(payload)] { ran = true; }));
  EXPECT_FALSE(seen.expired());  // queued: the window holds it
  win.reset();
  EXPECT_TRUE(seen.expired());  // freed by the window as it went, not whenever the loop gets to it
  EXPECT_EQ(loop.ProcessPending(), 1u);
  EXPECT_FALSE(ran);
}

TEST(TzpMessageWindowPostCall, LoopDestroyedWithTheCallQueuedFreesThePayload) {
  auto payload = std::make_shared<Payload>();
  std::weak_ptr<Payload> seen = payload;
  bool ran = false;
  {
    zp::TzpPlainMessageLoop loop;
    zp::TzpMessageWindow win([](uint32_t, uintptr_t, intptr_t) {});
    ASSERT_TRUE(win.PostCall([&ran, p = std::move(payload)] { ran = true; }));
    EXPECT_FALSE(seen.expired());
  }
  EXPECT_FALSE(ran);
  EXPECT_TRUE(seen.expired());
}

TEST(TzpMessageWindowPostCall, ClosedWindowRefusesAndTheCallerKeepsThePayload) {
  zp::TzpMessageWindow noLoop([](uint32_t, uintptr_t, intptr_t) {}, nullptr);
  auto payload = std::make_shared<Payload>();
  std::weak_ptr<Payload> seen = payload;
  EXPECT_FALSE(noLoop.PostCall([p = payload] {}));
  EXPECT_EQ(payload.use_count(), 1);  // the refused call is gone, the caller's copy stays
  EXPECT_FALSE(seen.expired());
}

// A payload whose destruction posts again (the last reference of something that reports its end)
// is freed with the window's and the loop's locks let go: dropping it must not deadlock.
TEST(TzpMessageWindowPostCall, PayloadFreedOutsideTheLoopLock) {
  zp::TzpPlainMessageLoop loop;
  auto win = std::make_unique<zp::TzpMessageWindow>([](uint32_t, uintptr_t, intptr_t) {});
  bool reported = false;
  std::shared_ptr<Payload> payload(new Payload, [&](Payload* p) {
    delete p;
    loop.PostCall([&] { reported = true; });
  });
  ASSERT_TRUE(win->PostCall([p = std::move(payload)] {}));
  win.reset();  // drops the call; its payload posts the report
  EXPECT_FALSE(reported);
  EXPECT_EQ(loop.ProcessPending(), 2u);  // the dropped call's empty turn, then the report
  EXPECT_TRUE(reported);
}
