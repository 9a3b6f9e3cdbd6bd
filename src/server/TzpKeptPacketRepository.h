#pragma once
// Command bodies kept in the server's database for recipients who were offline (one-to-one and
// team messages and pictures), delivered and forgotten later. Logic thread.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "protocol/ZpCommand.h"

class TzpServerDb;

struct TzpKeptPacket {
  int64_t keyID = 0;
  ZpCommand command = ZpCommand::cmdChatMessage;
  std::string senderID, msgID;
  std::string teamID;  // empty for one-to-one traffic
  double keptTime = 0;
  std::string body;  // the payload bytes exactly as the sender sent them
};

class TzpKeptPacketRepository {
 public:
  explicit TzpKeptPacketRepository(TzpServerDb& db) : db_(db) {}

  void Keep(const std::string& recipientID, const TzpKeptPacket& packet);
  // The packets of the command, in the order they were kept.
  std::vector<TzpKeptPacket> Kept(const std::string& recipientID, ZpCommand command);
  // The packets of either command, in the order they were kept.
  std::vector<TzpKeptPacket> Kept(const std::string& recipientID, ZpCommand command, ZpCommand orCommand);
  void Forget(int64_t keyID);
  void ForgetTeamTraffic(const std::string& recipientID, const std::string& teamID);
  size_t KeptCount(const std::string& recipientID);

 private:
  TzpServerDb& db_;
};
