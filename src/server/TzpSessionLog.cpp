/*
 * Turns session events of both ports into log lines. Who names a session by its login, or by #id
 * before one, plus its peer address, and Drop logs one request that was not served. Packets
 * refused before login are only counted in the session. They are logged as one summary line when
 * LogDroppedBeforeLogin runs, and the count then restarts.
 */
#include "server/TzpSessionLog.h"

#include "foundation/TzpNetPacket.h"
#include "server/TzpFileSession.h"
#include "server/TzpServerLog.h"
#include "server/TzpSession.h"

namespace zpserver {

std::string Who(const TzpSession& s) {
  std::string who = s.loginCode.empty() ? std::string("#") + std::to_string(s.id) : LogSafe(s.loginCode);
  return who + "@" + s.peerAddress;
}

void Drop(const TzpSession& s, const TzpNetPacket& p, const std::string& why) {
  Log("dropped command " + std::to_string(p.Command()) + " from " + Who(s) + ": " + why);
}

namespace {

// Either port's session: counts the drop.
template <class Session>
void Count(Session& s, const TzpNetPacket& p) {
  // The post-increment tests the old count, so only the first drop since the last report records
  // its command.
  if (s.droppedBeforeLogin++ == 0) s.firstDroppedCommand = p.Command();
}

template <class Session>
void Report(Session& s, const char* what) {
  if (s.droppedBeforeLogin == 0) return;
  Log("dropped " + std::to_string(s.droppedBeforeLogin) + " packets sent before " + what + " by " + Who(s) +
      " (first: command " + std::to_string(s.firstDroppedCommand) + ")");
  // Later reports then cover only newer drops.
  s.droppedBeforeLogin = 0;
}

}  // namespace

void DropBeforeLogin(TzpSession& s, const TzpNetPacket& p) { Count(s, p); }
void LogDroppedBeforeLogin(TzpSession& s) { Report(s, "login"); }
void DropBeforeLogin(TzpFileSession& s, const TzpNetPacket& p) { Count(s, p); }
void LogDroppedBeforeLogin(TzpFileSession& s) { Report(s, "the file login"); }

std::string Who(const TzpFileSession& s) {
  return (s.userID.empty() ? "#" + std::to_string(s.id) : LogSafe(s.userID)) + "@" + s.peerAddress;
}

void Drop(const TzpFileSession& s, const TzpNetPacket& p, const std::string& why) {
  Log("dropped file command " + std::to_string(p.Command()) + " from " + Who(s) + ": " + why);
}

}  // namespace zpserver
