// The client core (client manager, file socket, file transfer logic) against the real server in
// one process: alice is a client core, bob a scripted client.
#include <fstream>

#include "ZpFileServerTestSupport.h"
#include "ZpTempDir.h"
#include "filetransfer/TzpFileSocket.h"
#include "filetransfer/TzpFileTransferMgr.h"
#include "platform/ZpIniFile.h"
#include "ports/TzpMainUi.h"
#include "ports/TzpUiPorts.h"
#include "session/TzpClientMgr.h"
#include "storage/TzpClientConfig.h"
#include "storage/TzpMemorySecretStore.h"

#include "ZpClientCoreSupport.h"

namespace {

using namespace zptest;

// Collects what the file transfer manager reports: the ids whose items have started, each offer,
// and each final notice.
class Notices : public TzpFileNoticeSink {
 public:
  void ItemChanged(const TzpFileItem& item) override {
    if (item.started) started.insert(item.fileID);
  }
  void OfferArrived(const TzpFileItem& item, const std::string&) override { offers.push_back(item); }
  void Notice(const TzpFileNotice& n) override { notices.push_back(n); }
  // Returns the first notice for the id. The pointer refers into `notices`, so read it before the
  // loop runs again and a new notice can move the vector.
  const TzpFileNotice* Find(const std::string& fileID) const {
    for (const TzpFileNotice& n : notices)
      if (n.fileID == fileID) return &n;
    return nullptr;
  }
  std::set<std::string> started;
  std::vector<TzpFileItem> offers;
  std::vector<TzpFileNotice> notices;
};

// Reads the whole file as bytes. A missing file gives an empty string.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

class ClientCoreTest : public FileServerTest {
 protected:
  // The base SetUp starts the server before the client core is built with its port. The UI
  // registration and the file manager both sit on top of `mgr`.
  void SetUp() override {
    FileServerTest::SetUp();
    mgr = MakeClientCore(programDir, tmp.Path() + "docs", host->Port());
    registration = std::make_unique<ZpUiRegistration>(mgr->Ui(), &ui);
    files = std::make_unique<TzpFileTransferMgr>(sink, mgr->FileSocket(), mgr->UdpSocket(), *mgr,
                                                 mgr->Config(), mgr->Globals(), mgr->Ui());
  }
  // Destroys in reverse order: the file manager and the registration refer to `mgr`, so they go
  // first, and the server stops last.
  void TearDown() override {
    files.reset();
    registration.reset();
    mgr.reset();
    FileServerTest::TearDown();
  }

  // Pumps the client's message loop until `done` is true or kWaitMs passes, and reports which of
  // the two happened.
  bool Run(const std::function<bool()>& done) { return loop.RunUntil(done, kWaitMs); }

  // Alice logs in on both ports and asks for what waits for her.
  void LogIn() {
    // Waits for the login result 1, then for the file socket's own login. RequestOfflineData sits
    // inside the predicate, so it is retried on each turn until it returns true.
    mgr->Connect();
    mgr->Login(alice.login, alice.password, 1);
    ASSERT_TRUE(Run([&] { return ui.result == 1; }));
    ASSERT_TRUE(Run([&] { return mgr->FileSocket().IsLoggedIn(); }));
    ASSERT_TRUE(Run([&] { return mgr->RequestOfflineData(); }));
  }

  std::string LocalFile(const std::string& name, const std::string& data) {
    const std::string path = tmp.Path() + name;
    std::ofstream(path, std::ios::binary) << data;
    return path;
  }

