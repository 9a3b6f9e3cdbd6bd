#pragma once
// Bodies of the chat commands, after the packet header. Writers append to a stream (a packet's
// or a dataset row's). Readers take a payload reader: lenient for the client (the stream
// overloads, which never fail: missing fields read as 0 or empty) and strict for the server,
// which drops a body that is cut short or over the caps it passes. Used by the client and the
// companion server alike; any thread.
//
//   162/355 message   target text | sender text | day i32 | message id text | content stream (i64 + bytes)
//   166/356 picture   target text | sender text | transfer name text | message id text | position i32 |
//                     data stream (i64 + the file's bytes)
//   165/357 shake     target text | sender text
//   163 (reply)       a compressed dataset; the blob column "content" of each row holds a 162 body
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/TzpDataSet.h"
#include "foundation/TzpEnhanceStream.h"
#include "protocol/TzpPayloadReader.h"

class TzpCompress;
class TzpNetPacket;

// Name of the offline-message dataset's column that holds a message body.
inline constexpr const char* kOfflineContentColumn = "content";

// A chat message (162 one-to-one, 355 team).
struct TzpChatMessageBody {
  std::string targetID;  // the receiving user (162) or the team (355)
  std::string senderID;
  double day = 0;  // the sender's date at sending; only whole days travel
  std::string msgID;
  TzpEnhanceStream content;  // the content stream, positioned at 0 after reading
};

// The bytes of one picture of a message (166 one-to-one, 356 team).
struct TzpChatPictureBody {
  std::string targetID;
  std::string senderID;
  std::string transferName;
  std::string msgID;
  int32_t position = 0;   // the picture element's position in the message's content stream
  TzpEnhanceStream data;  // the picture file's bytes
};

// A shake (165 one-to-one, 357 team).
struct TzpShakeBody {
  std::string targetID;
  std::string senderID;
};

// Caps on the fields a reader keeps, in wire bytes; the default bounds nothing but the payload.
struct TzpChatLimits {
  size_t idBytes = TzpPayloadReader::kNoCap;            // target, sender, message id
  size_t transferNameBytes = TzpPayloadReader::kNoCap;  // a picture's transfer name
  size_t streamBytes = TzpPayloadReader::kNoCap;        // content and picture data
};

// Reads through the reader in its mode; false when a strict reader turned bad.
bool ReadChatMessage(TzpPayloadReader& in, TzpChatMessageBody& body, const TzpChatLimits& limits = {});
bool ReadChatPicture(TzpPayloadReader& in, TzpChatPictureBody& body, const TzpChatLimits& limits = {});
bool ReadShake(TzpPayloadReader& in, TzpShakeBody& body, const TzpChatLimits& limits = {});

// Lenient reads from the stream's position, which moves past what was read.
void WriteChatMessage(TzpEnhanceStream& out, const TzpChatMessageBody& body);
TzpChatMessageBody ReadChatMessage(TzpEnhanceStream& in);
void WriteChatPicture(TzpEnhanceStream& out, const TzpChatPictureBody& body);
TzpChatPictureBody ReadChatPicture(TzpEnhanceStream& in);
void WriteShake(TzpEnhanceStream& out, const TzpShakeBody& body);
TzpShakeBody ReadShake(TzpEnhanceStream& in);

// The offline messages of a 163 reply, in row order. The scratch dataset is emptied first, so a
// reply without a dataset gives no messages (never the rows of an earlier dataset); a dataset
// without a content column gives none either. Throws TzpDataSetError when the dataset cannot
// be read.
std::vector<TzpChatMessageBody> ReadOfflineMessages(TzpNetPacket& packet, TzpDataSet& scratch,
                                                    TzpCompress& reader);
// The dataset of a 163 reply: one row per message, its body in the content column.
TzpDataSet OfflineMessagesDataSet(const std::vector<const TzpChatMessageBody*>& messages);
