/*
 * Turns argv into ZpCliOptions in two passes: global options are read until the first word not
 * starting with "--", which names the command, and every later word is checked against that
 * command's entry in the Commands() table. Cross-checks run after both passes: argument counts, at
 * most one file policy, no repeated option unless repeatable, the status number, empty team-create
 * user IDs and the required login options. Each failure stores its text in `error` and returns
 * nullopt, so only the first problem found is reported.
 */
#include "cli/ZpCliOptions.h"

#include <algorithm>
#include <limits>
#include <set>

namespace {
// Highest accepted presence status, shared by --status and the status command.
constexpr int kMaxStatus = 7;
// Seconds whose milliseconds still fit an int.
constexpr int kMaxTimeoutSeconds = std::numeric_limits<int>::max() / 1000;
// maxArgs value meaning the command has no upper limit on arguments.
constexpr int kAnyCount = -1;

// A command's positional arguments (at least `minArgs`, at most `maxArgs` or any number) and the
// options it takes; `usage` is what the error names.
struct CommandShape {
  int minArgs;
  int maxArgs;
  // Each name here must also be in kValueFlags or kSwitches, otherwise the parser rejects it as
  // unknown before looking at this set.
  std::set<std::string> flags;
  const char* usage;
};

// A function-local static, built on the first call, so it does not depend on the order in which
// other globals are initialised.
const std::map<std::string, CommandShape>& Commands() {
  static const std::map<std::string, CommandShape> commands = {
      {"whoami", {0, 0, {}, "whoami"}},
      {"org", {0, 0, {}, "org"}},
      {"contacts", {0, 0, {}, "contacts"}},
      {"teams", {0, 0, {}, "teams"}},
      {"status", {1, 1, {}, "status N"}},
      {"send", {2, 2, {"--picture"}, "send USERID TEXT"}},
      {"send-team", {2, 2, {"--picture"}, "send-team TEAMID TEXT"}},
      {"shake", {1, 1, {}, "shake USERID"}},
      {"shake-team", {1, 1, {}, "shake-team TEAMID"}},
      {"listen",
       {0,
        0,
        {"--count", "--seconds", "--echo", "--accept", "--accept-files", "--refuse-files", "--later"},
        "listen"}},
      {"shell", {0, 0, {"--echo"}, "shell"}},
      {"history", {1, 1, {"--page"}, "history USERID"}},
      {"team-history", {1, 1, {"--page"}, "team-history TEAMID"}},
      {"team-create", {2, kAnyCount, {}, "team-create NAME USERID..."}},
      {"team-quit", {1, 1, {}, "team-quit TEAMID"}},
      {"send-file", {2, 2, {"--offline"}, "send-file USERID PATH"}},
      {"send-team-file", {2, 2, {}, "send-team-file TEAMID PATH"}},
  };
  return commands;
}

// Options of the commands that take a value, and those that are switches.
const std::set<std::string> kValueFlags = {"--picture", "--count", "--seconds", "--page", "--accept-files"};
const std::set<std::string> kSwitches = {"--offline", "--refuse-files", "--later", "--echo", "--accept"};
// Options whose value is a count of at least 0.
const std::set<std::string> kNumberFlags = {"--count", "--seconds", "--page"};
// Options that may come more than once.
const std::set<std::string> kRepeatable = {"--picture"};
// What listen does with offered files: one at most.
const std::set<std::string> kFilePolicies = {"--accept", "--accept-files", "--refuse-files", "--later"};

// A whole decimal number within [lo, hi]; no sign other than a leading '-', nothing after it.
bool ParseInt(const std::string& s, int lo, int hi, int& out) {
  // Ten digits reach at most 9999999999, which fits int64_t, so the loop cannot overflow before
  // the range check.
  int64_t v = 0;
  const bool negative = !s.empty() && s[0] == '-';
  const size_t first = negative ? 1 : 0;
  // Rejects "", a lone "-" (its size equals first) and more than ten digits, so "00000000001"
  // fails even though its value is 1.
  if (s.size() == first || s.size() - first > 10) return false;
  for (size_t i = first; i < s.size(); ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    v = v * 10 + (s[i] - '0');
  }
  if (negative) v = -v;
  // The range check comes after the sign: "-5" fails with lo 0, and "2147483648" fits v but
  // exceeds an int hi.
  if (v < lo || v > hi) return false;
  out = static_cast<int>(v);
  return true;
}

bool ParsePort(const std::string& s, uint16_t& port) {
  int v;
  // Port 0 and values above 65535 fail the range; "8080" gives 8080.
  if (s.empty() || s[0] == '-' || !ParseInt(s, 1, 65535, v)) return false;
  port = static_cast<uint16_t>(v);
  return true;
}
}  // namespace

