#pragma once
// Small helpers of the file transfer logic for reading received packets and sending requests.
#include <cstddef>
#include <string>

class TzpNetPacket;

namespace zp {

// Payload bytes left to read in a received or finished packet (its end marker excluded).
size_t PayloadLeft(TzpNetPacket& packet);
// The logged-in user's id ("" before a login).
std::string MyUserID();
// Queues a request on the file connection (taking over the reference); released without one.
void QueueOnFileConnection(TzpNetPacket* packet);

}  // namespace zp
