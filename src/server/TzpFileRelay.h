#pragma once
// One-to-one chunks (276) on the file port: relayed from the sender's file connection to the
// receiver's, for an offer the receiver accepted on the messaging port. While a receiver has too
// many chunks waiting to be written, the connections that feed it are not read, so their
// clients' sends back up instead of the server's memory. A receiver that accepted before its
// file login is waited for, a bounded time: its first chunks are held and their sources not read
// until it logs in. Logic thread.
//
//   276  str receiver id, str file id, i32 chunk index, i32 byte count n, bytes[n]
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/TzpNetPacket.h"
#include "foundation/TzpRef.h"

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
  // Chunks held for receivers without a file connection (for receiverWaitMs): how many per
  // receiver and in all. Past these a chunk is dropped; the receiver asks for what it lacks once
  // it is back.
  static constexpr size_t kMaxHeldPerReceiver = 4;
  static constexpr size_t kMaxHeldTotal = 32;

  TzpFileRelay(TzpDirectOfferRepository& offers, TzpFileConnections& connections, TzpReplySender& sender,
               uint64_t receiverWaitMs)
      : offers_(offers), connections_(connections), sender_(sender), receiverWaitMs_(receiverWaitMs) {}

  void OnDirectChunk(TzpFileSession& s, TzpNetPacket& p);
  // The user's file login was accepted on `receiver`: what was held for the user goes to it.
  void OnReceiverLoggedIn(TzpFileSession& receiver);
  // Drops what waited longer than receiverWaitMs and reads its sources again. Logic thread tick.
  void OnTick(uint64_t nowMs);
  // Chunks held for receivers not logged in.
  size_t HeldCount() const { return heldCount_; }
  // Lets go of every held chunk (shutdown, before the ports' packets go).
  void Clear() {
    held_.clear();
    heldCount_ = 0;
  }

 private:
  struct Held {
    uint64_t sourceId;
    TzpRef<TzpNetPacket> packet;  // the received 276, whose payload is relayed as it is
    size_t payloadAt, payloadSize;
    uint64_t since;
  };
  void Relay(TzpFileSession& source, TzpFileSession& target, std::string_view payload);
  void ResumeSource(uint64_t sourceId);

  TzpDirectOfferRepository& offers_;
  TzpFileConnections& connections_;
  TzpReplySender& sender_;
  const uint64_t receiverWaitMs_;
  std::map<std::string, std::vector<Held>> held_;  // by receiver, in arrival order
  size_t heldCount_ = 0;
};
