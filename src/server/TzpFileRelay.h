#pragma once
// One-to-one chunks (276) on the file port: relayed from the sender's file connection to the
// receiver's, for an offer the receiver accepted on the messaging port. While a receiver has too
// many chunks waiting to be written, the connections that feed it are not read, so their
// clients' sends back up instead of the server's memory. Logic thread.
//
//   276  str receiver id, str file id, i32 chunk index, i32 byte count n, bytes[n]
#include <cstddef>
#include <cstdint>

class TzpDirectOfferRepository;
class TzpFileConnections;
class TzpNetPacket;
class TzpReplySender;
struct TzpFileSession;

class TzpFileRelay {
 public:
  // Chunks relayed to a receiver and not yet written: at the first figure its sources stop being
  // read, at the second they are read again.
  static constexpr size_t kPauseSourcesAt = 8;
  static constexpr size_t kResumeSourcesAt = 2;
  // An offer's last-traffic time is written at most this often while its chunks flow.
  static constexpr int64_t kOfferTouchSeconds = 60;

  TzpFileRelay(TzpDirectOfferRepository& offers, TzpFileConnections& connections, TzpReplySender& sender)
      : offers_(offers), connections_(connections), sender_(sender) {}

  void OnDirectChunk(TzpFileSession& s, TzpNetPacket& p);

 private:
  TzpDirectOfferRepository& offers_;
  TzpFileConnections& connections_;
  TzpReplySender& sender_;
};
