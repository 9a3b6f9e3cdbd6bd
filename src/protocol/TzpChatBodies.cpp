/*
 * Encodes and decodes the chat command bodies field by field in wire order, and packs offline
 * messages as dataset rows. The stream readers wrap a lenient payload reader and then move the
 * stream to where reading stopped. Offline messages copy each row's blob into a reused stream and
 * decode it as a message body.
 */
#include "protocol/TzpChatBodies.h"

#include "foundation/TzpCompress.h"
#include "foundation/TzpNetPacket.h"

void WriteChatMessage(TzpEnhanceStream& out, const TzpChatMessageBody& body) {
  // The field order must match ReadChatMessage exactly, or every later field reads shifted.
  out.WriteText(body.targetID).WriteText(body.senderID).WriteDateTime(body.day).WriteText(body.msgID);
  out.WriteStream(body.content);
}

namespace {

// The stream value's bytes as a stream of their own, positioned at 0 (empty when missing).
void ReadStreamInto(TzpPayloadReader& in, size_t maxBytes, TzpEnhanceStream& target) {
  // An over-cap, negative or cut-short value gives an empty view and so an empty target.
  const std::string_view bytes = in.Stream(maxBytes);
  // Emptied first so a reused body keeps none of its earlier bytes.
  target.SetSize(0);
  target.SetPosition(0);
  if (!bytes.empty()) target.Write(bytes.data(), bytes.size());
  target.SetPosition(0);
}

// Reads the body from the stream's position leniently and moves the stream past it.
template <class Body>
Body ReadFromStream(TzpEnhanceStream& in, bool (*read)(TzpPayloadReader&, Body&, const TzpChatLimits&)) {
  Body b;
  // Bounded by the stream's position and its end. Lenient mode means the read always completes
  // with whatever it could take.
  TzpPayloadReader r(in, TzpReadMode::kLenient);
  read(r, b, TzpChatLimits{});
  // Moves the stream past the body, so a following read on the same stream starts after it.
  in.SetPosition(r.Position());
  return b;
}

}  // namespace

bool ReadChatMessage(TzpPayloadReader& in, TzpChatMessageBody& b, const TzpChatLimits& limits) {
  b.targetID = in.Text(limits.idBytes);
  b.senderID = in.Text(limits.idBytes);
  // Read as a 32-bit integer and widened, so a day of 45000 reads as 45000.0 and no time of day
  // survives.
  b.day = static_cast<double>(in.Int32());  // only whole days travel
  b.msgID = in.Text(limits.idBytes);
  ReadStreamInto(in, limits.streamBytes, b.content);
  // A lenient reader never turns bad, so only strict callers can see false here.
  return in.Ok();
}

TzpChatMessageBody ReadChatMessage(TzpEnhanceStream& in) {
  return ReadFromStream<TzpChatMessageBody>(in, &ReadChatMessage);
}

void WriteChatPicture(TzpEnhanceStream& out, const TzpChatPictureBody& body) {
  out.WriteText(body.targetID).WriteText(body.senderID).WriteText(body.transferName).WriteText(body.msgID);
  out.WriteInt32(body.position).WriteStream(body.data);
}

bool ReadChatPicture(TzpPayloadReader& in, TzpChatPictureBody& b, const TzpChatLimits& limits) {
  b.targetID = in.Text(limits.idBytes);
  b.senderID = in.Text(limits.idBytes);
  b.transferName = in.Text(limits.transferNameBytes);
  b.msgID = in.Text(limits.idBytes);
  // Read before the data, as the writer puts it; a cut-short lenient read leaves 0.
  b.position = in.Int32();
  ReadStreamInto(in, limits.streamBytes, b.data);
  return in.Ok();
}

TzpChatPictureBody ReadChatPicture(TzpEnhanceStream& in) {
  return ReadFromStream<TzpChatPictureBody>(in, &ReadChatPicture);
}

void WriteShake(TzpEnhanceStream& out, const TzpShakeBody& body) {
  out.WriteText(body.targetID).WriteText(body.senderID);
}

bool ReadShake(TzpPayloadReader& in, TzpShakeBody& b, const TzpChatLimits& limits) {
  b.targetID = in.Text(limits.idBytes);
  b.senderID = in.Text(limits.idBytes);
  return in.Ok();
}

TzpShakeBody ReadShake(TzpEnhanceStream& in) { return ReadFromStream<TzpShakeBody>(in, &ReadShake); }

std::vector<TzpChatMessageBody> ReadOfflineMessages(TzpNetPacket& packet, TzpDataSet& scratch,
                                                    TzpCompress& reader) {
  scratch.Clear();
  reader.LoadDataSet(scratch, packet);
  std::vector<TzpChatMessageBody> messages;
  const int column = scratch.FindColumn(kOfflineContentColumn);
  // Without a content column the list is empty, even when the dataset has rows.
  if (column < 0) return messages;
  messages.reserve(scratch.RecordCount());
  // One stream is reused for every row. SetSize(0) before each write keeps the bytes of a longer
  // earlier row from trailing a shorter one.
  TzpEnhanceStream row;
  for (size_t i = 0; i < scratch.RecordCount(); ++i) {
    const TzpFieldValue::Bytes bytes = scratch.Row(i)[static_cast<size_t>(column)].AsBytes();
    row.SetSize(0);
    row.Write(bytes.data(), bytes.size());
    row.SetPosition(0);
    // Each row is decoded on its own, so a short or damaged row gives a message with empty fields
    // without shifting the rows after it.
    messages.push_back(ReadChatMessage(row));
  }
  return messages;
}

TzpDataSet OfflineMessagesDataSet(const std::vector<const TzpChatMessageBody*>& messages) {
  TzpDataSet ds;
  TzpDataColumn c;
  c.name = kOfflineContentColumn;
  c.type = TzpColumnType::Bytes;
  c.isLong = true;
  ds.AddColumn(c);
  TzpEnhanceStream row;
  for (const TzpChatMessageBody* m : messages) {
    row.SetSize(0);
    WriteChatMessage(row, *m);
    const uint8_t* p = row.Memory();
    // One field per row, matching the single content column added above.
    ds.AppendRow({TzpFieldValue::Blob(TzpFieldValue::Bytes(p, p + row.Size()))});
  }
  return ds;
}
