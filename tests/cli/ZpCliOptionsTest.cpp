// The headless client's command line: what is accepted, what each part becomes, and every usage error.
#include "cli/ZpCliOptions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The options before every command of the tables.
const std::vector<std::string> kLogin = {"--login", "alice", "--password-stdin"};

// Puts "zprov-cli" in front as argv[0] so that each case's words begin at argv[1], as they would
// on a real command line, then hands ParseCliOptions a null-terminated argv of pointers into
// `words`. Those pointers stay valid only while `words` lives, which is until this call returns.
std::optional<ZpCliOptions> Parse(std::vector<std::string> words, std::string& error) {
  words.insert(words.begin(), "zprov-cli");
  std::vector<char*> argv;
  // `words` gets no more inserts after this loop, so no reallocation can move the buffers that
  // these pointers refer to.
  for (std::string& w : words) argv.push_back(w.data());
  // Mirrors main(), where argv[argc] is null.
  argv.push_back(nullptr);
  // The count leaves out the trailing null, so {"whoami"} becomes argc 2: "zprov-cli" and
  // "whoami".
  return ParseCliOptions(static_cast<int>(words.size()), argv.data(), error);
}

// Puts the three login words in front of the command, so {"status", "7"} becomes {"--login",
// "alice", "--password-stdin", "status", "7"}.
std::vector<std::string> WithLogin(std::vector<std::string> command) {
  std::vector<std::string> words = kLogin;
  words.insert(words.end(), command.begin(), command.end());
  return words;
}

TEST(ZpCliOptions, EveryCommandWithItsArgumentsAndOptions) {
  // `command` is what follows the login words, `args` is the positional words expected back, and
  // `flags` is the expected option/value pairs.
  struct Case {
    std::vector<std::string> command;
    std::vector<std::string> args;
    // A switch comes back with an empty value. The listen case expects the pairs ordered by option
    // name, not in the order they were typed, and a repeated --picture keeps both values in the
    // order given.
    std::vector<std::pair<std::string, std::string>> flags;
  };
  // The cases also check that an option may come before the arguments, that non-ASCII text passes
  // through, and that "--" ends option parsing.
  const Case cases[] = {
      {{"whoami"}, {}, {}},
      {{"org"}, {}, {}},
      {{"contacts"}, {}, {}},
      {{"teams"}, {}, {}},
      {{"status", "0"}, {"0"}, {}},
      {{"status", "7"}, {"7"}, {}},
      {{"send", "u1", "hello world"}, {"u1", "hello world"}, {}},
      {{"send", "u1", "hi", "--picture", "a.png", "--picture", "b.png"},
       {"u1", "hi"},
       {{"--picture", "a.png"}, {"--picture", "b.png"}}},
      {{"send", "--picture", "a.png", "u1", "hi"}, {"u1", "hi"}, {{"--picture", "a.png"}}},
      {{"send-team", "t1", "hi", "--picture", "a.png"}, {"t1", "hi"}, {{"--picture", "a.png"}}},
      {{"shake", "u1"}, {"u1"}, {}},
      {{"shake-team", "t1"}, {"t1"}, {}},
      {{"listen"}, {}, {}},
      {{"listen", "--count", "2", "--seconds", "0", "--echo", "--accept"},
       {},
       {{"--accept", ""}, {"--count", "2"}, {"--echo", ""}, {"--seconds", "0"}}},
      {{"listen", "--accept-files", "/tmp/in"}, {}, {{"--accept-files", "/tmp/in"}}},
      {{"listen", "--refuse-files"}, {}, {{"--refuse-files", ""}}},
      {{"listen", "--later"}, {}, {{"--later", ""}}},
      {{"shell", "--echo"}, {}, {{"--echo", ""}}},
      {{"history", "u1", "--page", "3"}, {"u1"}, {{"--page", "3"}}},
      {{"team-history", "t1"}, {"t1"}, {}},
      {{"team-create", "组", "u1"}, {"组", "u1"}, {}},
      {{"team-create", "组", "u1", "u2", "u3"}, {"组", "u1", "u2", "u3"}, {}},
      {{"team-quit", "t1"}, {"t1"}, {}},
      {{"send-file", "u1", "/tmp/f", "--offline"}, {"u1", "/tmp/f"}, {{"--offline", ""}}},
      {{"send-team-file", "t1", "/tmp/f"}, {"t1", "/tmp/f"}, {}},
      // After "--" words that look like options are arguments.
      {{"send", "u1", "--", "--not an option"}, {"u1", "--not an option"}, {}},
      {{"send", "--", "u1", "--"}, {"u1", "--"}, {}},
  };
  for (const Case& c : cases) {
    // Prints the failing case's words, because all cases share one test.
    SCOPED_TRACE(::testing::PrintToString(c.command));
    std::string error;
    auto o = Parse(WithLogin(c.command), error);
    // A fatal failure here stops the loop, so the cases after a rejected command are not run.
    ASSERT_TRUE(o) << error;
    EXPECT_EQ(o->command, c.command[0]);
    EXPECT_EQ(o->args, c.args);
    // Copies the flags into a vector so they can be compared in order with EXPECT_EQ.
    std::vector<std::pair<std::string, std::string>> flags(o->flags.begin(), o->flags.end());
    EXPECT_EQ(flags, c.flags);
  }
}

