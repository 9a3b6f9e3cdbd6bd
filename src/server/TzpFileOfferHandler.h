#pragma once
// One-to-one file offers and their answers on the messaging port, relayed whole between the two
// users' sessions. The server keeps each offer, so that the file port lets the sender's chunks
// through to the receiver once the receiver has accepted, and only then; an answer or a
// cancellation of an offer it does not know is dropped. Logic thread.
//
//   270  receiver, sender, file id, file name, i64 size
//   271  offer sender, replier, file id, byte accepted [, byte by TCP [, i32 n, n x i32 missing chunk]]
//   272  receiver, sender, file id         (the sender cancels)
//   273  sender, receiver, file id         (the receiver cancels)
//   277  receiver, sender, file id         (the sender goes offline instead)
// The first text names the user it goes to, the second must be the session's user.
#include <cstddef>
#include <cstdint>

class TzpDirectOfferRepository;
class TzpNetPacket;
class TzpReplySender;
class TzpSessionRegistry;
struct TzpSession;

class TzpFileOfferHandler {
 public:
  // Largest one-to-one file offered through the server, and the offers one user may have open
  // (beyond them the oldest is forgotten).
  static constexpr int64_t kMaxDirectFileBytes = int64_t(1) << 40;
  static constexpr size_t kMaxDirectOffersPerUser = 1000;

  TzpFileOfferHandler(TzpDirectOfferRepository& offers, TzpSessionRegistry& sessions, TzpReplySender& sender)
      : offers_(offers), sessions_(sessions), sender_(sender) {}

  // Any of 270, 271, 272, 273 and 277.
  void OnFileCommand(TzpSession& s, TzpNetPacket& p);

 private:
  TzpDirectOfferRepository& offers_;
  TzpSessionRegistry& sessions_;
  TzpReplySender& sender_;
};
