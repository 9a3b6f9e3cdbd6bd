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

std::string Who(const TzpFileSession& s) {
  return (s.userID.empty() ? "#" + std::to_string(s.id) : LogSafe(s.userID)) + "@" + s.peerAddress;
}

void Drop(const TzpFileSession& s, const TzpNetPacket& p, const std::string& why) {
  Log("dropped file command " + std::to_string(p.Command()) + " from " + Who(s) + ": " + why);
}

}  // namespace zpserver
