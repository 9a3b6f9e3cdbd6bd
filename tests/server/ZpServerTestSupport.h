#pragma once
// A running server with a small organisation, driven by raw clients over plain sockets, for
// tests of the messaging port.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "ZpRawClient.h"
#include "foundation/TzpEnhanceStream.h"
#include "protocol/TzpChatBodies.h"
#include "protocol/ZpCommand.h"
#include "server/TzpPasswordHash.h"
#include "server/TzpServerHost.h"
#include "server/TzpServerLog.h"
#include "server/TzpServerStore.h"

namespace zptest {

// Collects the server's log lines while it lives.
class LogCapture {
 public:
  LogCapture() {
    zpserver::SetLogSink([this](const std::string& line) {
      std::lock_guard<std::mutex> lk(m_);
      lines_.push_back(line);
    });
  }
  ~LogCapture() { zpserver::SetLogSink({}); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> Lines() {
    std::lock_guard<std::mutex> lk(m_);
    return lines_;
  }
  bool Contains(const std::string& text) {
    for (const std::string& line : Lines())
      if (line.find(text) != std::string::npos) return true;
    return false;
  }

 private:
  std::mutex m_;
  std::vector<std::string> lines_;
};

struct TestUser {
  std::string login, password, name, userID;
};

// The file login token a successful login reply carries after its six fields ("" when none).
inline std::string FileTokenOf(const Packet& reply) {
  TzpEnhanceStream s;
  const std::string body = reply.Body();
  s.Write(body.data(), body.size());
  s.SetPosition(0);
  for (int i = 0; i < 3; ++i) s.ReadText();
  s.ReadInt32();
  for (int i = 0; i < 2; ++i) s.ReadText();
  return s.ReadText();
}

// Holds the server's password worker up until released, so that what waits for it can be seen.
class WorkerGate {
 public:
  explicit WorkerGate(TzpPasswordWorker& worker) {
    worker.Post([opened = open_.get_future().share()] { opened.wait(); });
  }
  ~WorkerGate() { Release(); }
  void Release() {
    if (!released_) open_.set_value();
    released_ = true;
  }

 private:
  std::promise<void> open_;
  bool released_ = false;
};

// A server on a free loopback port over a fresh data folder holding one department and the
// users alice, bob, carol and dave (cheap password hashes).
class ServerTest : public ::testing::Test {
 protected:
  TzpLockMgr locks;
  TzpNetPacketAllocator packets{&locks};
  std::string dataDir;
  std::string departID;
  TestUser alice{"alice", "pw-alice", "爱丽丝", ""}, bob{"bob", "pw-bob", "鲍勃", ""},
      carol{"carol", "pw-carol", "卡罗尔", ""}, dave{"dave", "pw-dave", "戴夫", ""};
  std::unique_ptr<TzpServerHost> host;
  // The file token of each user's newest login, by user id.
  std::map<std::string, std::string> fileTokens;

  void SetUp() override { StartServer({}); }
  void TearDown() override {
    if (host) host->Stop();
    host.reset();
    std::error_code ec;
    std::filesystem::remove_all(dataDir, ec);
  }

  // Restarts the server with settings changed by `tune` (on a fresh data folder when none exists).
  void StartServer(const std::function<void(TzpServerConfig&)>& tune) {
    if (host) host->Stop();
    host.reset();
    if (dataDir.empty()) MakeData();
    TzpServerConfig c;
    c.dataDir = dataDir;
    c.port = 0;
    c.filePort = 0;
    c.udpPort = 0;
    if (tune) tune(c);
    host = std::make_unique<TzpServerHost>(c);
    host->Start();
  }

  // A connection to the messaging port (from another loopback address when given); its barrier
  // asks for the session globals (151).
  std::unique_ptr<ZpRawClient> Connect(const char* localAddress = nullptr) {
    auto c = std::make_unique<ZpRawClient>(host->Port(), &packets, localAddress);
    EXPECT_TRUE(c->Connected());
    return c;
  }

  // Returns once the server has handled everything the client sent before.
  void Sync(ZpRawClient& c) { ASSERT_TRUE(c.Barrier()); }

