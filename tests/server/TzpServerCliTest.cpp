// The command line: administration commands in-process, `serve` as a real process.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <sstream>

#include "ZpServerTestSupport.h"
#include "server/TzpServerCli.h"

// Declared here so that posix_spawn can hand the test's own environment to the spawned server.
extern char** environ;

namespace {

using namespace zptest;

// Result of one in-process run: the exit code and everything written to stdout and stderr.
struct CliRun {
  int code;
  std::string out, err;
};

// Puts the program name in front as argv[0] and builds a null-terminated argv that points into the
// strings of args. args is taken by value, so data() gives writable buffers that stay alive until
// ServerMain returns. stdinText becomes the command's standard input.
CliRun Cli(std::vector<std::string> args, const std::string& stdinText = {}) {
  args.insert(args.begin(), "zprov-server");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::istringstream in(stdinText);
  std::ostringstream out, err;
  const int code = zpserver::ServerMain(int(args.size()), argv.data(), in, out, err);
  return {code, out.str(), err.str()};
}

// Text before the first newline; if there is none, find gives npos and substr returns the whole
// string.
std::string FirstLine(const std::string& s) { return s.substr(0, s.find('\n')); }

class CliTest : public ::testing::Test {
 protected:
  // mkdtemp replaces the XXXXXX in place and creates the folder. data is only a path inside it, so
  // init has to create the data folder itself, and the permission check after init sees the mode
  // the server chose.
  void SetUp() override {
    char tmpl[] = "/tmp/zprov-cli-test-XXXXXX";
    dir = mkdtemp(tmpl);
    data = dir + "/data";
  }
  // Removes the temporary folder and everything the commands wrote into it.
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::string dir, data;
};

TEST_F(CliTest, UsageErrors) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"init"}, "--data is required"},
      {{"--data", "d", "user", "add", "--login", "x", "--name", "n", "--depart", "1", "--password", "secret"},
       "passwords are not taken from the command line"},
      {{"--data", "d", "user", "add", "--login", "x", "--name", "n", "--depart", "1"},
       "--password-stdin is required"},
      {{"--data", "d", "passwd", "--login", "bad login", "--password-stdin"}, "--login must be"},
      {{"--data", "d", "serve", "--port", "70000"}, "--port wants a number from 0 to 65535"},
      {{"--data", "d", "serve", "--recordset-format", "csv"}, "--recordset-format is adtg or xml"},
      {{"--data", "d", "serve", "--file-days", "0"}, "--file-days wants a number from 1 to 3650"},
      {{"--data", "d", "serve", "--max-team-members", "1"},
       "--max-team-members wants a number from 2 to 100000"},
      {{"--data", "d", "serve", "--max-picture-mib", "33"}, "--max-picture-mib wants a number from 1 to 32"},
      {{"--data", "d", "serve", "--kept-per-sender", "0"},
       "--kept-per-sender wants a number from 1 to 10000000"},
      {{"--data", "d", "serve", "--kept-days", "3651"}, "--kept-days wants a number from 1 to 3650"},
      {{"--data", "d", "serve", "--first-frame-seconds", "0"}, "--first-frame-seconds wants a number from 1"},
      {{"--data", "d", "serve", "--login-seconds", "x"}, "--login-seconds wants a number from 1"},
      {{"--data", "d", "serve", "--max-output-mib", "0"}, "--max-output-mib wants a number from 1"},
      {{"--data", "d", "serve", "--max-connections", "0"}, "--max-connections wants a number from 1"},
      {{"--data", "d", "serve", "--max-connections-per-address", "-1"},
       "--max-connections-per-address wants a number from 1"},
      {{"--data", "d", "init", "--name", "x"}, "--name is not an option of this command"},
      {{"--data", "d", "depart", "add", "--name", std::string(101, 'x')}, "--name is longer than 100"},
      {{"--data", "d", "frobnicate"}, "unknown command frobnicate"},
      {{"--data", "d", "--bogus", "init"}, "unknown option --bogus"},
  };
  // Each bad command line must end with exit code 2 and name its problem on stderr; the expected
  // message is streamed so that a failure shows which case it was.
  for (const Case& k : cases) {
    const CliRun r = Cli(k.args);
    EXPECT_EQ(r.code, 2) << k.message;
    EXPECT_NE(r.err.find(k.message), std::string::npos) << r.err;
  }
  // The cases use the relative folder "d", and none of these usage errors may create it in the
  // working directory.
  EXPECT_FALSE(std::filesystem::exists("d"));
}

