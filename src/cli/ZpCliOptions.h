#pragma once
// The headless client's command line:
//   zprov-cli --server HOST[:PORT] --login CODE --password-stdin [--status N]
//             [--documents DIR] [--timeout S] COMMAND [ARGS...] [COMMAND OPTIONS...]
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

struct ZpCliOptions {
  std::string host;
  std::optional<uint16_t> port;
  std::string login;
  bool passwordStdin = false;
  int32_t status = 1;
  std::string documentsDir;  // "" = the user's documents folder
  int timeoutSeconds = 30;
  std::string command;
  std::vector<std::string> args;                  // positional arguments of the command
  std::multimap<std::string, std::string> flags;  // --name value (or "" for a switch)

  bool Has(const std::string& flag) const { return flags.count(flag) != 0; }
  std::string Flag(const std::string& flag, const std::string& def = "") const;
  std::vector<std::string> All(const std::string& flag) const;
};

// Parses argv and checks it against the commands: their names, argument counts, options and numbers.
// On a usage error returns nullopt and sets `error`; no command needs a connection to be checked.
std::optional<ZpCliOptions> ParseCliOptions(int argc, char** argv, std::string& error);
// The usage text printed with a usage error.
const char* CliUsage();
