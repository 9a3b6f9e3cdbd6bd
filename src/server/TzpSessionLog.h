#pragma once
// Log lines about a session of either port and the requests it sent. Logic thread.
#include <string>

class TzpNetPacket;
struct TzpFileSession;
struct TzpSession;

namespace zpserver {

// "login@address", or "#id@address" before login.
std::string Who(const TzpSession& s);
// Logs that the session's request was not served, and why.
void Drop(const TzpSession& s, const TzpNetPacket& p, const std::string& why);
// Counts a packet not served because the session has not logged in; such drops are logged once
// per connection (LogDroppedBeforeLogin), not once per packet.
void DropBeforeLogin(TzpSession& s, const TzpNetPacket& p);
// Logs the drops counted so far, if any, and starts counting again (at login or close).
void LogDroppedBeforeLogin(TzpSession& s);
// "userID@address", or "#id@address" before the file login.
std::string Who(const TzpFileSession& s);
void Drop(const TzpFileSession& s, const TzpNetPacket& p, const std::string& why);
void DropBeforeLogin(TzpFileSession& s, const TzpNetPacket& p);
void LogDroppedBeforeLogin(TzpFileSession& s);

}  // namespace zpserver