  // Declared before `programDir`, because members are initialized in declaration order and
  // `programDir` uses `tmp.Path()`.
  ZpTempDir tmp;
  std::string programDir = tmp.Path() + "program/";
  zp::TzpPlainMessageLoop loop;
  ZpLoginUi ui;
  Notices sink;
  std::unique_ptr<TzpClientMgr> mgr;
  std::unique_ptr<ZpUiRegistration> registration;
  std::unique_ptr<TzpFileTransferMgr> files;
};

TEST_F(ClientCoreTest, OfflineFileWaitingAtLoginIsReceived) {
  constexpr char kFileID[] = "d0000000-0000-4000-8000-000000000004";
  Party b = Join(bob);
  // One chunk plus 10 bytes, so the upload needs two chunks.
  const std::string data = RandomBytes(size_t(kChunk) + 10, 31);
  // The name sent carries "../../". The offer shows only "名单.txt", and the saved file must land
  // under the receive directory.
  ASSERT_NO_FATAL_FAILURE(Upload(*b.file, false, alice.userID, bob.userID, kFileID, "../../名单.txt", data));
  SyncFile(*b.file);

  ASSERT_NO_FATAL_FAILURE(LogIn());
  ASSERT_TRUE(Run([&] { return !sink.offers.empty(); }));
  EXPECT_EQ(sink.offers[0].fileID, kFileID);
  EXPECT_TRUE(sink.offers[0].offline);
  EXPECT_EQ(sink.offers[0].fileName, "名单.txt");
  files->Accept(kFileID);
  ASSERT_TRUE(Run([&] { return sink.Find(kFileID) != nullptr; }));
  const TzpFileNotice& done = *sink.Find(kFileID);
  EXPECT_EQ(done.kind, TzpFileNoticeKind::kSuccess) << done.text;
  // rfind(prefix, 0) == 0 tests whether the path starts with the receive directory.
  EXPECT_EQ(done.filePath.rfind(mgr->Config().GetFileRecvDir(), 0), 0u) << done.filePath;
  EXPECT_EQ(std::filesystem::path(done.filePath).filename().string(), "名单.txt");
  EXPECT_TRUE(ReadFile(done.filePath) == data);
}

TEST_F(ClientCoreTest, DirectAndOfflineSendsReachTheReceiver) {
  Party b = Join(bob);
  ASSERT_NO_FATAL_FAILURE(LogIn());

  // Direct: bob accepts, the chunks come through the server to his file connection.
  const std::string direct = RandomBytes(size_t(2 * kChunk + 3), 32);
  const std::string directID = files->SendFile(bob.userID, LocalFile("direct.bin", direct), "");
  PacketPtr offer = b.msg->WaitFor(ZpCommand::cmdFileOffer);
  ASSERT_TRUE(offer);
  // Reads and skips the offer's first text field. The sender and the file id follow it.
  offer->Text();
  EXPECT_EQ(offer->Text(), alice.userID);
  EXPECT_EQ(offer->Text(), directID);
  // Bob's reply to the offer names alice, bob and the file, so the transfer starts directly.
  b.msg->SendBody(
      ZpCommand::cmdFileOfferReply, Body([&](TzpNetPacket& p) {
        p.WriteText(alice.userID).WriteText(bob.userID).WriteText(directID).WriteByte(1).WriteByte(1);
      }));
  // The item must report started before bob reads the chunks.
  ASSERT_TRUE(Run([&] { return sink.started.count(directID) > 0; }));
  EXPECT_TRUE(Receive(*b.file, ZpCommand::cmdFileChunk, bob.userID, directID, int64_t(direct.size())) ==
              direct);
  ASSERT_TRUE(Run([&] { return sink.Find(directID) != nullptr; }));
  EXPECT_EQ(sink.Find(directID)->kind, TzpFileNoticeKind::kSuccess) << sink.Find(directID)->text;

  // Offline instead: bob is told, the upload completes and is offered to him, his download is
  // the file.
  const std::string offline = RandomBytes(size_t(kChunk) + 1, 33);
  const std::string offlineID = files->SendFile(bob.userID, LocalFile("offline.bin", offline), "");
  ASSERT_TRUE(b.msg->WaitFor(ZpCommand::cmdFileOffer));
  // `true` turns this pending send into an offline upload. Bob is then told with cmdFileToOffline.
  files->StartUpload(offlineID, true);
  ASSERT_TRUE(b.msg->WaitFor(ZpCommand::cmdFileToOffline));
  ASSERT_TRUE(Run([&] { return sink.Find(offlineID) != nullptr; }));
  EXPECT_EQ(sink.Find(offlineID)->kind, TzpFileNoticeKind::kSuccess) << sink.Find(offlineID)->text;
  PacketPtr pushed = b.file->WaitFor(ZpCommand::cmdOfflineFileOffer);
  ASSERT_TRUE(pushed);
  EXPECT_EQ(pushed->Text(), bob.userID);
  EXPECT_EQ(pushed->Text(), alice.userID);
  EXPECT_EQ(pushed->Text(), offlineID);
  b.file->SendBody(ZpCommand::cmdOfflineDownload, Body([&](TzpNetPacket& p) { p.WriteText(offlineID); }));
  EXPECT_TRUE(Receive(*b.file, ZpCommand::cmdOfflineFileChunk, bob.userID, offlineID,
                      int64_t(offline.size())) == offline);
}

TEST_F(ClientCoreTest, AfterALostConnectionTheFileConnectionLogsInAgainWithTheRelogin) {
  LogCapture log;
  ASSERT_NO_FATAL_FAILURE(LogIn());
  uint64_t firstLogin = 0;
  // Server state is read only on the server's loop. The first login id is kept so a new login can
  // be told apart from it.
  host->RunOnLoop([&] { firstLogin = host->Sessions().FindUser(alice.userID)->loginId; });

  // The server loses her messaging connection: her file session ends with it, and the client
  // logs in again on both.
  host->RunOnLoop([&] { host->Sessions().FindUser(alice.userID)->unit->InternalClose(); });
  // Her file connection is taken again for the new login.
  ASSERT_TRUE(Run([&] {
    bool again = false;
    host->RunOnLoop([&] {
      const TzpSession* s = host->Sessions().FindUser(alice.userID);
      const TzpFileSession* f = host->Files().FileConnectionOf(alice.userID);
      again = s && f && s->loginId != firstLogin && f->loginId == s->loginId;
    });
    return again;
  }));
  ASSERT_TRUE(Run([&] { return mgr->FileSocket().IsLoggedIn() && mgr->RequestOfflineData(); }));
  ASSERT_TRUE(WaitFileConnections(1));

  // The file logins that came before the relogin's token were refused, a few, not a storm.
  size_t refused = 0;
  // Counts log lines that begin with "file login refused": file logins sent before the relogin's
  // token was known.
  for (const std::string& line : log.Lines()) refused += line.rfind("file login refused", 0) == 0;
  // Allows at most ten such refusals.
  EXPECT_LE(refused, 10u);
}

}  // namespace