std::string ZpCliOptions::Flag(const std::string& flag, const std::string& def) const {
  auto it = flags.find(flag);
  return it == flags.end() ? def : it->second;
}

std::vector<std::string> ZpCliOptions::All(const std::string& flag) const {
  std::vector<std::string> out;
  // Equal keys in a multimap keep their insertion order, so repeated --picture values come back in
  // the order given.
  auto [b, e] = flags.equal_range(flag);
  for (auto it = b; it != e; ++it) out.push_back(it->second);
  return out;
}

const char* CliUsage() {
  return "usage: zprov-cli --server HOST[:PORT] --login CODE --password-stdin [--status N]\n"
         "                 [--documents DIR] [--timeout S] COMMAND [ARGS...]\n"
         "commands:\n"
         "  whoami | org | contacts | teams | status N\n"
         "  send USERID TEXT [--picture PATH]... | send-team TEAMID TEXT [--picture PATH]...\n"
         "  shake USERID | shake-team TEAMID\n"
         "  listen [--count N] [--seconds S] [--echo]\n"
         "         [--accept | --accept-files DIR | --refuse-files | --later]\n"
         "  shell [--echo]   lines from stdin: send ID TEXT | send-team ID TEXT | shake ID | status N |\n"
         "                   send-file ID PATH [--offline] | send-team-file ID PATH | accept FILEID [DIR] |\n"
         "                   refuse FILEID | later FILEID | cancel FILEID | quit\n"
         "  history USERID [--page N] | team-history TEAMID [--page N]\n"
         "  team-create NAME USERID... | team-quit TEAMID\n"
         "  send-file USERID PATH [--offline] | send-team-file TEAMID PATH\n"
         "after the command, -- makes every later word an argument\n";
}