  // Waits until the messaging port holds this many sessions.
  bool WaitSessions(size_t n) {
    return WaitOnLoop([&] { return host->Sessions().Count() == n; });
  }
  // Waits until `done`, asked on the server's logic thread, holds.
  bool WaitOnLoop(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    for (;;) {
      bool now = false;
      host->RunOnLoop([&] { now = done(); });
      if (now) return true;
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  // Sends 152 and returns the reply; the file token of a successful one is kept for the user.
  PacketPtr SendLogin(ZpRawClient& c, const TestUser& u, int32_t status = 1,
                      ZpCommand command = ZpCommand::cmdLogin, const std::string& password = {}) {
    c.Send(command, [&](TzpNetPacket& p) {
      p.WriteText(u.login).WriteText(password.empty() ? u.password : password).WriteInt32(status);
    });
    PacketPtr reply = c.WaitFor(command);
    if (reply && reply->p->Succeeded()) fileTokens[u.userID] = FileTokenOf(*reply);
    return reply;
  }
  // A connection logged in as the user, with the packets pushed after login taken.
  std::unique_ptr<ZpRawClient> Online(const TestUser& u, int32_t status = 1,
                                      const char* localAddress = nullptr) {
    auto c = Connect(localAddress);
    PacketPtr reply = SendLogin(*c, u, status);
    EXPECT_TRUE(reply && reply->p->Succeeded()) << u.login;
    EXPECT_TRUE(c->WaitFor(ZpCommand::cmdTeamList));
    EXPECT_TRUE(c->WaitFor(ZpCommand::cmdContactData));
    return c;
  }

 private:
  void MakeData() {
    char tmpl[] = "/tmp/zprov-server-test-XXXXXX";
    dataDir = mkdtemp(tmpl);
    auto store = TzpServerStore::Open(dataDir, TzpStoreOpen::kCreate);
    store->Org().SetCompany("测试公司");
    departID = store->Org().AddDepart("研发部", "", 1);
    int32_t sort = 0;
    for (TestUser* u : {&alice, &bob, &carol, &dave}) {
      TzpUserRow row;
      row.loginCode = u->login;
      row.userName = u->name;
      row.departID = departID;
      row.sortIndex = ++sort;
      u->userID =
          store->Org().AddUser(row, zpserver::HashPassword(u->password, zpserver::TzpHashCost::Minimal));
    }
  }
};

// A datagram socket of a client on loopback, bound to `localAddress` (another loopback address
// stands for another host).
class Datagrams {
 public:
  explicit Datagrams(const char* localAddress = "127.0.0.1") {
    fd_ = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, localAddress, &a.sin_addr);
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
  }
  ~Datagrams() { close(fd_); }
  Datagrams(const Datagrams&) = delete;
  Datagrams& operator=(const Datagrams&) = delete;
  uint16_t Port() const { return port_; }

  // 301: me, the peers asked about.
  static std::string Registration(const std::string& me, const std::vector<std::string>& peers) {
    TzpNetPacket p(nullptr, kDefaultChunkSize);
    p.SetCommand(Code(ZpCommand::cmdUdpRegister));
    p.BeginWrite(1).WriteText(me).WriteInt32(int32_t(peers.size()));
    for (const std::string& peer : peers) p.WriteText(peer);
    p.Finish();
    return std::string(reinterpret_cast<const char*>(p.Memory()), p.Size());
  }
  void Register(uint16_t serverPort, const std::string& me, const std::vector<std::string>& peers) {
    SendRaw(serverPort, Registration(me, peers));
  }
  void SendRaw(uint16_t serverPort, const std::string& bytes) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(serverPort);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  }
  // The answer's (peer, address, port) entries; false when none came within ms.
  bool Answer(std::vector<std::tuple<std::string, std::string, uint16_t>>& peers, int ms) {
    pollfd pfd{fd_, POLLIN, 0};
    if (poll(&pfd, 1, ms) != 1) return false;
    char buf[65536];
    const ssize_t n = recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) return false;
    TzpNetPacket p(nullptr, kDefaultChunkSize);
    p.Stream().Write(buf, size_t(n));
    p.ParseHeader(0);
    EXPECT_EQ(CommandOf(p), ZpCommand::cmdUdpRegister);
    peers.clear();
    for (int32_t count = p.ReadInt32(); count > 0; --count) {
      std::string id = p.ReadText(), address = p.ReadText();
      int16_t port = 0;
      p.ReadInt16(port);
      peers.emplace_back(id, address, uint16_t(port));
    }
    return true;
  }
  // Answers already here, taken without waiting.
  size_t TakeAnswers() {
    std::vector<std::tuple<std::string, std::string, uint16_t>> peers;
    size_t n = 0;
    while (Answer(peers, 0)) ++n;
    return n;
  }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

// Payloads of the chat commands as a client writes them.
inline std::string MessageBody(const std::string& target, const std::string& sender, const std::string& msgID,
                               const std::string& content) {
  TzpChatMessageBody b;
  b.targetID = target;
  b.senderID = sender;
  b.day = 45000;
  b.msgID = msgID;
  b.content.Write(content.data(), content.size());
  return Body([&](TzpNetPacket& p) { WriteChatMessage(p.Stream(), b); });
}
inline std::string PictureBody(const std::string& target, const std::string& sender, const std::string& msgID,
                               int32_t position, const std::string& data) {
  TzpChatPictureBody b;
  b.targetID = target;
  b.senderID = sender;
  b.transferName = msgID + ".png";
  b.msgID = msgID;
  b.position = position;
  b.data.Write(data.data(), data.size());
  return Body([&](TzpNetPacket& p) { WriteChatPicture(p.Stream(), b); });
}
inline std::string ShakeBody(const std::string& target, const std::string& sender) {
  return Body([&](TzpNetPacket& p) { WriteShake(p.Stream(), {target, sender}); });
}

}  // namespace zptest
