#include "protocol/TzpChatBodies.h"

#include "foundation/TzpCompress.h"
#include "foundation/TzpNetPacket.h"

void WriteChatMessage(TzpEnhanceStream& out, const TzpChatMessageBody& body) {
  out.WriteText(body.targetID).WriteText(body.senderID).WriteDateTime(body.day).WriteText(body.msgID);
  out.WriteStream(body.content);
}

TzpChatMessageBody ReadChatMessage(TzpEnhanceStream& in) {
  TzpChatMessageBody b;
  in.ReadText(b.targetID).ReadText(b.senderID).ReadDateTime(b.day).ReadText(b.msgID).ReadStream(b.content);
  return b;
}

void WriteChatPicture(TzpEnhanceStream& out, const TzpChatPictureBody& body) {
  out.WriteText(body.targetID).WriteText(body.senderID).WriteText(body.transferName).WriteText(body.msgID);
  out.WriteInt32(body.position).WriteStream(body.data);
}

TzpChatPictureBody ReadChatPicture(TzpEnhanceStream& in) {
  TzpChatPictureBody b;
  in.ReadText(b.targetID).ReadText(b.senderID).ReadText(b.transferName).ReadText(b.msgID);
  in.ReadInt32(b.position).ReadStream(b.data);
  return b;
}

void WriteShake(TzpEnhanceStream& out, const TzpShakeBody& body) {
  out.WriteText(body.targetID).WriteText(body.senderID);
}

TzpShakeBody ReadShake(TzpEnhanceStream& in) {
  TzpShakeBody b;
  in.ReadText(b.targetID).ReadText(b.senderID);
  return b;
}

std::vector<TzpChatMessageBody> ReadOfflineMessages(TzpNetPacket& packet, TzpDataSet& scratch,
                                                    TzpCompress& reader) {
  scratch.Clear();
  reader.LoadDataSet(scratch, packet);
  std::vector<TzpChatMessageBody> messages;
  const int column = scratch.FindColumn(kOfflineContentColumn);
  if (column < 0) return messages;
  messages.reserve(scratch.RecordCount());
  TzpEnhanceStream row;
  for (size_t i = 0; i < scratch.RecordCount(); ++i) {
    const TzpFieldValue::Bytes bytes = scratch.Row(i)[static_cast<size_t>(column)].AsBytes();
    row.SetSize(0);
    row.Write(bytes.data(), bytes.size());
    row.SetPosition(0);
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
    ds.AppendRow({TzpFieldValue::Blob(TzpFieldValue::Bytes(p, p + row.Size()))});
  }
  return ds;
}
