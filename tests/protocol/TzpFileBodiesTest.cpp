// The file bodies: written once, read strictly by the server and leniently by the client.
#include "protocol/TzpFileBodies.h"

#include <gtest/gtest.h>

#include <string>

#include "foundation/TzpNetPacket.h"
#include "protocol/ZpCommand.h"

namespace {

// A received packet holding `payload` bytes after its header.
struct Received {
  // Writes the payload raw and parses the header as on receipt, so a test can hand the reader any
  // cut of a record.
  explicit Received(const std::string& payload) : p(nullptr, kDefaultChunkSize) {
    p.SetCommand(Code(ZpCommand::cmdFileOffer));
    p.BeginWrite(1);
    p.WriteBytes(payload.data(), payload.size());
    p.Finish();
    p.ParseHeader();
  }
  TzpNetPacket p;
};

// Serializes the body into a scratch packet and returns only the bytes written after BeginWrite's
// position, that is the bare record.
std::string PayloadOf(const TzpFileOfferBody& body) {
  TzpNetPacket p(nullptr, kDefaultChunkSize);
  p.BeginWrite(1);
  const size_t start = p.Position();
  WriteFileOffer(p, body);
  return std::string(reinterpret_cast<const char*>(p.Memory()) + start, p.Position() - start);
}

const TzpFileOfferBody kOffer{"u-bob", "u-alice", "f-1", "报告.doc", 4194305};

// Two records placed back to back read in turn with nothing left over; caps of 36 id bytes and 255
// name bytes admit these texts.
TEST(TzpFileBodies, RoundTripsAndAListReadsRecordAfterRecord) {
  Received two(PayloadOf(kOffer) + PayloadOf({"t-1", "u-carol", "f-2", "b.bin", 7}));
  TzpPayloadReader r(two.p, TzpReadMode::kStrict);
  TzpFileOfferBody a, b;
  ASSERT_TRUE(ReadFileOffer(r, a, {36, 255}));
  ASSERT_TRUE(ReadFileOffer(r, b, {36, 255}));
  EXPECT_EQ(r.Remaining(), 0u);
  EXPECT_EQ(a.lead, "u-bob");
  EXPECT_EQ(a.senderID, "u-alice");
  EXPECT_EQ(a.fileName, "报告.doc");
  EXPECT_EQ(a.size, 4194305);
  EXPECT_EQ(b.lead, "t-1");
  EXPECT_EQ(b.size, 7);
}

TEST(TzpFileBodies, StrictRefusesEveryCutAndOverCapTextsLenientReadsWhatIsThere) {
  const std::string whole = PayloadOf(kOffer);
  // Every prefix shorter than the record must fail in strict mode; lenient mode must succeed and
  // stop before the end marker.
  for (size_t cut = 0; cut < whole.size(); ++cut) {
    Received strictCut(whole.substr(0, cut));
    TzpPayloadReader strict(strictCut.p, TzpReadMode::kStrict);
    TzpFileOfferBody body;
    EXPECT_FALSE(ReadFileOffer(strict, body)) << cut;

    // Lenient never fails; what it reads of a cut record is for the caller to judge.
    Received lenientCut(whole.substr(0, cut));
    TzpPayloadReader lenient(lenientCut.p, TzpReadMode::kLenient);
    TzpFileOfferBody partial;
    EXPECT_TRUE(ReadFileOffer(lenient, partial)) << cut;
    EXPECT_LE(lenient.Position(), lenientCut.p.Size() - kEndMarkerLen) << cut;  // never past the payload
  }
  // Cut before the size, as an older list record might end: the texts are whole, the size 0.
  Received noSize(whole.substr(0, whole.size() - 8));
  TzpPayloadReader lenient(noSize.p, TzpReadMode::kLenient);
  TzpFileOfferBody partial;
  ASSERT_TRUE(ReadFileOffer(lenient, partial));
  EXPECT_EQ(partial.fileName, kOffer.fileName);
  EXPECT_EQ(partial.size, 0);
  struct Case {
    TzpFileOfferLimits limits;
    bool ok;
  };
  // A 4-byte id cap rejects ids such as "u-alice" (7 bytes), and a 5-byte name cap rejects
  // "报告.doc" (10 bytes in UTF-8).
  for (const Case& c : {Case{{36, 255}, true}, Case{{4, 255}, false}, Case{{36, 5}, false}}) {
    Received r(whole);
    TzpPayloadReader reader(r.p, TzpReadMode::kStrict);
    TzpFileOfferBody body;
    EXPECT_EQ(ReadFileOffer(reader, body, c.limits), c.ok) << c.limits.idBytes << " " << c.limits.nameBytes;
  }
}

TEST(TzpFileBodies, ChunkHeaderLeavesTheBytesAndStrictRefusesACutHeader) {
  TzpNetPacket out(nullptr, kDefaultChunkSize);
  out.BeginWrite(1);
  const size_t start = out.Position();
  WriteFileChunkHeader(out, {"t-1", "f-2", 3, 4});
  const std::string header(reinterpret_cast<const char*>(out.Memory()) + start, out.Position() - start);

  // The reader stops at the chunk bytes, so count 4 then reads exactly "abcd".
  Received whole(header + "abcd");
  TzpPayloadReader r(whole.p, TzpReadMode::kStrict);
  TzpFileChunkHeader h;
  ASSERT_TRUE(ReadFileChunkHeader(r, h, 36));
  EXPECT_EQ(h.target, "t-1");
  EXPECT_EQ(h.fileID, "f-2");
  EXPECT_EQ(h.index, 3);
  EXPECT_EQ(h.count, 4);
  EXPECT_EQ(r.Bytes(size_t(h.count)), "abcd");

  // Each cut of the header alone, down to empty, must fail in strict mode.
  for (size_t cut = 0; cut < header.size(); ++cut) {
    Received part(header.substr(0, cut));
    TzpPayloadReader strict(part.p, TzpReadMode::kStrict);
    TzpFileChunkHeader got;
    EXPECT_FALSE(ReadFileChunkHeader(strict, got)) << cut;
  }
  Received longId(header);
  TzpPayloadReader capped(longId.p, TzpReadMode::kStrict);
  EXPECT_FALSE(ReadFileChunkHeader(capped, h, 2));  // "t-1" is over a 2-byte cap
}

}  // namespace
