// zprov-cli: the headless client. Logs in, runs one command, prints JSON lines.
#include <signal.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "cli/ZpCliCommands.h"
#include "cli/ZpCliSession.h"

namespace {
ZpCliSession* gSession = nullptr;

void OnSignal(int) {
  if (gSession) gSession->RequestStop();
}

// The password comes from one line of stdin; a trailing CR from CRLF input is dropped.
std::string ReadPassword() {
  std::string line;
  std::getline(std::cin, line);
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return line;
}
}  // namespace

int main(int argc, char** argv) {
  std::string error;
  auto options = ParseCliOptions(argc, argv, error);
  if (!options) {
    std::fprintf(stderr, "zprov-cli: %s\n%s", error.c_str(), CliUsage());
    return ZpCliSession::kExitUsage;
  }
  const std::string password = ReadPassword();
  // With SIGPIPE ignored, writes to a closed stdout pipe fail instead of ending the process.
  signal(SIGPIPE, SIG_IGN);
  try {
    ZpCliSession session(*options);
    gSession = &session;
    // Handlers are set only once gSession points at a live session; OnSignal merely asks it to
    // stop.
    signal(SIGINT, OnSignal);
    signal(SIGTERM, OnSignal);
    int rc = session.Login(password);
    if (rc == ZpCliSession::kExitOk) rc = RunCliCommand(session, *options);
    session.Logout();
    // A command that otherwise succeeded still reports kExitElsewhere once the session saw a login
    // elsewhere.
    if (rc == ZpCliSession::kExitOk && session.LoggedInElsewhereSeen()) rc = ZpCliSession::kExitElsewhere;
    gSession = nullptr;
    return rc;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zprov-cli: %s\n", e.what());
    return ZpCliSession::kExitFailed;
  }
}
