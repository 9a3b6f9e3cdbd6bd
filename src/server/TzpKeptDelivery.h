#pragma once
// Delivers what was kept for a user while offline, on the user's messaging connection: the
// messages in pages of 163, then their pictures (166), and the team traffic (355, 356), each in
// the order kept. One batch of at most kBatchBytes is out per connection at a time; what it
// carries is forgotten only once its last packet has been written out whole, and then the next
// batch follows. A connection that closes before that leaves the rest kept for the next login.
// The batches out on all connections together stay within a server-wide budget; a delivery that
// finds it spent waits for another batch to finish. Logic thread.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <vector>

#include "foundation/TzpRef.h"

class TzpCommUnit;
class TzpKeptPacketRepository;
class TzpNetPacket;
class TzpReplySender;
class TzpSessionRegistry;
struct TzpKeptPacket;
struct TzpSession;

// Whether a 163 goes out when no message waits.
enum class TzpKeptReply { kOnlyWhenSome, kAlways };

class TzpKeptDelivery {
 public:
  // Bodies in one batch (one 163 page, or the pictures or team packets written together): far
  // below the largest frame a client takes, and a small share of a connection's output.
  static constexpr size_t kBatchBytes = size_t(8) << 20;

  TzpKeptDelivery(size_t bytesInFlight, TzpKeptPacketRepository& kept, TzpSessionRegistry& sessions,
                  TzpReplySender& sender)
      : maxBytesInFlight_(bytesInFlight), kept_(kept), sessions_(sessions), sender_(sender) {}

  // The kept messages (163; an empty one with kAlways when none waits), then their pictures.
  void DeliverMessages(TzpSession& s, TzpKeptReply reply);
  void DeliverTeamTraffic(TzpSession& s);
  // A packet that asked for its write to be reported completed its write (whole or not).
  void OnWritten(TzpCommUnit* unit, TzpNetPacket& packet);
  void OnClosed(const TzpSession& s);

 private:
  enum class Step { kMessages, kPictures, kTeamTraffic };
  struct Job {
    Step step;
    bool always = false;   // kMessages: a 163 goes out even when none waits
    bool started = false;  // a batch of it went out
  };
  struct Delivery {
    std::deque<Job> jobs;
    TzpRef<TzpNetPacket> last;  // the batch's last packet while it is being written
    std::vector<int64_t> keys;  // what the batch carries
    size_t bytes = 0;           // its share of the budget
    bool waiting = false;       // in waiting_ for room in the budget
  };

  void Queue(TzpSession& s, Job job);
  // Sends the next batch unless one is being written; ends the delivery when nothing is left.
  void Pump(TzpSession& s);
  // Writes the batch, the last packet reporting its write; false when the connection is closing.
  bool SendBatch(TzpSession& s, Delivery& d, std::vector<TzpRef<TzpNetPacket>> packets,
                 const std::vector<TzpKeptPacket>& batch);
  bool HasRoom() const { return inFlight_ == 0 || inFlight_ + kBatchBytes <= maxBytesInFlight_; }
  // Gives the batch's share of the budget back.
  void Release(Delivery& d);
  // Goes on with the deliveries that waited, while there is room.
  void ResumeWaiting();

  const size_t maxBytesInFlight_;
  TzpKeptPacketRepository& kept_;
  TzpSessionRegistry& sessions_;
  TzpReplySender& sender_;
  std::map<uint64_t, Delivery> deliveries_;  // by session id
  size_t inFlight_ = 0;
  std::deque<uint64_t> waiting_;  // session ids, in the order they began to wait
};
