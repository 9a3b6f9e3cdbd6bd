#pragma once
// A running server with a small organisation, and a scripted client over a plain socket that
// frames what it receives with the packet framer, for tests of the messaging port.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "foundation/TzpCompress.h"
#include "foundation/TzpFrameScanner.h"
#include "foundation/TzpNetPacket.h"
#include "foundation/TzpNetPacketAllocator.h"
#include "server/TzpPasswordHash.h"
#include "server/TzpServerCommand.h"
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

// Generous bound for anything the server should do; the machine may be loaded.
constexpr int kWaitMs = 15000;
// How long a test watches for something that must not arrive.
constexpr int kQuietMs = 400;

// A received packet, positioned at its payload. Its bytes may start with what came before the
// frame, so the payload is found by the position, not by an offset from the start.
struct Packet {
  explicit Packet(TzpNetPacket* p) : p(p), payload(p->Position()) {}
  ~Packet() { p->Release(); }
  Packet(const Packet&) = delete;
  Packet& operator=(const Packet&) = delete;
  uint32_t Command() const { return p->Command(); }
  std::string Text() { return p->ReadText(); }
  int32_t Int() { return p->ReadInt32(); }
  uint8_t Byte() { return p->ReadByte(); }
  TzpDataSet Table() {
    TzpDataSet ds;
    TzpCompress().LoadDataSet(ds, *p);
    return ds;
  }
  // The payload bytes (between the header and the end marker).
  std::string Body() const {
    return std::string(reinterpret_cast<const char*>(p->Memory()) + payload,
                       p->Size() - payload - kEndMarkerLen);
  }
  TzpNetPacket* p;
  size_t payload;
};
using PacketPtr = std::unique_ptr<Packet>;

// The payload bytes of a packet built by `fill`.
inline std::string Body(const std::function<void(TzpNetPacket&)>& fill) {
  TzpNetPacket p(nullptr, kDefaultChunkSize);
  p.BeginWrite(1);
  fill(p);
  return std::string(reinterpret_cast<const char*>(p.Memory()) + kPacketHeaderLen,
                     p.Size() - kPacketHeaderLen);
}

class TestClient {
 public:
  // Connects to the loopback port, from `localAddress` (another loopback address) when given.
  TestClient(TzpNetPacketAllocator& packets, uint16_t port, const char* localAddress = nullptr)
      : packets_(packets), framer_(&packets) {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    if (localAddress) {
      sockaddr_in local{};
      local.sin_family = AF_INET;
      inet_pton(AF_INET, localAddress, &local.sin_addr);
      bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local);
    }
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    int one = 1;
    setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  }
  ~TestClient() {
    for (TzpNetPacket* p : inbox_) p->Release();
    Close();
  }
  bool Connected() const { return connected_; }
  int Fd() const { return fd_; }
  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

  void SendRaw(const std::string& bytes) {
    for (size_t off = 0; off < bytes.size();) {
      ssize_t n = ::send(fd_, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
      if (n <= 0) return;
      off += size_t(n);
    }
  }
  // Sends the command with the payload bytes.
  void SendBody(uint32_t command, const std::string& body) {
    TzpNetPacket p(nullptr, kDefaultChunkSize);
    p.SetCommand(command);
    p.BeginWrite(1).WriteBytes(body.data(), body.size());
    p.Finish();
    SendRaw(std::string(reinterpret_cast<const char*>(p.Memory()), p.Size()));
  }
  void Send(uint32_t command, const std::function<void(TzpNetPacket&)>& fill = {}) {
    SendBody(command, fill ? zptest::Body(fill) : std::string());
  }

  // The first packet with the command (earlier packets of other commands stay for later).
  PacketPtr WaitFor(uint32_t command, int ms = kWaitMs) {
    return WaitMatching(ms, [&](uint32_t c) { return c == command; });
  }
  // The next packet of any command.
  PacketPtr Next(int ms = kWaitMs) {
    return WaitMatching(ms, [](uint32_t) { return true; });
  }
  PacketPtr WaitMatching(int ms, const std::function<bool(uint32_t)>& match) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
      for (auto it = inbox_.begin(); it != inbox_.end(); ++it) {
        if (match((*it)->Command())) {
          auto p = std::make_unique<Packet>(*it);
          inbox_.erase(it);
          return p;
        }
      }
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !Pump(int(left.count()))) return nullptr;
    }
  }
  // True when no packet with the command arrives within ms.
  bool Quiet(uint32_t command, int ms = kQuietMs) { return WaitFor(command, ms) == nullptr; }
  // True when the server closes the connection within ms (packets before the end are kept).
  bool WaitClosed(int ms = kWaitMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!closed_) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (!Pump(int(std::max<int64_t>(left.count(), 0))) && left.count() <= 0) break;
    }
    return closed_;
  }

 private:
  // Reads once (waiting up to ms); false on time-out or end.
  bool Pump(int ms) {
    if (closed_) return false;
    pollfd pfd{fd_, POLLIN, 0};
    if (poll(&pfd, 1, ms) <= 0) return false;
    uint8_t buf[65536];
    ssize_t n = recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) {
      closed_ = true;
      return false;
    }
    framer_.Receive(buf, size_t(n), [this](TzpNetPacket* p) {
      p->AddRef();
      inbox_.push_back(p);
    });
    return true;
  }

  TzpNetPacketAllocator& packets_;
  TzpPacketFramer framer_;
  std::deque<TzpNetPacket*> inbox_;
  int fd_ = -1;
  bool connected_ = false;
  bool closed_ = false;
};

