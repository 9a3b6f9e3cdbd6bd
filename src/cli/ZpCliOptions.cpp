#include "cli/ZpCliOptions.h"

#include <set>

namespace {
// Options of the commands that take a value.
const std::set<std::string> kValueFlags = {"--picture", "--count", "--seconds", "--page", "--accept-files"};
const std::set<std::string> kSwitches = {"--offline", "--refuse-files", "--later", "--echo", "--accept"};

bool ParsePort(const std::string& s, uint16_t& port) {
  if (s.empty() || s.size() > 5) return false;
  unsigned v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + unsigned(c - '0');
  }
  if (v == 0 || v > 65535) return false;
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
  auto [b, e] = flags.equal_range(flag);
  for (auto it = b; it != e; ++it) out.push_back(it->second);
  return out;
}

const char* CliUsage() {
  return "usage: zprov-cli --server HOST[:PORT] --login CODE --password-stdin [--status N]\n"
         "                 [--documents DIR] [--timeout S] COMMAND [ARGS...]\n"
         "commands:\n"
         "  whoami | org | status N\n"
         "  send USERID TEXT [--picture PATH]... | send-team TEAMID TEXT [--picture PATH]...\n"
         "  shake USERID | shake-team TEAMID\n"
         "  listen [--count N] [--seconds S] [--echo]\n"
         "         [--accept | --accept-files DIR | --refuse-files | --later]\n"
         "  shell [--echo]   lines from stdin: send ID TEXT | send-team ID TEXT | shake ID | status N |\n"
         "                   send-file ID PATH [--offline] | send-team-file ID PATH | accept FILEID [DIR] |\n"
         "                   refuse FILEID | later FILEID | cancel FILEID | quit\n"
         "  history USERID [--page N] | team-history TEAMID [--page N]\n"
         "  team-create NAME USERID... | team-quit TEAMID\n"
         "  send-file USERID PATH [--offline] | send-team-file TEAMID PATH\n";
}

std::optional<ZpCliOptions> ParseCliOptions(int argc, char** argv, std::string& error) {
  ZpCliOptions o;
  int i = 1;
  auto value = [&](const std::string& name) -> std::optional<std::string> {
    if (i + 1 >= argc) {
      error = name + " needs a value";
      return std::nullopt;
    }
    return std::string(argv[++i]);
  };
  for (; i < argc && o.command.empty(); ++i) {
    std::string a = argv[i];
    if (a == "--server") {
      auto v = value(a);
      if (!v) return std::nullopt;
      size_t colon = v->rfind(':');
      o.host = v->substr(0, colon);
      if (colon != std::string::npos) {
        uint16_t port;
        if (!ParsePort(v->substr(colon + 1), port)) {
          error = "bad port in --server " + *v;
          return std::nullopt;
        }
        o.port = port;
      }
    } else if (a == "--login") {
      auto v = value(a);
      if (!v) return std::nullopt;
      o.login = *v;
    } else if (a == "--password-stdin") {
      o.passwordStdin = true;
    } else if (a == "--status" || a == "--timeout") {
      auto v = value(a);
      if (!v) return std::nullopt;
      try {
        (a == "--status" ? o.status : o.timeoutSeconds) = std::stoi(*v);
      } catch (...) {
        error = a + " needs a number";
        return std::nullopt;
      }
    } else if (a == "--documents") {
      auto v = value(a);
      if (!v) return std::nullopt;
      o.documentsDir = *v;
    } else if (a == "--password") {
      error = "passwords are not taken on the command line: use --password-stdin";
      return std::nullopt;
    } else if (a.rfind("--", 0) == 0) {
      error = "unknown option " + a;
      return std::nullopt;
    } else {
      o.command = a;
    }
  }
  for (; i < argc; ++i) {
    std::string a = argv[i];
    if (kValueFlags.count(a)) {
      auto v = value(a);
      if (!v) return std::nullopt;
      o.flags.emplace(a, *v);
    } else if (kSwitches.count(a)) {
      o.flags.emplace(a, "");
    } else if (a.rfind("--", 0) == 0) {
      error = "unknown option " + a;
      return std::nullopt;
    } else {
      o.args.push_back(a);
    }
  }
  if (o.command.empty()) {
    error = "no command given";
    return std::nullopt;
  }
  if (o.login.empty()) {
    error = "--login is required";
    return std::nullopt;
  }
  if (!o.passwordStdin) {
    error = "--password-stdin is required";
    return std::nullopt;
  }
  return o;
}
