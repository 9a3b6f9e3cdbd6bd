// The client core against the real server in one process: a backlog of kept messages larger than
// the largest frame the client takes arrives whole, in several 163 replies, each taken.
#include <set>

#include "ZpKeptTestSupport.h"
#include "ZpTempDir.h"
#include "chat/TzpChatCore.h"
#include "filetransfer/TzpFileSocket.h"
#include "filetransfer/TzpFileTransferMgr.h"
#include "platform/ZpIniFile.h"
#include "ports/TzpChatView.h"
#include "ports/TzpMainUi.h"
#include "ports/TzpUiPorts.h"
#include "session/TzpClientMgr.h"
#include "session/TzpClientThreadPool.h"
#include "storage/TzpClientConfig.h"
#include "storage/TzpMemorySecretStore.h"

#include "ZpClientCoreSupport.h"

namespace {

using namespace zptest;

// The messages the chat core shows, in order.
class ShownMessages : public TzpChatView {
 public:
  void ShowMessage(const TzpReceivedMessage& m) override {
    ids.push_back(m.body.msgID);
    bytes += m.body.content.Size();
  }
  void ShowPicture(const TzpReceivedPicture&) override {}
  void ShowShake(bool, const std::string&, const std::string&) override {}
  void TeamMembersChanged(const std::string&, const std::string&) override {}
  std::vector<std::string> ids;
  size_t bytes = 0;
};

// The file panel's notices are not looked at here.
class NoFileNotices : public TzpFileNoticeSink {
 public:
  void OfferArrived(const TzpFileItem&, const std::string&) override {}
  void Notice(const TzpFileNotice&) override {}
};

class KeptBacklogClientTest : public ServerTest {
 protected:
  void SetUp() override {
    ServerTest::SetUp();
    mgr = MakeClientCore(programDir, tmp.Path() + "docs", host->Port());
    chat =
        std::make_unique<TzpChatCore>(shown, mgr->Data(), mgr->Config(), mgr->Globals(), *mgr, mgr->Models());
    registration = std::make_unique<ZpUiRegistration>(mgr->Ui(), &ui, chat.get());
    // The file connection, which the request for offline data needs.
    files = std::make_unique<TzpFileTransferMgr>(fileNotices, mgr->FileSocket(), mgr->UdpSocket(), *mgr,
                                                 mgr->Config(), mgr->Globals(), mgr->Ui());
  }
  void TearDown() override {
    files.reset();
    registration.reset();
    chat.reset();
    mgr.reset();
    ServerTest::TearDown();
  }

  bool Run(const std::function<bool()>& done) { return loop.RunUntil(done, kWaitMs); }

  ZpTempDir tmp;
  std::string programDir = tmp.Path() + "program/";
  zp::TzpPlainMessageLoop loop;
  ZpLoginUi ui;
  ShownMessages shown;
  NoFileNotices fileNotices;
  std::unique_ptr<TzpClientMgr> mgr;
  std::unique_ptr<TzpChatCore> chat;
  std::unique_ptr<ZpUiRegistration> registration;
  std::unique_ptr<TzpFileTransferMgr> files;
};

TEST_F(KeptBacklogClientTest, ABacklogAboveTheClientsFrameLimitArrivesWhole) {
  constexpr size_t kMessageBytes = size_t(1) << 20;
  constexpr int kMessages = int(TzpClientBL::kMaxMessagingFrameBytes / kMessageBytes) + 2;
  auto b = Online(bob);
  std::vector<std::string> ids;
  for (int i = 0; i < kMessages; ++i) {
    ids.push_back("backlog-" + std::to_string(i));
    b->SendBody(ZpCommand::cmdChatMessage,
                MessageBody(alice.userID, bob.userID, ids.back(), RandomContent(kMessageBytes, uint32_t(i))));
    if (i % 8 == 7) Sync(*b);
  }
  Sync(*b);

  mgr->Connect();
  mgr->Login(alice.login, alice.password, 1);
  ASSERT_TRUE(Run([&] { return ui.result == 1; }));
  ASSERT_TRUE(Run([&] { return mgr->FileSocket().IsLoggedIn(); }));
  ASSERT_TRUE(Run([&] { return mgr->RequestOfflineData(); }));
  // Page after page: each must come within the wait (a sanitizer makes the whole take long).
  for (size_t before = 0; shown.ids.size() < ids.size(); before = shown.ids.size())
    ASSERT_TRUE(Run([&] { return shown.ids.size() > before; })) << shown.ids.size() << " shown";
  EXPECT_EQ(shown.ids, ids);
  EXPECT_EQ(shown.bytes, size_t(kMessages) * kMessageBytes);
  // The server forgets each page once it is written: nothing waits any more.
  EXPECT_TRUE(WaitOnLoop(
      [&] { return host->Store().Kept().Usage(alice.userID, TzpKeptRole::kRecipient).count == 0; }));
}

}  // namespace
