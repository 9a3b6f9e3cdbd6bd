/*
 * Tests the port table through which the core reaches UI handlers. A registration installs its
 * handlers on construction and, on destruction, clears only the ports that still hold them. Calls
 * through an empty port do nothing and return false. Taking away the file handler waits until a
 * call already inside it has returned.
 */
#include "ports/TzpUiPorts.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace {

// Empty handlers; only the object's address is compared.
class NullMainUi : public TzpMainUi {
 public:
  void LoginResult(bool, const std::string&) override {}
  void CompanyLoaded(const std::string&) override {}
  void RefreshMyPanel() override {}
  void LoggedInElsewhere() override {}
  void PasswordChangeResult(bool, const std::string&) override {}
  bool ConfirmQuitTeam(const std::string&) override { return false; }
  void NotifyUserOnline(TzpUser*) override {}
};

// A file handler whose first event blocks until released.
class BlockingFileHandler : public TzpFileHandler {
 public:
  void OnFilePacket(TzpCommUnit*, TzpNetPacket*) override { ++packets; }
  // Reports entry, blocks until the test releases it, then sets done, so the test can hold a call
  // inside the handler.
  void PostFileEvent(uint32_t, const std::string&, const std::string&) override {
    entered.set_value();
    release.get_future().wait();
    done = true;
  }
  std::atomic<int> packets{0};
  std::atomic<bool> done{false};
  std::promise<void> entered, release;
};

TEST(TzpUiPorts, RegistrationSetsAndTakesAwayOnlyItsOwnPorts) {
  TzpUiPorts ports;
  NullMainUi first, second;
  EXPECT_EQ(ports.MainUi(), nullptr);
  {
    ZpUiRegistration a(ports, &first);
    EXPECT_EQ(ports.MainUi(), &first);
    {
      ZpUiRegistration b(ports, &second);
      EXPECT_EQ(ports.MainUi(), &second);
    }
    // b took away its own port only; a's was replaced and stays gone.
    EXPECT_EQ(ports.MainUi(), nullptr);
    // c registers second again and goes at the end of the block, leaving no main UI, and file
    // calls with no handler return false.
    ZpUiRegistration c(ports, &second);
  }
  EXPECT_EQ(ports.MainUi(), nullptr);
  EXPECT_FALSE(ports.FilePacket(nullptr, nullptr));
  EXPECT_FALSE(ports.FileEvent(1125, "f", ""));
}

TEST(TzpUiPorts, TakingAwayTheFileHandlerWaitsForACallInside) {
  TzpUiPorts ports;
  BlockingFileHandler handler;
  // Only the file handler is given; the other ports stay empty.
  auto registration = std::make_unique<ZpUiRegistration>(ports, nullptr, nullptr, &handler);
  EXPECT_TRUE(ports.FilePacket(nullptr, nullptr));
  EXPECT_EQ(handler.packets, 1);

  std::thread network([&] { ports.FileEvent(1125, "f", ""); });
  handler.entered.get_future().wait();
  // The registration goes only after the call inside has returned.
  auto unregistered = std::async(std::launch::async, [&] {
    registration.reset();
    return handler.done.load();
  });
  handler.release.set_value();
  EXPECT_TRUE(unregistered.get());
  network.join();
  // With the registration gone, FilePacket finds no handler and returns false.
  EXPECT_FALSE(ports.FilePacket(nullptr, nullptr));
}

}  // namespace
