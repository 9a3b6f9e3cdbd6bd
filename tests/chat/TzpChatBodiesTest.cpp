// Chat command bodies: layouts, round trips, damaged input, and the offline-message dataset.
#include "ZpChatTestSupport.h"
#include "chat/TzpChatInbox.h"
#include "foundation/TzpCompress.h"
#include "protocol/TzpChatBodies.h"

namespace {

// Builds a one-to-one body whose day has a fraction (.875), so the tests can see what part of the
// day survives; the content stream holds only the text `marker`.
TzpChatMessageBody Message(const std::string& target, const std::string& sender, const std::string& id,
                           const std::string& marker) {
  TzpChatMessageBody b;
  b.targetID = target;
  b.senderID = sender;
  b.day = 45123.875;
  b.msgID = id;
  b.content.WriteText(marker);
  return b;
}

TEST(TzpChatBodiesTest, MessageBodyFieldsInOrderAndOnlyTheDayTravels) {
  TzpEnhanceStream s;
  WriteChatMessage(s, Message("u2", "u1", "m1", "hi"));
  s.SetPosition(0);
  // target, sender, day, message id, content, in that order.
  EXPECT_EQ(s.ReadText(), "u2");
  EXPECT_EQ(s.ReadText(), "u1");
  // The day goes out as a 32-bit whole number: 45123.875 is written as 45123, and reading it back
  // gives 45123.0 further down.
  EXPECT_EQ(s.ReadInt32(), 45123);
  EXPECT_EQ(s.ReadText(), "m1");
  EXPECT_EQ(s.ReadInt64(), 7);  // the content: length 3 + "hi" + NUL
  s.SetPosition(0);
  TzpChatMessageBody b = ReadChatMessage(s);
  EXPECT_EQ(b.targetID, "u2");
  EXPECT_EQ(b.senderID, "u1");
  EXPECT_EQ(b.day, 45123.0);
  EXPECT_EQ(b.msgID, "m1");
  // The reader hands back the content rewound to its first byte, so a caller can read the text at
  // once without setting the position first.
  EXPECT_EQ(b.content.Position(), 0u);
  EXPECT_EQ(b.content.ReadText(), "hi");
  // Nothing is left over, so the reader consumes exactly the bytes the writer produced.
  EXPECT_EQ(s.Remaining(), 0u);
}

TEST(TzpChatBodiesTest, PictureAndShakeBodiesRoundTrip) {
  TzpChatPictureBody p;
  p.targetID = "team-1";
  // A non-ASCII sender checks that text fields keep multi-byte characters intact through a round
  // trip.
  p.senderID = "张三";
  p.transferName = "0f0e.JPG";
  p.msgID = "m9";
  p.position = 5;
  const uint8_t bytes[] = {0xFF, 0xD8, 0x00, 0x01};
  p.data.Write(bytes, sizeof bytes);
  TzpEnhanceStream s;
  WriteChatPicture(s, p);
  // The shake is written into the same stream straight after the picture, so reading it back also
  // shows that the picture reader stops at the end of its own body.
  WriteShake(s, {"u2", "u1"});
  s.SetPosition(0);
  TzpChatPictureBody q = ReadChatPicture(s);
  EXPECT_EQ(q.targetID, "team-1");
  EXPECT_EQ(q.senderID, "张三");
  EXPECT_EQ(q.transferName, "0f0e.JPG");
  EXPECT_EQ(q.msgID, "m9");
  EXPECT_EQ(q.position, 5);
  EXPECT_EQ(StreamBytes(q.data), ZpBytes(bytes, bytes + 4));
  TzpShakeBody shake = ReadShake(s);
  EXPECT_EQ(shake.targetID, "u2");
  EXPECT_EQ(shake.senderID, "u1");
}

TEST(TzpChatBodiesTest, TruncatedBodiesReadWithoutFailing) {
  TzpChatPictureBody p;
  p.targetID = "u2";
  p.senderID = "u1";
  p.transferName = "x.png";
  p.msgID = "m";
  p.position = 3;
  p.data.WriteText("picture bytes");
  TzpEnhanceStream full;
  WriteChatPicture(full, p);
  const ZpBytes all = StreamBytes(full);
  // Every proper prefix of the full encoding, from zero bytes up to one byte short, is read both
  // as a picture body and as a message body; neither read may fail or leave the position past the
  // end of the stream.
  for (size_t n = 0; n < all.size(); ++n) {
    TzpEnhanceStream s = StreamOf(ZpBytes(all.begin(), all.begin() + std::ptrdiff_t(n)));
    TzpChatPictureBody q = ReadChatPicture(s);
    EXPECT_EQ(q.data.Size(), 0u) << n;  // the data is the last field: never complete
    EXPECT_LE(s.Position(), s.Size());
    // By the layout the content check above shows (length, characters, NUL, 7 bytes for "hi"), the
    // target "u2" also takes 7 bytes, so from a prefix of 7 bytes on the target is complete.
    if (n >= 7) {
      EXPECT_EQ(q.targetID, "u2");
    }
    TzpEnhanceStream m = StreamOf(ZpBytes(all.begin(), all.begin() + std::ptrdiff_t(n)));
    ReadChatMessage(m);
    EXPECT_LE(m.Position(), m.Size());
  }
}

// Run once for each recordset format, Adtg and Xml, so both compressed encodings of the offline
// dataset must give the same messages.
class TzpOfflineMessagesTest : public ::testing::TestWithParam<TzpRecordsetFormat> {};

TEST_P(TzpOfflineMessagesTest, RowsBecomeOneToOneMessagesAndAnEmptyReplyGivesNone) {
  const TzpChatMessageBody a = Message("me", "u1", "m1", "first");
  const TzpChatMessageBody b = Message("me", "u2", "m2", "second");
  auto reply = MakeReceived(ZpCommand::cmdOfflineMessages, [&](TzpEnhanceStream& s) {
    const std::vector<uint8_t> z = TzpCompress::Compress(OfflineMessagesDataSet({&a, &b}), GetParam());
    s.WriteStreamBytes(z.data(), z.size());
  });
  TzpDataSet scratch;
  TzpCompress reader;
  // The scratch dataset and the reader are passed in and are reused by the empty-reply call
  // further down.
  std::vector<TzpReceivedMessage> got = TzpChatInbox::ReadOfflineMessages(*reply, scratch, reader);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_FALSE(got[0].team);
  // For an offline one-to-one message the conversation key is the sender, not the target "me".
  EXPECT_EQ(got[0].key, "u1");
  EXPECT_EQ(got[0].body.msgID, "m1");
  // The .875 that Message sets does not come back through the dataset; only the whole day does.
  EXPECT_EQ(got[0].body.day, 45123.0);
  EXPECT_EQ(got[1].key, "u2");
  EXPECT_EQ(got[1].body.content.ReadText(), "second");

  // A reply without a dataset must not hand out the rows still held by the scratch dataset.
  auto empty = MakeReceived(ZpCommand::cmdOfflineMessages,
                            [](TzpEnhanceStream& s) { s.WriteStreamBytes(nullptr, 0); });
  EXPECT_TRUE(TzpChatInbox::ReadOfflineMessages(*empty, scratch, reader).empty());
}

INSTANTIATE_TEST_SUITE_P(BothFormats, TzpOfflineMessagesTest,
                         ::testing::Values(TzpRecordsetFormat::Adtg, TzpRecordsetFormat::Xml));

// A dataset with only a userID column and no content column gives an empty list instead of
// messages.
TEST(TzpChatBodiesTest, ADatasetWithoutContentColumnGivesNoMessages) {
  TzpDataSet other;
  other.AddColumn(TzpDataColumn{"userID"});
  other.AppendRow({TzpFieldValue::Text("u1")});
  auto reply = MakeReceived(ZpCommand::cmdOfflineMessages, [&](TzpEnhanceStream& s) {
    const std::vector<uint8_t> z = TzpCompress::Compress(other, TzpRecordsetFormat::Adtg);
    s.WriteStreamBytes(z.data(), z.size());
  });
  TzpDataSet scratch;
  TzpCompress reader;
  EXPECT_TRUE(ReadOfflineMessages(*reply, scratch, reader).empty());
}

}  // namespace
