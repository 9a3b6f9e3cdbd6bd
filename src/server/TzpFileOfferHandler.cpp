#include "server/TzpFileOfferHandler.h"

#include "foundation/TzpNetPacket.h"
#include "protocol/TzpPayloadReader.h"
#include "protocol/ZpCommand.h"
#include "server/TzpDirectOfferRepository.h"
#include "server/TzpReplySender.h"
#include "server/TzpRequestLimits.h"
#include "server/TzpServerIds.h"
#include "server/TzpServerLog.h"
#include "server/TzpSessionLog.h"
#include "server/TzpSessionRegistry.h"

using namespace zpserver;

void TzpFileOfferHandler::OnFileCommand(TzpSession& s, TzpNetPacket& p) {
  const ZpCommand cmd = CommandOf(p);
  TzpPayloadReader r(p);
  const std::string target = r.Text(kMaxIdBytes);
  const std::string me = r.Text(kMaxIdBytes);
  const std::string fileID = r.Text(kMaxIdBytes);
  int64_t size = 0;
  bool accepted = false;
  if (cmd == ZpCommand::cmdFileOffer) {
    r.Text(kMaxFileNameBytes);
    size = r.Int64();
  } else if (cmd == ZpCommand::cmdFileOfferReply) {
    accepted = r.Byte() != 0;
  }
  r.Bytes(r.Remaining());  // what follows goes on unchanged
  if (!r.Ok() || fileID.empty()) return Drop(s, p, "malformed file command");
  if (me != s.userID) return Drop(s, p, "forged sender " + LogSafe(me));
  TzpSession* t = sessions_.FindUser(target);
  // An offer or an answer is of the moment: nothing is kept for a user who is not online.
  if (!t) return Debug("file command " + CommandName(Code(cmd)) + " for a user not online");

  const int64_t now = NowSeconds();
  const auto offer = offers_.FindDirectOffer(fileID);
  switch (cmd) {
    case ZpCommand::cmdFileOffer:
      if (size <= 0 || size > kMaxDirectFileBytes) return Drop(s, p, "bad file size");
      if (offer && offer->senderID != me) return Drop(s, p, "file id of another offer");
      // The offers a user may have open are capped: a new one pushes out the oldest.
      if (!offer && offers_.DirectOfferCount(me) >= kMaxDirectOffersPerUser)
        offers_.DeleteOldestDirectOffer(me);
      offers_.SaveDirectOffer({.fileID = fileID,
                               .senderID = me,
                               .receiverID = target,
                               .fileSize = size,
                               .accepted = false,
                               .lastAt = now});
      break;
    case ZpCommand::cmdFileOfferReply:
      if (!offer || offer->senderID != target || offer->receiverID != me)
        return Drop(s, p, "answer to no offer " + LogSafe(fileID));
      if (accepted) {
        offers_.SetDirectOfferAccepted(fileID, now);
      } else {
        offers_.DeleteDirectOffer(fileID);
      }
      break;
    case ZpCommand::cmdFileSendCancel:
    case ZpCommand::cmdFileToOffline:
    case ZpCommand::cmdFileRecvCancel: {
      // An offer ends only by one of its two parties; one not known here is nobody's to end.
      const bool bySender = cmd != ZpCommand::cmdFileRecvCancel;
      if (!offer) return Drop(s, p, "cancels no offer " + LogSafe(fileID));
      if ((bySender ? offer->senderID : offer->receiverID) != me ||
          (bySender ? offer->receiverID : offer->senderID) != target)
        return Drop(s, p, "not a party to " + LogSafe(fileID));
      offers_.DeleteDirectOffer(fileID);
      break;
    }
    default:
      return;
  }
  sender_.SendBody(*t, cmd, r.Consumed());
}
