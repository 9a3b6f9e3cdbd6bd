// The exit codes of the real zprov-cli that need no server: usage errors (1), and no answer (4)
// from a port that refuses the connection or a server that takes it and stays silent. A login refused by the
// server (2), a failed command (3), success (0) and a login elsewhere (5) are covered by the end-to-end
// tests.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ZpProcess.h"

namespace {

constexpr int kExitUsage = 1;
constexpr int kExitTimeout = 4;
constexpr int kWaitMs = 60000;

std::string Cli() { return std::string(ZPROV_BIN_DIR) + "/zprov-cli"; }

// A loopback TCP port that refuses connections (bound, not listening) or takes them and stays
// silent (listening, never accepting). Closed when destroyed.
class ZpDeadPort {
 public:
  explicit ZpDeadPort(bool listens) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        (listens && listen(fd_, 8) != 0) || getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) != 0)
      return;
    port_ = ntohs(a.sin_port);
  }
  ~ZpDeadPort() {
    if (fd_ >= 0) close(fd_);
  }
  uint16_t Port() const { return port_; }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
};

// A documents folder of the client's own, removed afterwards.
class ZpDocs {
 public:
  ZpDocs() {
    std::string pattern = std::filesystem::temp_directory_path().string() + "/zpcli-XXXXXX";
    if (mkdtemp(pattern.data())) path_ = pattern;
  }
  ~ZpDocs() {
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove_all(path_, ec);
  }
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

TEST(ZpCliExitCode, UsageErrorsExitOneBeforeConnecting) {
  // The server named here refuses connections: a usage error must not even try it.
  ZpDeadPort refusing(false);
  ASSERT_NE(refusing.Port(), 0);
  ZpDocs docs;
  const std::vector<std::string> base = {"--server",    "127.0.0.1:" + std::to_string(refusing.Port()),
                                         "--timeout",   "30",
                                         "--documents", docs.Path()};
  struct Case {
    std::vector<std::string> words;
    std::string error;
  };
  const Case cases[] = {
      {{"whoami"}, "--login is required"},
      {{"--login", "alice", "whoami"}, "--password-stdin is required"},
      {{"--login", "alice", "--password", "pw", "whoami"}, "passwords are not taken on the command line"},
      {{"--login", "alice", "--password-stdin"}, "no command given"},
      {{"--login", "alice", "--password-stdin", "fly"}, "unknown command fly"},
      {{"--login", "alice", "--password-stdin", "send", "u1"}, "too few arguments: send USERID TEXT"},
      {{"--login", "alice", "--password-stdin", "--status", "9", "whoami"}, "--status needs a number"},
      {{"--login", "alice", "--password-stdin", "listen", "--count", "many"}, "--count needs a number"},
      {{"--login", "alice", "--password-stdin", "--server", "127.0.0.1:70000", "whoami"}, "bad port"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    std::vector<std::string> args = {Cli()};
    args.insert(args.end(), base.begin(), base.end());
    args.insert(args.end(), c.words.begin(), c.words.end());
    ZpProcess p(args);
    ASSERT_TRUE(p.Started());
    p.Write("pw\n");
    p.CloseStdin();
    EXPECT_EQ(p.Wait(kWaitMs), kExitUsage);
    const std::string err = p.Stderr();
    EXPECT_NE(err.find("zprov-cli: " + c.error), std::string::npos) << err;
    EXPECT_NE(err.find("usage: zprov-cli"), std::string::npos) << err;
    EXPECT_TRUE(p.Lines().empty()) << ::testing::PrintToString(p.Lines());
  }
}

TEST(ZpCliExitCode, RefusedConnectionAndSilentServerExitFour) {
  struct Case {
    bool listens;
    int code;
    std::string stderrText;  // a part of what it prints on stderr
    std::string message;     // of its login-failed line
  };
  const Case cases[] = {
      // The connection error ends the login attempt, with the system's text: nobody answered.
      {false, kExitTimeout, "no answer from 127.0.0.1:", "No connection could be made"},
      {true, kExitTimeout, "no answer from 127.0.0.1:", "timeout"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.listens ? "server takes the connection and stays silent" : "server refuses connections");
    ZpDeadPort dead(c.listens);
    ASSERT_NE(dead.Port(), 0);
    ZpDocs docs;
    ZpProcess p({Cli(), "--server", "127.0.0.1:" + std::to_string(dead.Port()), "--login", "alice",
                 "--password-stdin", "--timeout", "1", "--documents", docs.Path(), "whoami"});
    ASSERT_TRUE(p.Started());
    p.Write("pw\n");
    p.CloseStdin();
    EXPECT_EQ(p.Wait(kWaitMs), c.code) << p.Stderr();
    EXPECT_NE(p.Stderr().find(c.stderrText), std::string::npos) << p.Stderr();
    const auto lines = p.Lines();
    ASSERT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
    EXPECT_EQ(JsonField(lines[0], "event"), "login-failed");
    EXPECT_EQ(JsonField(lines[0], "message").rfind(c.message, 0), 0u) << lines[0];
  }
}

}  // namespace