struct TestUser {
  std::string login, password, name, userID;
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

  std::unique_ptr<TestClient> Connect() {
    auto c = std::make_unique<TestClient>(packets, host->Port());
    EXPECT_TRUE(c->Connected());
    return c;
  }

  // Returns once the server has handled everything the client sent before.
  void Sync(TestClient& c) {
    c.Send(kCmdSessionGlobals);
    ASSERT_TRUE(c.WaitFor(kCmdSessionGlobals));
  }

  // Sends 152 and returns the reply.
  PacketPtr SendLogin(TestClient& c, const TestUser& u, int32_t status = 1, uint32_t command = kCmdLogin,
                      const std::string& password = {}) {
    c.Send(command, [&](TzpNetPacket& p) {
      p.WriteText(u.login).WriteText(password.empty() ? u.password : password).WriteInt32(status);
    });
    return c.WaitFor(command);
  }
  // A connection logged in as the user, with the packets pushed after login taken.
  std::unique_ptr<TestClient> Online(const TestUser& u, int32_t status = 1) {
    auto c = Connect();
    PacketPtr reply = SendLogin(*c, u, status);
    EXPECT_TRUE(reply && reply->p->Succeeded()) << u.login;
    EXPECT_TRUE(c->WaitFor(kCmdTeamList));
    EXPECT_TRUE(c->WaitFor(kCmdContactData));
    return c;
  }

 private:
  void MakeData() {
    char tmpl[] = "/tmp/zprov-server-test-XXXXXX";
    dataDir = mkdtemp(tmpl);
    auto store = TzpServerStore::Open(dataDir, true);
    store->SetCompany("测试公司");
    departID = store->AddDepart("研发部", "", 1);
    int32_t sort = 0;
    for (TestUser* u : {&alice, &bob, &carol, &dave}) {
      TzpUserRow row;
      row.loginCode = u->login;
      row.userName = u->name;
      row.departID = departID;
      row.sortIndex = ++sort;
      u->userID = store->AddUser(row, zpserver::HashPassword(u->password, zpserver::TzpHashCost::Minimal));
    }
  }
};

// Payloads of the chat commands as a client writes them.
inline std::string MessageBody(const std::string& target, const std::string& sender, const std::string& msgID,
                               const std::string& content) {
  return Body([&](TzpNetPacket& p) {
    p.WriteText(target).WriteText(sender).WriteInt32(45000).WriteText(msgID);
    p.WriteStreamBytes(content.data(), content.size());
  });
}
inline std::string PictureBody(const std::string& target, const std::string& sender, const std::string& msgID,
                               int32_t position, const std::string& data) {
  return Body([&](TzpNetPacket& p) {
    p.WriteText(target).WriteText(sender).WriteText(msgID + ".png").WriteText(msgID).WriteInt32(position);
    p.WriteStreamBytes(data.data(), data.size());
  });
}
inline std::string ShakeBody(const std::string& target, const std::string& sender) {
  return Body([&](TzpNetPacket& p) { p.WriteText(target).WriteText(sender); });
}

}  // namespace zptest