// With only the login options given, host is empty, no port is set, status is 1, timeout is 30 and
// the documents directory is empty.
TEST(ZpCliOptions, GlobalOptionsAndTheirDefaults) {
  std::string error;
  auto plain = Parse(WithLogin({"whoami"}), error);
  ASSERT_TRUE(plain) << error;
  EXPECT_EQ(plain->login, "alice");
  EXPECT_TRUE(plain->passwordStdin);
  EXPECT_EQ(plain->host, "");
  // `port` tests as false when no port was given. Below, it compares equal to 9000 once one is
  // given.
  EXPECT_FALSE(plain->port);
  EXPECT_EQ(plain->status, 1);
  EXPECT_EQ(plain->timeoutSeconds, 30);
  EXPECT_EQ(plain->documentsDir, "");

  auto full = Parse({"--password-stdin", "--status", "6", "--timeout", "5", "--documents", "/tmp/d",
                     "--login", "bob", "--server", "10.0.0.2:9000", "org"},
                    error);
  ASSERT_TRUE(full) << error;
  EXPECT_EQ(full->login, "bob");
  EXPECT_EQ(full->status, 6);
  EXPECT_EQ(full->timeoutSeconds, 5);
  EXPECT_EQ(full->documentsDir, "/tmp/d");
  EXPECT_EQ(full->host, "10.0.0.2");
  EXPECT_EQ(full->port, 9000);
}

