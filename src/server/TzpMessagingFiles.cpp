// One-to-one file offers and their answers, relayed whole between the two users' sessions. The
// server keeps each offer, so that the file port lets the sender's chunks through to the receiver
// once the receiver has accepted, and only then.
//
//   270  receiver, sender, file id, file name, i64 size
//   271  offer sender, replier, file id, byte accepted [, byte by TCP [, i32 n, n x i32 missing chunk]]
//   272  receiver, sender, file id         (the sender cancels)
//   273  sender, receiver, file id         (the receiver cancels)
//   277  receiver, sender, file id         (the sender goes offline instead)
// The first text names the user it goes to, the second must be the session's user.
#include "foundation/TzpNetPacket.h"
#include "server/TzpMessagingService.h"
#include "protocol/TzpPayloadReader.h"
#include "server/TzpServerCommand.h"
#include "server/TzpServerLog.h"
#include "server/TzpServerStore.h"
#include "server/TzpSessionRegistry.h"

void TzpMessagingService::OnFileCommand(TzpSession& s, TzpNetPacket& p) {
  const uint32_t cmd = p.Command();
  TzpPayloadReader r(p);
  const std::string target = r.Text(kMaxIdBytes);
  const std::string me = r.Text(kMaxIdBytes);
  const std::string fileID = r.Text(kMaxIdBytes);
  int64_t size = 0;
  bool accepted = false;
  if (cmd == kCmdFileOffer) {
    r.Text(kMaxFileNameBytes);
    size = r.Int64();
  } else if (cmd == kCmdFileOfferReply) {
    accepted = r.Byte() != 0;
  }
  r.Bytes(r.Remaining());  // what follows goes on unchanged
  if (!r.Ok() || fileID.empty()) return Drop(s, p, "malformed file command");
  if (me != s.userID) return Drop(s, p, "forged sender " + zpserver::LogSafe(me));
  TzpSession* t = sessions_.FindUser(target);
  // An offer or an answer is of the moment: nothing is kept for a user who is not online.
  if (!t) return zpserver::Debug("file command " + std::to_string(cmd) + " for a user not online");

  const int64_t now = TzpServerStore::NowSeconds();
  const auto offer = store_.FindDirectOffer(fileID);
  switch (cmd) {
    case kCmdFileOffer:
      if (size <= 0 || size > kMaxDirectFileBytes) return Drop(s, p, "bad file size");
      if (offer && offer->senderID != me) return Drop(s, p, "file id of another offer");
      // The offers a user may have open are capped: a new one pushes out the oldest.
      if (!offer && store_.DirectOfferCount(me) >= kMaxDirectOffersPerUser)
        store_.DeleteOldestDirectOffer(me);
      store_.SaveDirectOffer({fileID, me, target, size, false, now});
      break;
    case kCmdFileOfferReply:
      if (!offer || offer->senderID != target || offer->receiverID != me)
        return Drop(s, p, "answer to no offer " + zpserver::LogSafe(fileID));
      if (accepted) {
        store_.SetDirectOfferAccepted(fileID, now);
      } else {
        store_.DeleteDirectOffer(fileID);
      }
      break;
    case kCmdFileSendCancel:
    case kCmdFileToOffline:
    case kCmdFileRecvCancel: {
      // An offer known here ends only by one of its two parties.
      const bool bySender = cmd != kCmdFileRecvCancel;
      if (offer) {
        if ((bySender ? offer->senderID : offer->receiverID) != me ||
            (bySender ? offer->receiverID : offer->senderID) != target)
          return Drop(s, p, "not a party to " + zpserver::LogSafe(fileID));
        store_.DeleteDirectOffer(fileID);
      }
      break;
    }
    default:
      return;
  }
  SendBody(*t, cmd, r.Consumed());
}