TEST_F(CliTest, InitDepartUserPasswd) {
  // A command on a folder that was never initialised fails with 1, not with the usage code 2.
  EXPECT_EQ(Cli({"--data", data, "depart", "add", "--name", "x"}).code, 1);  // not initialised
  CliRun r = Cli({"--data", data, "init", "--company", "云雀示范公司"});
  ASSERT_EQ(r.code, 0) << r.err;
  // After init the data folder is 0700, whatever mode the process would otherwise create it with.
  EXPECT_EQ(std::filesystem::status(data).permissions() & std::filesystem::perms::all,
            std::filesystem::perms::owner_all);
  // depart add prints the new id as the first line of stdout; it is used below as --parent.
  const std::string parent = FirstLine(Cli({"--data", data, "depart", "add", "--name", "研发部"}).out);
  r = Cli({"--data", data, "depart", "add", "--name", "客户端组", "--parent", parent, "--sort", "2"});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string child = FirstLine(r.out);
  // A parent id that does not exist is refused with exit code 1.
  EXPECT_EQ(Cli({"--data", data, "depart", "add", "--name", "x", "--parent", "nope"}).code, 1);

  // The password is read from stdin, and here stdin holds more than one line.
  r = Cli({"--data", data, "user", "add", "--login", "alice", "--name", "爱丽丝", "--depart", child,
           "--admin", "--password-stdin"},
          "first secret\nignored\n");
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string userID = FirstLine(r.out);
  // The printed user id is 36 characters long.
  EXPECT_EQ(userID.size(), 36u);
  EXPECT_EQ(Cli({"--data", data, "user", "add", "--login", "ALICE", "--name", "n", "--depart", child,
                 "--password-stdin"},
                "x\n")
                .code,
            1);  // login codes are unique without regard to case
  EXPECT_EQ(Cli({"--data", data, "user", "add", "--login", "bob", "--name", "n", "--depart", child,
                 "--password-stdin"},
                "\n")
                .code,
            1);  // empty password
  // The line ends in \r\n; VerifyPassword below accepts "second secret" without the \r, so the
  // line ending is not part of the password.
  r = Cli({"--data", data, "passwd", "--login", "alice", "--password-stdin"}, "second secret\r\n");
  ASSERT_EQ(r.code, 0) << r.err;

  // Opens the store directly, after every CLI call has returned, to check what those calls wrote.
  auto store = TzpServerStore::Open(data, TzpStoreOpen::kExisting);
  EXPECT_EQ(store->Org().Company(), "云雀示范公司");
  auto user = store->Org().FindUserByLogin("alice");
  ASSERT_TRUE(user);
  EXPECT_EQ(user->userID, userID);
  EXPECT_TRUE(user->admin);
  EXPECT_EQ(user->departID, child);
  const std::string hash = store->Org().PasswordHash(userID);
  // rfind with position 0 matches only at the start, so this is a prefix test.
  EXPECT_EQ(hash.rfind("$argon2id$", 0), 0u);
  EXPECT_TRUE(zpserver::VerifyPassword(hash, "second secret"));
  EXPECT_FALSE(zpserver::VerifyPassword(hash, "first secret"));
  const auto departs = store->Org().Departs();
  // Two departments exist; the second is the child made under the first.
  ASSERT_EQ(departs.size(), 2u);
  EXPECT_EQ(departs[1].parentID, parent);
}

TEST_F(CliTest, DemoOrganisation) {
  CliRun r = Cli({"--data", data, "demo", "--password-stdin"}, "demo-pass\n");
  ASSERT_EQ(r.code, 0) << r.err;
  std::istringstream lines(r.out);
  std::string line;
  size_t accounts = 0;
  // Each account is printed on its own line, with the password between tabs, so counting those
  // lines counts the accounts.
  while (std::getline(lines, line))
    if (line.find("\tdemo-pass\t") != std::string::npos) ++accounts;
  EXPECT_EQ(accounts, 20u);
  EXPECT_NE(r.out.find("张伟"), std::string::npos);

  auto store = TzpServerStore::Open(data, TzpStoreOpen::kExisting);
  EXPECT_EQ(store->Org().UserCount(), 20u);
  EXPECT_GE(store->Org().Departs().size(), 5u);
  auto lina = store->Org().FindUserByLogin("lina");
  ASSERT_TRUE(lina);
  EXPECT_FALSE(store->Teams().TeamsOf(lina->userID).empty());
  EXPECT_FALSE(store->Contacts().ContactGroups(lina->userID).empty());
  EXPECT_TRUE(zpserver::VerifyPassword(store->Org().PasswordHash(lina->userID), "demo-pass"));
  // The store opened above is closed before demo runs again on the same folder.
  store.reset();
  // demo refuses a folder that already holds its organisation.
  EXPECT_EQ(Cli({"--data", data, "demo", "--password-stdin"}, "x\n").code, 1);  // not twice
}