TEST(ZpCliOptions, ServerHostAndPortForms) {
  struct Case {
    std::string server;
    std::string host;  // "" when rejected
    int port;          // -1: none given
  };
  // A port is accepted only from 1 to 65535, written in plain digits. "08000" is read as decimal
  // 8000. A sign, a space, trailing letters, an empty port, overflow and an empty host are all
  // rejected.
  const Case cases[] = {
      {"example.org", "example.org", -1},
      {"127.0.0.1:1", "127.0.0.1", 1},
      {"im.example.org:65535", "im.example.org", 65535},
      {"host:08000", "host", 8000},
      {"host:0", "", 0},
      {"host:65536", "", 0},
      {"host:99999999999", "", 0},
      {"host:", "", 0},
      {"host:-1", "", 0},
      {"host:+80", "", 0},
      {"host:80x", "", 0},
      {"host: 80", "", 0},
      {":8000", "", 0},
      {"", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("--server '" + c.server + "'");
    std::string error;
    auto o = Parse(WithLogin({"--server", c.server, "whoami"}), error);
    // A rejected form yields no options, and the error names --server.
    if (c.host.empty()) {
      EXPECT_FALSE(o);
      EXPECT_NE(error.find("--server"), std::string::npos) << error;
      continue;
    }
    ASSERT_TRUE(o) << error;
    EXPECT_EQ(o->host, c.host);
    if (c.port < 0) {
      EXPECT_FALSE(o->port);
    } else {
      EXPECT_EQ(o->port, c.port);
    }
  }
}

TEST(ZpCliOptions, UsageErrorsNameTheirCause) {
  struct Case {
    std::vector<std::string> words;
    std::string error;  // a part of the message
  };
  // `l` alone is the whole command line: valid login options with no command after them.
  const std::vector<std::string> l = kLogin;
  auto with = [&](std::vector<std::string> command) { return WithLogin(std::move(command)); };
  // Each expected error is a substring of the message. Some cases check only a prefix such as
  // "--status needs a number", so these cases constrain only that part of the text.
  const Case cases[] = {
      // The login options.
      {{"whoami"}, "--login is required"},
      {{"--login", "alice", "whoami"}, "--password-stdin is required"},
      {{"--login", "", "--password-stdin", "whoami"}, "--login needs a value"},
      {{"--password", "secret", "--login", "alice", "whoami"}, "use --password-stdin"},
      {{"--login"}, "--login needs a value"},
      {{"--password-stdin", "--login", "alice", "--server"}, "--server needs a value"},
      {{"--password-stdin", "--login", "alice", "--documents"}, "--documents needs a value"},
      {{"--verbose", "--login", "alice", "--password-stdin", "whoami"}, "unknown option --verbose"},
      {l, "no command given"},
      {{}, "no command given"},
      // Numbers of the global options.
      {with({"--status", "x", "whoami"}), "--status needs a number from 0 to 7"},
      {with({"--status", "1x", "whoami"}), "--status needs a number"},
      {with({"--status", "8", "whoami"}), "--status needs a number"},
      {with({"--status", "-1", "whoami"}), "--status needs a number"},
      {with({"--status", "", "whoami"}), "--status needs a number"},
      {with({"--status"}), "--status needs a value"},
      {with({"--timeout", "0", "whoami"}), "--timeout needs a number of seconds"},
      {with({"--timeout", "-5", "whoami"}), "--timeout needs a number of seconds"},
      {with({"--timeout", "2.5", "whoami"}), "--timeout needs a number of seconds"},
      {with({"--timeout", "3000000", "whoami"}), "--timeout needs a number of seconds"},
      {with({"--timeout", "99999999999", "whoami"}), "--timeout needs a number of seconds"},
      // Commands and their argument counts.
      {with({"fly"}), "unknown command fly"},
      {with({"whoami", "extra"}), "too many arguments: whoami"},
      {with({"org", "x"}), "too many arguments: org"},
      {with({"contacts", "g1"}), "too many arguments: contacts"},
      {with({"teams", "t1"}), "too many arguments: teams"},
      {with({"teams", "--page", "1"}), "teams does not take --page"},
      {with({"status"}), "too few arguments: status N"},
      {with({"status", "1", "2"}), "too many arguments: status N"},
      {with({"send", "u1"}), "too few arguments: send USERID TEXT"},
      {with({"send", "u1", "a", "b"}), "too many arguments: send USERID TEXT"},
      {with({"send-team"}), "too few arguments: send-team TEAMID TEXT"},
      {with({"shake"}), "too few arguments: shake USERID"},
      {with({"shake-team", "t1", "t2"}), "too many arguments: shake-team TEAMID"},
      {with({"listen", "now"}), "too many arguments: listen"},
      {with({"shell", "x"}), "too many arguments: shell"},
      {with({"history"}), "too few arguments: history USERID"},
      {with({"team-history", "t1", "t2"}), "too many arguments: team-history TEAMID"},
      {with({"team-create", "组"}), "too few arguments: team-create NAME USERID..."},
      {with({"team-quit"}), "too few arguments: team-quit TEAMID"},
      {with({"send-file", "u1"}), "too few arguments: send-file USERID PATH"},
      {with({"send-team-file", "t1", "a", "b"}), "too many arguments: send-team-file TEAMID PATH"},
      // Members of a new team are named.
      {with({"team-create", "组", ""}), "team-create needs a user id"},
      {with({"team-create", "组", "u1", ""}), "team-create needs a user id"},
      // The argument of status.
      {with({"status", "8"}), "status needs a number from 0 to 7"},
      {with({"status", "busy"}), "status needs a number from 0 to 7"},
      // Options after the command.
      {with({"whoami", "--count", "1"}), "whoami does not take --count"},
      {with({"send-team-file", "t1", "f", "--offline"}), "send-team-file does not take --offline"},
      {with({"shell", "--accept"}), "shell does not take --accept"},
      {with({"history", "u1", "--picture", "p"}), "history does not take --picture"},
      {with({"listen", "--fast"}), "unknown option --fast"},
      {with({"whoami", "--login", "bob"}), "unknown option --login"},
      {with({"send", "u1", "hi", "--picture"}), "--picture needs a value"},
      {with({"listen", "--count"}), "--count needs a value"},
      {with({"listen", "--count", "x"}), "--count needs a number of at least 0"},
      {with({"listen", "--count", "-1"}), "--count needs a number of at least 0"},
      {with({"listen", "--seconds", "1.5"}), "--seconds needs a number of at least 0"},
      {with({"listen", "--seconds", "99999999999"}), "--seconds needs a number of at least 0"},
      {with({"history", "u1", "--page", "-2"}), "--page needs a number of at least 0"},
      {with({"listen", "--count", "1", "--count", "2"}), "--count given twice"},
      {with({"listen", "--accept", "--later"}), "choose one of --accept, --accept-files"},
      {with({"listen", "--refuse-files", "--accept-files", "d"}), "choose one of"},
  };
  // Uses non-fatal EXPECTs, so every case runs even after one fails.
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.words));
    std::string error;
    EXPECT_FALSE(Parse(c.words, error));
    EXPECT_NE(error.find(c.error), std::string::npos) << "error: " << error;
  }
}

