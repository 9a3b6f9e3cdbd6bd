// Reads the input as a content stream and as each chat command body, the way a client reads
// what a peer sent. A content stream that was read must save and read back to the same kinds,
// and no read may leave its stream.
#include <vector>

#include "chat/TzpMsgContent.h"
#include "chat/ZpMsgText.h"
#include "foundation/TzpCompress.h"
#include "foundation/TzpNetPacket.h"
#include "protocol/TzpChatBodies.h"

namespace {

std::vector<TzpMsgItemKind> Kinds(const TzpMsgItemVector& items) {
  std::vector<TzpMsgItemKind> k;
  for (const auto& i : items) k.push_back(i->Kind());
  return k;
}

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TzpEnhanceStream in;
  in.Write(data, size);

  in.SetPosition(0);
  TzpMsgContent content;
  content.Load(in, "/images");
  Check(in.Position() <= in.Size());
  Check(content.items.size() <= size / 4);
  MsgItemsToText(content.items);
  TzpEnhanceStream saved;
  TzpPictureList pictures;
  content.Save(saved, pictures);
  saved.SetPosition(0);
  TzpMsgContent again;
  again.Load(saved, "/images");
  Check(Kinds(again.items) == Kinds(content.items));
  Check(again.font == content.font);

  in.SetPosition(0);
  TzpChatMessageBody message = ReadChatMessage(in);
  Check(in.Position() <= in.Size());
  MsgContentText(message.content);

  in.SetPosition(0);
  ReadChatPicture(in);
  Check(in.Position() <= in.Size());
  in.SetPosition(0);
  ReadShake(in);

  TzpNetPacket packet(nullptr, kDefaultChunkSize);
  packet.Stream().Write(data, size);
  packet.SetPosition(0);
  TzpDataSet scratch;
  TzpCompress reader(size_t(1) << 20);
  try {
    ReadOfflineMessages(packet, scratch, reader);
  } catch (const TzpDataSetError&) {
  }
  return 0;
}