TEST_F(CliTest, ServeListensOnFreePortsAndStopsOnSigterm) {
  // serve needs an initialised data folder.
  ASSERT_EQ(Cli({"--data", data, "init"}).code, 0);
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child's stdout becomes the pipe's write end, and its copy of the read end is closed. The
  // parent closes its own write end after the spawn, so the read end reaches EOF once the server
  // exits.
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  // Runs the built server binary as a real process instead of calling ServerMain.
  const std::string program = std::string(ZPROV_BIN_DIR) + "/zprov-server";
  std::vector<std::string> args = {program,
                                   "--data",
                                   data,
                                   "serve",
                                   "--port",
                                   "0",
                                   "--file-port",
                                   "0",
                                   "--udp-port",
                                   "0",
                                   "--recordset-format",
                                   "xml",
                                   "--max-team-members",
                                   "50",
                                   "--kept-mib-per-user",
                                   "64",
                                   "--kept-days",
                                   "3",
                                   "--directory-before-login",
                                   "--legacy-file-login"};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  close(pipeFds[1]);

  // The messaging port first (scripts read it), then the file and datagram ports.
  std::string out;
  char ch;
  pollfd pfd{pipeFds[0], POLLIN, 0};
  // Reads one byte at a time until three lines have arrived. Each poll waits at most kWaitMs. The
  // loop stops on a timeout or EOF, and the assertions below then fail and print whatever did
  // arrive.
  while (std::count(out.begin(), out.end(), '\n') < 3 && poll(&pfd, 1, kWaitMs) > 0 &&
         read(pipeFds[0], &ch, 1) == 1)
    out += ch;
  close(pipeFds[0]);
  std::istringstream lines(out);
  std::string line, fileLine, udpLine;
  std::getline(lines, line);
  std::getline(lines, fileLine);
  std::getline(lines, udpLine);
  ASSERT_EQ(line.rfind("listening 127.0.0.1:", 0), 0u) << out;
  ASSERT_EQ(fileLine.rfind("listening file 127.0.0.1:", 0), 0u) << out;
  ASSERT_EQ(udpLine.rfind("listening udp 127.0.0.1:", 0), 0u) << out;
  // Port 0 was requested, so the number after the colon is the port actually bound; a value above
  // 0 shows that a real port was chosen.
  const int port = std::stoi(line.substr(line.find(':') + 1));
  const int filePort = std::stoi(fileLine.substr(fileLine.find(':') + 1));
  ASSERT_GT(port, 0);
  ASSERT_GT(filePort, 0);

  {
    // The clients live in this scope, so they are gone before waitpid reaps the server.
    ZpRawClient c{uint16_t(port)};
    ASSERT_TRUE(c.Connected());
    // Published before login, as asked.
    c.Send(ZpCommand::cmdOrganisation);
    PacketPtr org = c.WaitFor(ZpCommand::cmdOrganisation);
    ASSERT_TRUE(org);
    // Only init ran, so the organisation table comes back empty.
    EXPECT_EQ(org->Table().RecordCount(), 0u);
    // The file port works too: a login for nobody is refused by closing the connection.
    ZpRawClient f{uint16_t(filePort)};
    ASSERT_TRUE(f.Connected());
    // A file login that names no existing user.
    f.Send(ZpCommand::cmdFileLogin, [](TzpNetPacket& p) { p.WriteText("nobody"); });
    EXPECT_TRUE(f.WaitClosed());
    // SIGTERM goes out while c is still connected: the server must close c and then exit with
    // status 0.
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    EXPECT_TRUE(c.WaitClosed());
  }
  int status = 0;
  // Blocks until the server process ends and collects its status.
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
