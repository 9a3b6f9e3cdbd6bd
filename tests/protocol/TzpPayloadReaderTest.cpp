// Strict reading of request payloads: a field that is cut short, over its cap or past the end
// marker makes the reader bad.
#include <gtest/gtest.h>

#include <functional>

#include "foundation/TzpNetPacket.h"
#include "protocol/TzpPayloadReader.h"

namespace {

// A finished packet with the payload, positioned at it as a received one is.
struct Built {
  explicit Built(const std::function<void(TzpNetPacket&)>& fill) : p(nullptr, kDefaultChunkSize) {
    p.SetCommand(162);
    p.BeginWrite(1);
    fill(p);
    p.Finish();
    p.ParseHeader();
  }
  TzpNetPacket p;
};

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
  EXPECT_EQ(r.Consumed().size(), b.p.Size() - kPacketHeaderLen - kEndMarkerLen);
}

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
  for (const Case& k : cases) {
    Built b(k.fill);
    TzpPayloadReader r(b.p);
    k.read(r);
    EXPECT_FALSE(r.Ok()) << k.what;
    EXPECT_EQ(r.Text(64), "") << k.what;  // stays bad
    EXPECT_EQ(r.Remaining(), 0u) << k.what;
  }
}

}  // namespace
