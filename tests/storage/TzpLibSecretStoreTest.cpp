// The Secret Service store against a private session bus and keyring daemon, and its answers
// when neither can be reached.
#include "storage/TzpLibSecretStore.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "ZpStorageFixture.h"

namespace {

// Upper bound for retrying the first store while the keyring daemon claims its bus name.
constexpr auto kDaemonStartLimit = std::chrono::seconds(20);

// Sets environment variables for the life of the object, restoring the old values after.
class ZpEnvScope {
 public:
  // Records the old value, or that there was none, before changing it; a null value unsets the
  // variable.
  void Set(const char* name, const char* value) {
    const char* old = getenv(name);
    saved_.push_back({name, old ? std::optional<std::string>(old) : std::nullopt});
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  ~ZpEnvScope() {
    // Restores in reverse order, so a name set twice ends at the value it had before the first
    // Set.
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second)
        setenv(it->first.c_str(), it->second->c_str(), 1);
      else
        unsetenv(it->first.c_str());
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// Tests that need the daemons skip when these binaries are not installed.
bool Executable(const char* path) { return access(path, X_OK) == 0; }

// A private session bus without service activation, and optionally a keyring daemon on it
// whose login keyring is unlocked with a test password. Both are children of the test.
class ZpPrivateKeyring {
 public:
  // Names are appended directly to home, so home is expected to end with a path separator; the run
  // folder is made owner-only before the keyring uses it.
  explicit ZpPrivateKeyring(const std::string& home, bool withKeyring) : home_(home) {
    fs::create_directories(home_ + "run");
    fs::permissions(home_ + "run", fs::perms::owner_all);
    // The bus listens on a socket under home, and its policy lets any client own any name and send
    // anywhere.
    std::ofstream(home_ + "bus.conf")
        << "<busconfig><type>session</type><listen>unix:tmpdir=" << home_
        << "</listen><policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
           "<allow eavesdrop=\"true\"/>"
           "<allow own=\"*\"/></policy></busconfig>";
    int out[2];
    if (pipe(out) != 0) return;
    bus_ = fork();
    if (bus_ == 0) {
      // --print-address=3 makes the bus print its address on descriptor 3, which is the pipe's
      // write end.
      dup2(out[1], 3);
      QuietOutput();
      execl("/usr/bin/dbus-daemon", "dbus-daemon", ("--config-file=" + home_ + "bus.conf").c_str(),
            "--nofork", "--nosyslog", "--print-address=3", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(out[1]);
    char buf[512];
    // One read waits for the printed address; on failure the address stays empty, which callers
    // check through Address().
    ssize_t n = read(out[0], buf, sizeof buf - 1);
    close(out[0]);
    if (n <= 0) return;
    address_.assign(buf, static_cast<size_t>(n));
    while (!address_.empty() && (address_.back() == '\n')) address_.pop_back();
    if (!withKeyring) return;
    int in[2];
    if (pipe(in) != 0) return;
    keyring_ = fork();
    if (keyring_ == 0) {
      // With --unlock the keyring reads its password from standard input, here the pipe's read
      // end.
      dup2(in[0], 0);
      close(in[1]);
      // These variables are set only in the child, so the daemon uses the private bus and folders.
      setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
      setenv("HOME", home_.c_str(), 1);
      setenv("XDG_DATA_HOME", (home_ + "data").c_str(), 1);
      setenv("XDG_RUNTIME_DIR", (home_ + "run").c_str(), 1);
      QuietOutput();
      execl("/usr/bin/gnome-keyring-daemon", "gnome-keyring-daemon", "--foreground", "--unlock",
            "--components=secrets", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(in[0]);
    const char pw[] = "test-keyring";
    // The password is written, then the pipe is closed so the daemon sees the end of its input.
    ssize_t w = write(in[1], pw, sizeof pw - 1);
    (void)w;
    close(in[1]);
  }
  ~ZpPrivateKeyring() {
    // The keyring is stopped before the bus; a pid of 0 or less means that process was never
    // started.
    for (pid_t pid : {keyring_, bus_}) {
      if (pid <= 0) continue;
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
  const std::string& Address() const { return address_; }

 private:
  // Daemons chat on stdout and stderr; the test output stays readable without them.
  static void QuietOutput() {
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
  }

  std::string home_;
  std::string address_;
  pid_t bus_ = -1;
  pid_t keyring_ = -1;
};

// With both variables unset there is no bus, and every call answers Unavailable without touching
// the output.
TEST(TzpLibSecretStore, NoSessionBusAnswersAtOnce) {
  ZpEnvScope env;
  env.Set("DBUS_SESSION_BUS_ADDRESS", nullptr);
  env.Set("XDG_RUNTIME_DIR", nullptr);
  EXPECT_FALSE(TzpLibSecretStore::SessionBusPresent());
  TzpLibSecretStore store;
  std::string pwd = "untouched";
  EXPECT_EQ(store.Store("alice", "pw"), TzpSecretResult::Unavailable);
  EXPECT_EQ(store.Lookup("alice", pwd), TzpSecretResult::Unavailable);
  EXPECT_EQ(pwd, "untouched");
  EXPECT_EQ(store.Remove("alice"), TzpSecretResult::Unavailable);
}

TEST(TzpLibSecretStore, UnreachableBusOrServiceIsUnavailable) {
  ZpTempDir home;
  ZpEnvScope env;
  // The address points to a socket that does not exist, so connecting fails.
  env.Set("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + home.Path() + "no-such-socket").c_str());
  {
    TzpLibSecretStore store;
    EXPECT_EQ(store.Store("alice", "pw"), TzpSecretResult::Unavailable);
  }
  if (!Executable("/usr/bin/dbus-daemon")) GTEST_SKIP() << "dbus-daemon not installed";
  ZpPrivateKeyring bus(home.Path(), false);
  ASSERT_FALSE(bus.Address().empty());
  env.Set("DBUS_SESSION_BUS_ADDRESS", bus.Address().c_str());
  TzpLibSecretStore store;
  std::string pwd;
  // A running bus without a Secret Service still gives Unavailable, not NotFound.
  EXPECT_EQ(store.Lookup("alice", pwd), TzpSecretResult::Unavailable);  // a bus, but no Secret Service
}

TEST(TzpLibSecretStore, StoresLooksUpAndRemoves) {
  if (!Executable("/usr/bin/dbus-daemon") || !Executable("/usr/bin/gnome-keyring-daemon"))
    GTEST_SKIP() << "dbus-daemon or gnome-keyring-daemon not installed";
  ZpTempDir home;
  ZpPrivateKeyring keyring(home.Path(), true);
  ASSERT_FALSE(keyring.Address().empty());
  ZpEnvScope env;
  env.Set("DBUS_SESSION_BUS_ADDRESS", keyring.Address().c_str());

  TzpLibSecretStore store;
  // The daemon claims its bus name a moment after it starts.
  const auto deadline = std::chrono::steady_clock::now() + kDaemonStartLimit;
  TzpSecretResult stored;
  // Store is retried every 100 ms until Ok or the deadline; the quotes in the name and password
  // check that they are kept as data.
  while ((stored = store.Store("o'neil", "pw \"1\"")) != TzpSecretResult::Ok &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_EQ(stored, TzpSecretResult::Ok);

  std::string pwd;
  EXPECT_EQ(store.Lookup("o'neil", pwd), TzpSecretResult::Ok);
  EXPECT_EQ(pwd, "pw \"1\"");
  EXPECT_EQ(store.Lookup("o'neil2", pwd), TzpSecretResult::NotFound);
  // Storing under the same name replaces the old password.
  EXPECT_EQ(store.Store("o'neil", "second"), TzpSecretResult::Ok);
  EXPECT_EQ(store.Lookup("o'neil", pwd), TzpSecretResult::Ok);
  EXPECT_EQ(pwd, "second");
  EXPECT_EQ(store.Remove("o'neil"), TzpSecretResult::Ok);
  // After Remove the same name is NotFound again.
  EXPECT_EQ(store.Lookup("o'neil", pwd), TzpSecretResult::NotFound);
}

}  // namespace
