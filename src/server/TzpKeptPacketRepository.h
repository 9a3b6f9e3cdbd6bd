#pragma once
// Command bodies kept in the server's database for recipients who were offline (one-to-one and
// team messages and pictures), delivered and forgotten later. A body is stored once however many
// recipients it waits for; each recipient holds a reference to it, and the body goes with its
// last reference. What each user has waiting, as recipient and as sender, is counted as it
// changes. Logic thread.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "protocol/ZpCommand.h"

class TzpServerDb;

struct TzpKeptPacket {
  int64_t keyID = 0;  // the recipient's reference (0 before it is kept)
  ZpCommand command = ZpCommand::cmdChatMessage;
  std::string senderID, msgID;
  std::string teamID;  // empty for one-to-one traffic
  double keptTime = 0;
  std::string body;  // the payload bytes exactly as the sender sent them
};

// What waits: for a recipient (references) or from a sender (bodies).
enum class TzpKeptRole : int32_t { kRecipient = 0, kSender = 1 };
struct TzpKeptUsage {
  int64_t count = 0;
  int64_t bytes = 0;
};

class TzpKeptPacketRepository {
 public:
  // Allowance for the fields of a row beside its body when a batch is measured.
  static constexpr size_t kRowOverheadBytes = 256;

  explicit TzpKeptPacketRepository(TzpServerDb& db) : db_(db) {}

  // Stores the body once with a reference for each recipient (none: nothing is stored).
  void Keep(const std::vector<std::string>& recipientIDs, const TzpKeptPacket& packet);
  // The oldest packets waiting for the recipient with either command, in the order they were
  // kept: the first one, then as many as fit in maxBytes together (bodies and row allowance).
  std::vector<TzpKeptPacket> NextKept(const std::string& recipientID, ZpCommand command, ZpCommand orCommand,
                                      size_t maxBytes);
  // Forgets the recipients' references.
  void Forget(const std::vector<int64_t>& keyIDs);
  void ForgetTeamTraffic(const std::string& recipientID, const std::string& teamID);
  // Forgets every body kept before the time (a day number); returns how many references went.
  size_t ForgetKeptBefore(double keptBefore);
  TzpKeptUsage Usage(const std::string& userID, TzpKeptRole role);

 private:
  TzpServerDb& db_;
};