// Has reports whether an option is present. Flag gives its first value, or the given default when
// it is absent. All gives every value in order, or an empty list.
TEST(ZpCliOptions, FlagLookups) {
  std::string error;
  auto o = Parse(WithLogin({"send", "u1", "hi", "--picture", "a", "--picture", "b"}), error);
  ASSERT_TRUE(o) << error;
  EXPECT_TRUE(o->Has("--picture"));
  EXPECT_FALSE(o->Has("--offline"));
  EXPECT_EQ(o->Flag("--picture"), "a");
  EXPECT_EQ(o->Flag("--page", "0"), "0");
  EXPECT_EQ(o->All("--picture"), (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(o->All("--offline").empty());
}

// Usage must mention each command listed. Each command must also reject an unknown option.
TEST(ZpCliOptions, UsageNamesEveryCommand) {
  const std::string usage = CliUsage();
  for (const char* command :
       {"whoami", "org", "status", "send", "send-team", "shake", "shake-team", "listen", "shell", "history",
        "team-history", "team-create", "team-quit", "send-file", "send-team-file"}) {
    // Searching for the command plus a space means "send" is found only as its own word. A match
    // inside "send-team" or "send-file" does not count.
    EXPECT_NE(usage.find(std::string(command) + " "), std::string::npos) << command;
    std::string error;
    // Commands such as status or send get here without their required arguments, yet the error
    // must still be "unknown option". So the parser reports unknown options before argument
    // counts.
    EXPECT_FALSE(Parse(WithLogin({command, "--no-such-option"}), error)) << command;
    EXPECT_NE(error.find("unknown option"), std::string::npos) << command << ": " << error;
  }
}

}  // namespace
