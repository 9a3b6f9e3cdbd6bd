// Plain text and elements, and the wire bytes text elements carry.
#include "ZpChatTestSupport.h"
#include "chat/ZpMsgText.h"

namespace {

using K = TzpMsgItemKind;

// The payloads of the text elements, as their wire bytes.
std::vector<ZpBytes> WirePayloads(const TzpMsgItemVector& items) {
  std::vector<ZpBytes> out;
  for (const auto& item : items) {
    // Line breaks, faces and pictures carry no text bytes, so the list lines up only with the
    // character and text elements of a case.
    if (item->Kind() != K::Str && item->Kind() != K::Char) continue;
    TzpEnhanceStream s;
    TzpPictureList none;
    // Each element is saved on its own, at position 0 and with a throwaway picture list; only the
    // payload bytes are kept, so neither value shows up in the result.
    item->Save(s, 0, none);
    ZpBytes b = StreamBytes(s);
    // kind u32, then a byte (kind 1) or a text: length u32, bytes, NUL (kind 2).
    out.push_back(item->Kind() == K::Char ? ZpBytes(b.begin() + 4, b.end())
                                          : ZpBytes(b.begin() + 8, b.end() - 1));
  }
  return out;
}

// One row of the table: the input text, the kinds it must become, their wire payloads, and the
// text read back from the elements.
struct TextCase {
  const char* name;
  std::string text;
  std::vector<K> kinds;
  std::vector<ZpBytes> wire;  // payload bytes of the character and text elements
  std::string back;           // the elements as text again
};

TEST(ZpMsgTextTest, TextBecomesElementsWithExactWireBytes) {
  // CR, LF and CRLF each become one line break that reads back as "\n"; each byte of broken UTF-8
  // becomes its own '?' character, so "\xE4\xB8" gives two; a non-ASCII character is one text
  // element of two or four bytes.
  const std::vector<TextCase> cases = {
      {"ascii", "a b", {K::Char, K::Char, K::Char}, {{'a'}, {' '}, {'b'}}, "a b"},
      {"chinese", "中文", {K::Str, K::Str}, {{0xD6, 0xD0}, {0xCE, 0xC4}}, "中文"},
      {"emoji is one 4-byte element", "😀", {K::Str}, {{0x94, 0x39, 0xFC, 0x36}}, "😀"},
      {"latin", "é", {K::Str}, {{0xA8, 0xA6}}, "é"},
      {"line feed", "a\nb", {K::Char, K::Return, K::Char}, {{'a'}, {'b'}}, "a\nb"},
      {"crlf is one break", "a\r\nb", {K::Char, K::Return, K::Char}, {{'a'}, {'b'}}, "a\nb"},
      {"cr alone", "a\rb", {K::Char, K::Return, K::Char}, {{'a'}, {'b'}}, "a\nb"},
      {"two breaks", "\n\r\n", {K::Return, K::Return}, {}, "\n\n"},
      {"controls dropped",
       "a\tb\x01\x7F"
       "\xC2\x85",
       {K::Char, K::Char},
       {{'a'}, {'b'}},
       "ab"},
      {"invalid utf-8",
       "\xFF"
       "a\xE4\xB8",
       {K::Char, K::Char, K::Char, K::Char},
       {{'?'}, {'a'}, {'?'}, {'?'}},
       "?a??"},
      {"surrogate encoded", "\xED\xA0\x80", {K::Char, K::Char, K::Char}, {{'?'}, {'?'}, {'?'}}, "???"},
      {"mixed",
       "你好,\n😀!",
       {K::Str, K::Str, K::Char, K::Return, K::Str, K::Char},
       {{0xC4, 0xE3}, {0xBA, 0xC3}, {','}, {0x94, 0x39, 0xFC, 0x36}, {'!'}},
       "你好,\n😀!"},
      {"empty", "", {}, {}, ""},
  };
  // The trace names the failing case, since all cases share one test.
  for (const TextCase& c : cases) {
    SCOPED_TRACE(c.name);
    const TzpMsgItemVector items = MsgItemsFromText(c.text);
    EXPECT_EQ(Kinds(items), c.kinds);
    EXPECT_EQ(WirePayloads(items), c.wire);
    EXPECT_EQ(MsgItemsToText(items), c.back);
  }
}

TEST(ZpMsgTextTest, AContentStreamReadsBackAsTextWithFacesAndPictures) {
  TzpMsgContent c;
  c.items = MsgItemsFromText("看 this\n");
  c.items.push_back(std::make_unique<TzpFaceMsgItem>("微笑"));
  c.items.push_back(std::make_unique<TzpBitmapMsgItem>("/home/u/Pictures/cat.PNG"));
  c.items.push_back(std::make_unique<TzpCharMsgItem>('!'));
  EXPECT_EQ(MsgItemsToText(c.items), "看 this\n[face:微笑][picture:cat.PNG]!");

  TzpEnhanceStream s;
  TzpPictureList pictures;
  // Saving gives the picture a new transfer name; the list holds one triple of position, transfer
  // name and source path.
  c.Save(s, pictures);
  // Rewound so that the stream is read as text from its first byte.
  s.SetPosition(0);
  ASSERT_EQ(pictures.size(), 3u);
  // Read back from the stream, the picture is named by its transfer name, not by the source file
  // name shown before saving.
  EXPECT_EQ(MsgContentText(s), "看 this\n[face:微笑][picture:" + pictures[1] + "]!");
}

TEST(ZpMsgTextTest, ASingleHighByteCharacterShowsAsReplacement) {
  TzpMsgItemVector items;
  // A lone byte of 0xB0 is not valid UTF-8, so the text shows U+FFFD, which is EF BF BD in UTF-8.
  items.push_back(std::make_unique<TzpCharMsgItem>(0xB0));
  EXPECT_EQ(MsgItemsToText(items), "\xEF\xBF\xBD");
}

}  // namespace
