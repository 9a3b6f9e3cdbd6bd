#pragma once
// A logged-in client manager with the file transfer logic, against two scripted peers: the
// messaging server (ZpSessionTest's peer) and a file server on its own port. Both record what the
// client sends and answer what the test tells them to. The client's UI thread is the test thread.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

#include "ZpFileTestFiles.h"
#include "ZpSessionFixture.h"
#include "filetransfer/TzpFileSocket.h"
#include "filetransfer/TzpFileTransferMgr.h"
#include "protocol/ZpCommand.h"
#include "protocol/ZpWindowMessages.h"
#include "storage/TzpClientConfig.h"

class RecordingFileSink : public TzpFileNoticeSink {
 public:
  void ItemAdded(const TzpFileItem& item) override { added.push_back(item); }
  void ItemChanged(const TzpFileItem& item) override { changed.push_back(item); }
  void ItemRemoved(const std::string& id) override { removed.push_back(id); }
  void ShowFilePanel() override { ++panelShown; }
  void OfferArrived(const TzpFileItem& item, const std::string& sender) override {
    offers.push_back({item, sender});
  }
  void OfferAnswered(const std::string& id, bool accepted) override { answers.push_back({id, accepted}); }
  void Notice(const TzpFileNotice& n) override { notices.push_back(n); }
  std::string DisplayName(const std::string& id) override { return id == "u-bob" ? "李四" : id; }

  std::vector<TzpFileItem> added, changed;
  std::vector<std::string> removed;
  int panelShown = 0;
  std::vector<std::pair<TzpFileItem, std::string>> offers;
  std::vector<std::pair<std::string, bool>> answers;
  std::vector<TzpFileNotice> notices;
};

// One received chunk as the file peer saw it.
struct PeerChunk {
  std::string target, fileID;
  int32_t index = -1, count = 0;
  std::string bytes;
  int32_t sequence = 0;
  TzpCommUnit* unit = nullptr;
};

class ZpFileTransferTest : public ZpSessionTest {
 protected:
  void SetUp() override {
    fileOptions.clock = [this] { return now.load(); };
    Configure();
    ZpSessionTest::SetUp();
    files = std::make_unique<TzpFileTransferMgr>(sink, mgr->FileSocket(), mgr->UdpSocket(), *mgr,
                                                 mgr->Config(), mgr->Globals(), mgr->Ui());
  }
  // Tests adjust the file socket's options here.
  virtual void Configure() {}

  void TearDown() override {
    files.reset();
    ZpSessionTest::TearDown();
    filePeer.Stop();
  }

  // Logs alice in (user id u-alice) with the file port of `filePort`; 0 = the file peer. Unless
  // told otherwise, the file peer accepts the file login.
  void LogIn(uint16_t filePort = 0, bool answerFileLogin = true) {
    if (!filePort) filePort = filePeer.Port();
    mgr->Connect();
    mgr->Login("alice", "pw", 1);
    ASSERT_TRUE(WaitPeer(ZpCommand::cmdLogin, 1));
    Reply(ZpCommand::cmdSessionGlobals, [&](TzpNetPacket& p) {
      p.WriteUInt32(1).WriteText("FilePort").WriteText(std::to_string(filePort));
    });
    ASSERT_TRUE(Run([&] { return mgr->Globals().Loaded(); }));
    ReplyLoginOk(loginToken);
    ASSERT_TRUE(Run([&] { return mgr->IsOnline(); }));
    if (filePort == filePeer.Port() && answerFileLogin) AcceptFileLogin(1);
  }

  void AcceptFileLogin(size_t nth) {
    ASSERT_TRUE(WaitFile(ZpCommand::cmdFileLogin, nth));
    FileReply(ZpCommand::cmdFileLogin, nullptr);
    ASSERT_TRUE(Run([&] { return mgr->FileSocket().IsLoggedIn(); }));
  }

  bool WaitFile(ZpCommand cmd, size_t n, int ms = kWaitMs) { return WaitFor(filePeer, cmd, n, ms); }
  // A barrier on the file connection (once logged in): see ProbeThrough.
  bool FileProbe() {
    TzpFileSocket& socket = mgr->FileSocket();
    return ProbeThrough(
        filePeer, [&](TzpRef<TzpNetPacket> p) { socket.QueuePacket(std::move(p)); },
        socket.NewPacket(ZpCommand::cmdHeartbeat));
  }
  void FileReply(ZpCommand cmd, const std::function<void(TzpNetPacket&)>& body, uint8_t success = 1,
                 const std::string& error = "") {
    filePeer.Reply(cmd, body, success, error);
  }
  // A chunk from the file server to the client.
  void SendChunk(ZpCommand cmd, const std::string& target, const std::string& fileID, int32_t index,
                 const std::string& bytes) {
    FileReply(cmd, [&](TzpNetPacket& p) {
      p.WriteText(target).WriteText(fileID).WriteInt32(index).WriteInt32(int32_t(bytes.size()));
      p.WriteBytes(bytes.data(), bytes.size());
    });
  }

  // The chunks the file peer got, in arrival order per connection.
  std::vector<PeerChunk> Chunks(ZpCommand cmd = ZpCommand::cmdFileChunk) {
    std::vector<PeerChunk> out;
    for (auto& e : filePeer.Got(cmd)) {
      TzpEnhanceStream s;
      s.Write(e.payload.data(), e.payload.size());
      s.SetPosition(0);
      PeerChunk c;
      c.target = s.ReadText();
      c.fileID = s.ReadText();
      c.index = s.ReadInt32();
      c.count = s.ReadInt32();
      c.bytes = e.payload.substr(s.Position());
      c.sequence = e.sequence;
      c.unit = e.unit;
      out.push_back(std::move(c));
    }
    return out;
  }

  // The payload fields of a recorded packet, read as texts until `n` texts were read.
  static std::vector<std::string> Texts(const RecordedEvent& e, size_t n, TzpEnhanceStream* rest = nullptr) {
    TzpEnhanceStream s;
    s.Write(e.payload.data(), e.payload.size());
    s.SetPosition(0);
    std::vector<std::string> out;
    for (size_t i = 0; i < n; ++i) out.push_back(s.ReadText());
    if (rest) {
      rest->Write(e.payload.data() + s.Position(), e.payload.size() - s.Position());
      rest->SetPosition(0);
    }
    return out;
  }

  std::string RecvDir() { return mgr->Config().GetFileRecvDir(); }
  std::string Local(const std::string& name) { return tmp.Path() + name; }

  std::atomic<uint64_t> now{10'000'000};
  std::string loginToken;   // the token LogIn's login reply carries; "" = none
  ZpScriptedPeer filePeer;  // the file port
  RecordingFileSink sink;
  std::unique_ptr<TzpFileTransferMgr> files;
};
