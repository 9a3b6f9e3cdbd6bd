/*
 * Writes and reads the file offer and chunk header bodies. Each reader takes its fields in exactly
 * the order its writer puts them.
 */
#include "protocol/TzpFileBodies.h"

#include "foundation/TzpNetPacket.h"

void WriteFileOffer(TzpNetPacket& out, const TzpFileOfferBody& body) {
  out.WriteText(body.lead).WriteText(body.senderID).WriteText(body.fileID).WriteText(body.fileName);
  out.WriteInt64(body.size);
}

void WriteFileChunkHeader(TzpNetPacket& out, const TzpFileChunkHeader& header) {
  // Only the header is written; the caller appends the count bytes after it.
  out.WriteText(header.target).WriteText(header.fileID).WriteInt32(header.index).WriteInt32(header.count);
}

bool ReadFileChunkHeader(TzpPayloadReader& in, TzpFileChunkHeader& header, size_t idBytes) {
  header.target = in.Text(idBytes);
  header.fileID = in.Text(idBytes);
  // A lenient read cut short here yields 0, not the struct's default of -1.
  header.index = in.Int32();
  header.count = in.Int32();
  return in.Ok();
}

bool ReadFileOffer(TzpPayloadReader& in, TzpFileOfferBody& body, const TzpFileOfferLimits& limits) {
  body.lead = in.Text(limits.idBytes);
  body.senderID = in.Text(limits.idBytes);
  body.fileID = in.Text(limits.idBytes);
  body.fileName = in.Text(limits.nameBytes);
  // A strict reader that ran short returns false; a lenient one leaves size 0.
  body.size = in.Int64();
  return in.Ok();
}
