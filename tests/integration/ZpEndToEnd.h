#pragma once
// A company server (zprov-server) with three accounts under a temporary data folder, and headless
// clients (zprov-cli) started against it, each with a documents folder of its own.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include "ZpProcess.h"
#include "ZpTempDir.h"
#include "ZpTestPackets.h"
#include "protocol/ZpCommand.h"

class ZpEndToEndTest : public ::testing::Test {
 protected:
  static constexpr int kWaitMs = 30000;
  static constexpr int kPollMs = 20;

  struct Account {
    std::string login, password, userID, name;
  };

  void SetUp() override {
    data = tmp.Path() + "data";
    Admin({"init", "--company", "云雀测试"});
    std::string depart = Admin({"depart", "add", "--name", "研发部"});
    for (auto [login, name] :
         {std::pair{"alice", "张三"}, std::pair{"bob", "李四"}, std::pair{"carol", "王五"}}) {
      Account a{login, std::string("pw-") + login, "", name};
      a.userID =
          Admin({"user", "add", "--login", login, "--name", name, "--depart", depart, "--password-stdin"},
                a.password + "\n");
      accounts[login] = a;
    }
    StartServer();
  }

  void TearDown() override { StopServer(); }

  // Runs an administration command and returns its first output line.
  std::string Admin(std::vector<std::string> args, const std::string& input = "") {
    args.insert(args.begin(), {Bin("zprov-server"), "--data", data});
    ZpProcess p(args);
    p.Write(input);
    p.CloseStdin();
    EXPECT_EQ(p.Wait(kWaitMs), 0) << p.Stderr();
    auto lines = p.Lines();
    return lines.empty() ? "" : lines[0];
  }

  // Starts `serve` on the given ports (0 = a free one) and waits until it listens; `env` as ZpProcess.
  void StartServer(uint16_t port = 0, uint16_t filePort = 0, std::vector<std::string> extra = {},
                   std::vector<std::string> env = {}) {
    std::vector<std::string> args = {
        Bin("zprov-server"),      "--data",     data, "serve", "--port", std::to_string(port), "--file-port",
        std::to_string(filePort), "--udp-port", "0"};
    args.insert(args.end(), extra.begin(), extra.end());
    server = std::make_unique<ZpProcess>(args, env);
    auto portOf = [&](const std::string& prefix) -> uint16_t {
      auto line = server->WaitLine([&](const std::string& l) { return l.rfind(prefix, 0) == 0; }, kWaitMs);
      std::smatch m;
      if (!line || !std::regex_search(*line, m, std::regex(":([0-9]+)$"))) return 0;
      return static_cast<uint16_t>(std::stoi(m[1]));
    };
    this->port = portOf("listening 127.0.0.1:");
    this->filePort = portOf("listening file ");
    ASSERT_NE(this->port, 0) << server->Stderr();
    ASSERT_NE(this->filePort, 0) << server->Stderr();
  }
  void StopServer() {
    if (!server) return;
    server->Signal(SIGTERM);
    EXPECT_EQ(server->Wait(kWaitMs), 0) << server->Stderr();
    server.reset();
  }

  // A headless client of `login` running `command`; the password goes in on stdin.
  std::unique_ptr<ZpProcess> Cli(const std::string& login, std::vector<std::string> command,
                                 const std::string& password = "") {
    std::vector<std::string> args = {Bin("zprov-cli"),
                                     "--server",
                                     "127.0.0.1:" + std::to_string(port),
                                     "--login",
                                     login,
                                     "--password-stdin",
                                     "--documents",
                                     Docs(login),
                                     "--timeout",
                                     "30"};
    args.insert(args.end(), command.begin(), command.end());
    auto p = std::make_unique<ZpProcess>(args);
    p->Write((password.empty() ? accounts[login].password : password) + "\n");
    return p;
  }
  // Runs a command to its end; returns the exit code, its output in `lines`.
  int Run(const std::string& login, std::vector<std::string> command,
          std::vector<std::string>* lines = nullptr) {
    auto p = Cli(login, command);
    p->CloseStdin();
    int code = p->Wait(60000);
    if (lines) *lines = p->Lines();
    if (code != 0) ADD_FAILURE() << login << " " << command[0] << " exited " << code << ": " << p->Stderr();
    return code;
  }

  // Polls `done` until it holds or `ms` pass; the result of its last call.
  static bool WaitUntil(const std::function<bool()>& done, int ms = kWaitMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return done();
      std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
    }
    return true;
  }

  std::string Docs(const std::string& login) { return tmp.Path() + "docs-" + login; }
  static std::string Bin(const std::string& name) { return std::string(ZPROV_BIN_DIR) + "/" + name; }
  std::string Id(const std::string& login) { return accounts[login].userID; }

  static std::vector<std::string> Events(const std::vector<std::string>& lines, const std::string& event) {
    std::vector<std::string> out;
    for (const auto& l : lines)
      if (JsonField(l, "event") == event) out.push_back(l);
    return out;
  }

  // The finished bytes of a packet, for tests that speak the protocol themselves.
  std::string Frame(ZpCommand command, const std::function<void(TzpNetPacket&)>& body) {
    return PacketBytes(rawPackets, Code(command), body);
  }
  // A raw connection to the messaging port whose first bytes log `login` in (152); -1 on failure.
  int RawLogin(const std::string& login) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const std::string bytes = Frame(ZpCommand::cmdLogin, [&](TzpNetPacket& p) {
      p.WriteText(login).WriteText(accounts[login].password).WriteInt32(1);
    });
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        send(fd, bytes.data(), bytes.size(), 0) != ssize_t(bytes.size())) {
      close(fd);
      return -1;
    }
    return fd;
  }

  // Output lines for a failure message.
  static std::string Join(const std::vector<std::string>& lines) {
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return out;
  }

  ZpTempDir tmp;
  TzpLockMgr rawLocks;
  TzpNetPacketAllocator rawPackets{&rawLocks};
  std::string data;
  uint16_t port = 0;
  uint16_t filePort = 0;
  std::map<std::string, Account> accounts;
  std::unique_ptr<ZpProcess> server;
};
