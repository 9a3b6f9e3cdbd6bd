// Reading of payloads: strict (a field that is cut short, over its cap or past the end marker
// makes the reader bad) and lenient (never fails, reads as the stream readers do), directly and
// through the chat bodies.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "foundation/TzpEnhanceStream.h"
#include "foundation/TzpNetPacket.h"
#include "protocol/TzpChatBodies.h"
#include "protocol/TzpPayloadReader.h"
#include "protocol/ZpCommand.h"

namespace {

// A finished packet with the payload, positioned at it as a received one is.
struct Built {
  // Sets the command, begins writing, lets fill append the payload, then finishes the packet and
  // parses its header, so a reader built on p starts at the first payload byte, as it does for a
  // received packet.
  explicit Built(const std::function<void(TzpNetPacket&)>& fill) : p(nullptr, kDefaultChunkSize) {
    p.SetCommand(Code(ZpCommand::cmdChatMessage));
    p.BeginWrite(1);
    fill(p);
    p.Finish();
    p.ParseHeader();
  }
  TzpNetPacket p;
};

// Each field comes back with its written value when its cap is at least its length: "目标" is 6
// bytes in UTF-8, so a cap of 6 is just enough, and the empty text still reads with a cap of 0.
TEST(TzpPayloadReaderTest, ReadsWholeFieldsAndKeepsTheRawBytes) {
  Built b(
      [](TzpNetPacket& p) { p.WriteText("目标").WriteInt32(-7).WriteStreamBytes("abc", 3).WriteText(""); });
  TzpPayloadReader r(b.p);
  EXPECT_EQ(r.Text(6), "目标");
  EXPECT_EQ(r.Int32(), -7);
  EXPECT_EQ(r.Stream(3), "abc");
  EXPECT_EQ(r.Text(0), "");
  EXPECT_TRUE(r.Ok());
  EXPECT_EQ(r.Remaining(), 0u);
  // Consumed holds every byte the reader took; the packet size minus header and end marker is the
  // whole payload, so the four reads used all of it.
  EXPECT_EQ(r.Consumed().size(), b.p.Size() - kPacketHeaderLen - kEndMarkerLen);
}

// Each case writes one malformed field and reads it; the reader must then be bad, give empty
// values and report nothing remaining. "text into the end marker" claims 4 bytes when only 2
// follow, and "stream past the end" claims 100 when 2 follow.
TEST(TzpPayloadReaderTest, BadFields) {
  struct Case {
    const char* what;
    std::function<void(TzpNetPacket&)> fill;
    std::function<void(TzpPayloadReader&)> read;
  } cases[] = {
      {"text over its cap", [](TzpNetPacket& p) { p.WriteText("abcdef"); },
       [](TzpPayloadReader& r) { r.Text(5); }},
      {"text length 0", [](TzpNetPacket& p) { p.WriteInt32(0); }, [](TzpPayloadReader& r) { r.Text(5); }},
      {"text into the end marker", [](TzpNetPacket& p) { p.WriteInt32(4).WriteBytes("ab", 2); },
       [](TzpPayloadReader& r) { r.Text(64); }},
      {"negative stream", [](TzpNetPacket& p) { p.WriteInt64(-1); },
       [](TzpPayloadReader& r) { r.Stream(64); }},
      {"stream past the end", [](TzpNetPacket& p) { p.WriteInt64(100).WriteBytes("xy", 2); },
       [](TzpPayloadReader& r) { r.Stream(1000); }},
      {"stream over its cap", [](TzpNetPacket& p) { p.WriteStreamBytes("abcd", 4); },
       [](TzpPayloadReader& r) { r.Stream(3); }},
      {"missing integer", [](TzpNetPacket& p) { p.WriteByte(1); }, [](TzpPayloadReader& r) { r.Int32(); }},
  };
  // A new packet and reader for each case, so one case's bad state cannot carry into the next.
  for (const Case& k : cases) {
    Built b(k.fill);
    TzpPayloadReader r(b.p);
    k.read(r);
    EXPECT_FALSE(r.Ok()) << k.what;
    // Once bad, the reader stays bad: even a generous cap of 64 gives "" and Remaining stays 0.
    EXPECT_EQ(r.Text(64), "") << k.what;  // stays bad
    EXPECT_EQ(r.Remaining(), 0u) << k.what;
  }
}

// A received packet whose payload is exactly `payload`.
struct Cut {
  // Unlike Built, the payload goes in as raw bytes, so a test can hand over any prefix, including
  // a field cut in the middle.
  explicit Cut(const std::string& payload) : p(nullptr, kDefaultChunkSize) {
    p.SetCommand(Code(ZpCommand::cmdChatMessage));
    p.BeginWrite(1).WriteBytes(payload.data(), payload.size());
    p.Finish();
    p.ParseHeader();
  }
  TzpNetPacket p;
};

// Builds a payload with the stream writers and copies out Size() bytes from Memory(), so cases are
// encoded the same way the chat writers encode them and can then be cut.
std::string PayloadOf(const std::function<void(TzpEnhanceStream&)>& fill) {
  TzpEnhanceStream s;
  fill(s);
  return std::string(reinterpret_cast<const char*>(s.Memory()), s.Size());
}

// The rewind to 0 is needed because writing leaves the position at the end, where every stream
// read would find nothing.
TzpEnhanceStream StreamOf(const std::string& bytes) {
  TzpEnhanceStream s;
  s.Write(bytes.data(), bytes.size());
  s.SetPosition(0);
  return s;
}

// For each short field the strict reader goes bad and stays bad, while the lenient one stays Ok,
// yields "" or 0 and takes lenientConsumed bytes. For example, text with length 10 and 3 bytes
// takes only its 4-byte length word; a stream with an 8-byte length takes 8; an integer shorter
// than its width takes nothing.
TEST(TzpPayloadReaderTest, ShortFieldsStrictFailLenientReadEmptyAndConsumeAtMostTheLength) {
  struct Case {
    const char* what;
    std::string payload;
    std::function<std::string(TzpPayloadReader&)> read;  // the value read, as text
    size_t lenientConsumed;                              // bytes a lenient read takes
  } cases[] = {
      {"int32 of 3 bytes", std::string("\x01\x02\x03", 3),
       [](TzpPayloadReader& r) { return std::to_string(r.Int32()); }, 0},
      {"int64 of 7 bytes", std::string(7, '\x01'),
       [](TzpPayloadReader& r) { return std::to_string(r.Int64()); }, 0},
      {"byte of nothing", "", [](TzpPayloadReader& r) { return std::to_string(r.Byte()); }, 0},
      {"text longer than what remains",
       PayloadOf([](TzpEnhanceStream& s) { s.WriteInt32(10).Write("abc", 3); }),
       [](TzpPayloadReader& r) { return r.Text(64); }, 4},
      {"text length word cut", std::string("\x05\x00", 2), [](TzpPayloadReader& r) { return r.Text(64); }, 0},
      {"stream longer than what remains",
       PayloadOf([](TzpEnhanceStream& s) { s.WriteInt64(100).Write("xy", 2); }),
       [](TzpPayloadReader& r) { return std::string(r.Stream(1000)); }, 8},
      {"negative stream length", PayloadOf([](TzpEnhanceStream& s) { s.WriteInt64(-4).Write("abcd", 4); }),
       [](TzpPayloadReader& r) { return std::string(r.Stream(1000)); }, 8},
      {"raw bytes beyond the end", "ab", [](TzpPayloadReader& r) { return std::string(r.Bytes(3)); }, 0},
  };
  // The same payload is read twice from separate packets, so the strict read's consumption cannot
  // shift the lenient read.
  for (const Case& k : cases) {
    Cut strictCut(k.payload);
    TzpPayloadReader strict(strictCut.p, TzpReadMode::kStrict);
    k.read(strict);
    EXPECT_FALSE(strict.Ok()) << k.what;
    // Any later read on a bad strict reader returns 0.
    EXPECT_EQ(strict.Int32(), 0) << k.what;  // stays bad

    Cut lenientCut(k.payload);
    TzpPayloadReader lenient(lenientCut.p, TzpReadMode::kLenient);
    const std::string value = k.read(lenient);
    EXPECT_TRUE(lenient.Ok()) << k.what;
    // Values are compared as text, so a numeric read must give "0" and a text or stream read must
    // give "".
    EXPECT_TRUE(value.empty() || value == "0") << k.what << ": " << value;
    EXPECT_EQ(lenient.Consumed().size(), k.lenientConsumed) << k.what;
  }
}

// The first text is 20 bytes against a cap of 4. Strict returns "" and goes bad. Lenient skips the
// whole field, length and bytes, so the 15-byte stream over its cap of 4 is skipped the same way,
// "next" (exactly 4) reads in full, and nothing remains.
TEST(TzpPayloadReaderTest, OverCapStrictFailsLenientSkipsTheField) {
  const std::string payload = PayloadOf([](TzpEnhanceStream& s) {
    s.WriteText("too long for its cap").WriteStreamBytes("stream over cap", 15).WriteText("next");
  });
  Cut strictCut(payload);
  TzpPayloadReader strict(strictCut.p, TzpReadMode::kStrict);
  EXPECT_EQ(strict.Text(4), "");
  EXPECT_FALSE(strict.Ok());

  Cut lenientCut(payload);
  TzpPayloadReader lenient(lenientCut.p, TzpReadMode::kLenient);
  EXPECT_EQ(lenient.Text(4), "");
  EXPECT_EQ(lenient.Stream(4), "");
  EXPECT_EQ(lenient.Text(4), "next");
  EXPECT_TRUE(lenient.Ok());
  EXPECT_EQ(lenient.Remaining(), 0u);
}

// Fills every field the chat message writer encodes: a non-ASCII target, a date value and content
// holding a text. A cut can therefore fall inside each kind of field.
TzpChatMessageBody SampleMessage() {
  TzpChatMessageBody b;
  b.targetID = "目标";
  b.senderID = "u1";
  b.day = 45123;
  b.msgID = "m-1";
  b.content.WriteText("hello");
  return b;
}

// Every cut of a chat message: the strict reader refuses each one short of the whole body; the
// lenient one reads exactly what the stream readers read from the same bytes.
TEST(TzpPayloadReaderTest, TruncatedChatMessageStrictRefusesLenientMatchesTheStreamReaders) {
  // n runs from 0 up to and including the full length, so the empty payload and the whole payload
  // are both tried.
  const std::string whole = PayloadOf([](TzpEnhanceStream& s) { WriteChatMessage(s, SampleMessage()); });
  for (size_t n = 0; n <= whole.size(); ++n) {
    const std::string cut = whole.substr(0, n);
    Cut packet(cut);
    TzpPayloadReader strict(packet.p, TzpReadMode::kStrict);
    TzpChatMessageBody strictBody;
    // Strict succeeds only for the uncut payload; every shorter prefix must be refused.
    EXPECT_EQ(ReadChatMessage(strict, strictBody), n == whole.size()) << n;

    // The lenient body reader must agree field by field with the stream reads chained by hand in
    // the body's order: text, text, date, text, stream. Its final position must match too, so both
    // consume the same bytes.
    TzpEnhanceStream viaBodies = StreamOf(cut);
    const TzpChatMessageBody got = ReadChatMessage(viaBodies);
    TzpEnhanceStream viaStream = StreamOf(cut);
    std::string target, sender, msgID;
    double day = -1;
    TzpEnhanceStream content;
    viaStream.ReadText(target).ReadText(sender).ReadDateTime(day).ReadText(msgID).ReadStream(content);
    EXPECT_EQ(got.targetID, target) << n;
    EXPECT_EQ(got.senderID, sender) << n;
    EXPECT_EQ(got.day, day) << n;
    EXPECT_EQ(got.msgID, msgID) << n;
    EXPECT_EQ(got.content.Size(), content.Size()) << n;
    EXPECT_EQ(viaBodies.Position(), viaStream.Position()) << n;
  }
  // The uncut payload reads back its values, with the content left at position 0, ready to be read
  // from its start.
  TzpEnhanceStream full = StreamOf(whole);
  const TzpChatMessageBody back = ReadChatMessage(full);
  EXPECT_EQ(back.targetID, "目标");
  EXPECT_EQ(back.msgID, "m-1");
  EXPECT_EQ(back.content.Position(), 0u);
}

// Ids are 2 bytes ("u1", "u2"; "m" is 1), the transfer name is 31 bytes and the data 10. Judged by
// the case names, the limits are caps on ids, the name and the data. Each failing case sets one
// cap just below its field: 1 < 2, 8 < 31, 9 < 10.
TEST(TzpPayloadReaderTest, StrictChatBodiesHonourTheCapsTheyAreGiven) {
  TzpChatPictureBody picture;
  picture.targetID = "u2";
  picture.senderID = "u1";
  picture.transferName = "a-rather-long-transfer-name.png";
  picture.msgID = "m";
  picture.data.Write("1234567890", 10);
  const std::string payload = PayloadOf([&](TzpEnhanceStream& s) { WriteChatPicture(s, picture); });
  struct Case {
    const char* what;
    TzpChatLimits limits;
    bool ok;
  } cases[] = {
      {"within every cap", {8, 64, 10}, true},
      {"id over its cap", {1, 64, 10}, false},
      {"transfer name over its cap", {8, 8, 10}, false},
      {"data over its cap", {8, 64, 9}, false},
  };
  for (const Case& k : cases) {
    Cut packet(payload);
    TzpPayloadReader r(packet.p, TzpReadMode::kStrict);
    TzpChatPictureBody got;
    EXPECT_EQ(ReadChatPicture(r, got, k.limits), k.ok) << k.what;
    if (k.ok) {
      // An accepted body leaves Consumed equal to the whole payload, so no byte was skipped or
      // left over.
      EXPECT_EQ(r.Consumed(), payload) << k.what;
    }
  }
}

}  // namespace