std::optional<ZpCliOptions> ParseCliOptions(int argc, char** argv, std::string& error) {
  ZpCliOptions o;
  int i = 1;
  auto fail = [&](const std::string& text) -> std::optional<ZpCliOptions> {
    error = text;
    return std::nullopt;
  };
  // Advances the shared index i to consume the value, so the loop's ++i then steps past it; at the
  // end of argv it sets the error itself and callers just return nullopt.
  auto value = [&](const std::string& name) -> std::optional<std::string> {
    if (i + 1 >= argc) {
      error = name + " needs a value";
      return std::nullopt;
    }
    return std::string(argv[++i]);
  };
  // Once the command is set, the loop's ++i has already run, leaving i at the first word after the
  // command for the second pass.
  for (; i < argc && o.command.empty(); ++i) {
    std::string a = argv[i];
    if (a == "--server") {
      auto v = value(a);
      if (!v) return std::nullopt;
      // Splits at the last colon: "host:8080" gives host "host" and port 8080; with no colon, npos
      // makes substr take the whole string and the port stays unset; ":8080" leaves the host empty
      // and fails.
      size_t colon = v->rfind(':');
      o.host = v->substr(0, colon);
      if (o.host.empty()) return fail("no host in --server " + *v);
      if (colon != std::string::npos) {
        uint16_t port;
        if (!ParsePort(v->substr(colon + 1), port)) return fail("bad port in --server " + *v);
        o.port = port;
      }
    } else if (a == "--login") {
      auto v = value(a);
      if (!v) return std::nullopt;
      // An explicit empty value is rejected here rather than reported later as a missing --login.
      if (v->empty()) return fail("--login needs a value");
      o.login = *v;
    } else if (a == "--password-stdin") {
      o.passwordStdin = true;
    } else if (a == "--status") {
      auto v = value(a);
      if (!v) return std::nullopt;
      int status;
      if (!ParseInt(*v, 0, kMaxStatus, status)) return fail("--status needs a number from 0 to 7");
      o.status = status;
    } else if (a == "--timeout") {
      auto v = value(a);
      if (!v) return std::nullopt;
      // Parses straight into timeoutSeconds; the cap keeps TimeoutMs's seconds times 1000 within
      // int.
      if (!ParseInt(*v, 1, kMaxTimeoutSeconds, o.timeoutSeconds))
        return fail("--timeout needs a number of seconds from 1 to " + std::to_string(kMaxTimeoutSeconds));
    } else if (a == "--documents") {
      auto v = value(a);
      if (!v) return std::nullopt;
      o.documentsDir = *v;
    } else if (a == "--password") {
      return fail("passwords are not taken on the command line: use --password-stdin");
    } else if (a.rfind("--", 0) == 0) {
      return fail("unknown option " + a);
    } else {
      o.command = a;
    }
  }
  if (o.command.empty()) return fail("no command given");
  auto entry = Commands().find(o.command);
  if (entry == Commands().end()) return fail("unknown command " + o.command);
  bool positionalOnly = false;  // after "--" every word is an argument
  for (; i < argc; ++i) {
    std::string a = argv[i];
    // Words not starting with "--" are arguments, so "-5" passes as text; a text that starts with
    // "--" needs a preceding "--".
    if (positionalOnly || a.rfind("--", 0) != 0) {
      o.args.push_back(a);
    } else if (a == "--") {
      positionalOnly = true;
    } else if (!kValueFlags.count(a) && !kSwitches.count(a)) {
      return fail("unknown option " + a);
    } else if (!entry->second.flags.count(a)) {
      return fail(o.command + " does not take " + a);
    } else if (kSwitches.count(a)) {
      o.flags.emplace(a, "");
    } else {
      auto v = value(a);
      if (!v) return std::nullopt;
      int n;
      // Numeric options are only validated here; the text is stored as given.
      if (kNumberFlags.count(a) && !ParseInt(*v, 0, std::numeric_limits<int>::max(), n))
        return fail(a + " needs a number of at least 0");
      // The multimap keeps duplicates, which the repeat check below rejects for non-repeatable
      // options.
      o.flags.emplace(a, *v);
    }
  }
  const int count = static_cast<int>(o.args.size());
  const CommandShape& c = entry->second;
  // For example, team-create with only NAME has count 1 below minArgs 2, giving "too few";
  // kAnyCount skips the upper bound.
  if (count < c.minArgs || (c.maxArgs != kAnyCount && count > c.maxArgs))
    return fail(std::string(count < c.minArgs ? "too few" : "too many") + " arguments: " + c.usage);
  int policies = 0;
  // The set mixes switches and the valued --accept-files; listen is the only command that takes
  // any of them.
  for (const std::string& p : kFilePolicies) policies += static_cast<int>(o.flags.count(p));
  if (policies > 1) return fail("choose one of --accept, --accept-files, --refuse-files and --later");
  // "--page 1 --page 2" fails here, while two --picture values pass.
  for (const auto& flag : o.flags)
    if (!kRepeatable.count(flag.first) && o.flags.count(flag.first) > 1)
      return fail(flag.first + " given twice");
  int status;
  // args[0] exists because the status shape requires exactly one argument, which was checked
  // above.
  if (o.command == "status" && !ParseInt(o.args[0], 0, kMaxStatus, status))
    return fail("status needs a number from 0 to 7");
  // The search starts after NAME, so only user IDs must be non-empty; the count check guarantees
  // at least two arguments.
  if (o.command == "team-create" && std::find(o.args.begin() + 1, o.args.end(), "") != o.args.end())
    return fail("team-create needs a user id in place of an empty word");
  // The required global options are checked last, so a usage error in the command is reported
  // before them.
  if (o.login.empty()) return fail("--login is required");
  if (!o.passwordStdin) return fail("--password-stdin is required");
  return o;
}
