#include "protocol/TzpFileBodies.h"

#include "foundation/TzpNetPacket.h"

void WriteFileOffer(TzpNetPacket& out, const TzpFileOfferBody& body) {
  out.WriteText(body.lead).WriteText(body.senderID).WriteText(body.fileID).WriteText(body.fileName);
  out.WriteInt64(body.size);
}

bool ReadFileOffer(TzpPayloadReader& in, TzpFileOfferBody& body, const TzpFileOfferLimits& limits) {
  body.lead = in.Text(limits.idBytes);
  body.senderID = in.Text(limits.idBytes);
  body.fileID = in.Text(limits.idBytes);
  body.fileName = in.Text(limits.nameBytes);
  body.size = in.Int64();
  return in.Ok();
}
