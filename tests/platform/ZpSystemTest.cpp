/*
 * Covers the platform helpers. Text converts between UTF-8, the wire code page and UTF-16LE, and
 * dates are day numbers with a fixed zero day. A message window delivers posted messages on the
 * thread that runs the loop. Messages posted to a window are dropped if it is destroyed before
 * delivery.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/TzpMessageWindow.h"
#include "platform/ZpCodePage.h"
#include "platform/ZpDateTime.h"
#include "platform/ZpIniFile.h"
#include "platform/ZpSystem.h"

namespace fs = std::filesystem;

TEST(ZpCodePage, RoundTripsAndGbkBytes) {
  struct Case {
    std::string utf8;
    std::string wire;
  } cases[] = {{"abc", "abc"},
               {"中文", "\xD6\xD0\xCE\xC4"},
               {"€", "\x80"},  // the euro sign as the Windows code page writes it
               {"价€5€",
                "\xBC\xDB\x80"
                "5\x80"},
               {"", ""}};
  // Each case must convert both ways exactly, so the listed wire bytes are the one form writing
  // produces.
  for (const auto& c : cases) {
    EXPECT_EQ(zp::Utf8ToWire(c.utf8), c.wire);
    EXPECT_EQ(zp::WireToUtf8(c.wire), c.utf8);
  }
  EXPECT_EQ(zp::WireToUtf8("\xA2\xE3"), "€");  // the GB18030 form still reads as the euro sign
  // Reading, writing and reading again gives the same text, so an odd byte pair reads stably.
  EXPECT_EQ(zp::WireToUtf8("\x81\x80"), zp::WireToUtf8(zp::Utf8ToWire(zp::WireToUtf8("\x81\x80"))));
  EXPECT_NE(zp::WireToUtf8("\x81\x80"), "\xEF\xBF\xBD€");  // 0x80 as a trail byte is part of its character
  EXPECT_EQ(zp::WireToUtf8(zp::Utf8ToWire("😀")), "😀");     // 4-byte GB18030
  EXPECT_EQ(zp::Utf16LeToUtf8(zp::Utf8ToUtf16Le("张三 ok")), "张三 ok");
  EXPECT_EQ(zp::WireToUtf8("a\xD6"), "a\xEF\xBF\xBD");  // truncated double-byte character
}

TEST(ZpDateTime, DayCounts) {
  // Dates count days from 1899-12-30, so that date is day 0 and 2013-12-03 is day 41611.
  EXPECT_EQ(zp::EncodeDate(1899, 12, 30), 0.0);
  EXPECT_EQ(zp::EncodeDate(2013, 12, 3), 41611.0);
  EXPECT_EQ(zp::FormatDateTime(zp::EncodeDateTime(2026, 12, 13, 8, 5, 9)), "2026-12-13 08:05:09");
  double now = zp::Now();
  // A round trip through time_t can lose the fraction of a second, so one second (1/86400 of a
  // day) is allowed.
  EXPECT_NEAR(zp::FromTimeT(zp::ToTimeT(now)), now, 1.0 / 86400);
}

// The handler records msg + wParam, so got[i] == 1000 + i proves post order, and rightThread
// proves each call ran on the test thread that runs the loop.
TEST(TzpMessageWindow, DeliversInPostOrderOnTheLoopThread) {
  zp::TzpPlainMessageLoop loop;
  std::vector<uint32_t> got;
  const auto loopThread = std::this_thread::get_id();
  bool rightThread = true;
  zp::TzpMessageWindow win([&](uint32_t msg, uintptr_t w, intptr_t) {
    rightThread = rightThread && std::this_thread::get_id() == loopThread;
    got.push_back(msg + static_cast<uint32_t>(w));
  });
  std::thread a([&] {
    for (uint32_t i = 0; i < 500; ++i) win.Post(1000, i);
  });
  a.join();
  EXPECT_TRUE(loop.RunUntil([&] { return got.size() == 500; }, 5000));
  for (uint32_t i = 0; i < 500; ++i) ASSERT_EQ(got[i], 1000 + i);
  EXPECT_TRUE(rightThread);
}

TEST(TzpMessageWindow, MessagesToADestroyedWindowAreDropped) {
  zp::TzpPlainMessageLoop loop;
  int calls = 0;
  auto* win = new zp::TzpMessageWindow([&](uint32_t, uintptr_t, intptr_t) { ++calls; });
  EXPECT_TRUE(win->Post(1));
  // The window is deleted with its message still queued; the later ProcessPending must not reach
  // its handler.
  delete win;
  loop.ProcessPending();
  EXPECT_EQ(calls, 0);
}
