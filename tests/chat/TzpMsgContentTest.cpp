// The content stream: its exact bytes, round trips, and reading damaged or foreign streams.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "ZpChatTestSupport.h"
#include "chat/TzpMsgContent.h"

namespace {

using K = TzpMsgItemKind;

// Little-endian bytes of a 32-bit value.
ZpBytes U32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

ZpBytes Cat(std::initializer_list<ZpBytes> parts) {
  ZpBytes out;
  for (const ZpBytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The default font record: GB2312, 宋体, 12 pt, -16 px, 96 dpi, black, default pitch, no style.
const ZpBytes kDefaultFontBytes = Cat({{0x86},
                                       U32(5),
                                       {0xCB, 0xCE, 0xCC, 0xE5, 0x00},
                                       U32(12),
                                       U32(uint32_t(-16)),
                                       U32(96),
                                       U32(0),
                                       U32(0),
                                       {0, 0, 0, 0}});

TzpMsgContent Content(std::initializer_list<TzpMsgItem*> items) {
  TzpMsgContent c;
  for (TzpMsgItem* i : items) c.items.emplace_back(i);
  return c;
}

ZpBytes Saved(TzpMsgContent& c, TzpPictureList* pictures = nullptr) {
  TzpEnhanceStream s;
  TzpPictureList local;
  c.Save(s, pictures ? *pictures : local);
  return StreamBytes(s);
}

TzpMsgContent Loaded(const ZpBytes& bytes, const std::string& imageDir = "") {
  TzpEnhanceStream s = StreamOf(bytes);
  TzpMsgContent c;
  c.Load(s, imageDir);
  EXPECT_LE(s.Position(), s.Size());
  return c;
}

// One element's payload in a comparable form.
std::string Payload(const TzpMsgItem& i) {
  switch (i.Kind()) {
    case K::Return:
      return "";
    case K::Char:
      return std::string(1, char(static_cast<const TzpCharMsgItem&>(i).Char()));
    case K::Str:
      return static_cast<const TzpStrMsgItem&>(i).Text();
    case K::Face:
      return static_cast<const TzpFaceMsgItem&>(i).FaceName();
    case K::Bitmap:
      return static_cast<const TzpBitmapMsgItem&>(i).TransferName();
  }
  return "?";
}

TEST(TzpMsgContentTest, CharLineBreakAndDoubleByteCharacterSaveByteForByte) {
  TzpMsgContent c = Content({new TzpCharMsgItem('a'), new TzpReturnMsgItem, new TzpStrMsgItem("中")});
  const ZpBytes expected =
      Cat({kDefaultFontBytes, U32(3), U32(1), {'a'}, U32(0), U32(2), U32(3), {0xD6, 0xD0, 0x00}});
  EXPECT_EQ(Saved(c), expected);
}

// Every style byte on its own, so that no two are mixed up, and everything at once.
TEST(TzpMsgContentTest, EveryKindFontAndStyleSurviveARoundTrip) {
  TzpFontRecord styled;
  styled.charset = 0;
  styled.name = "Arial";
  styled.size = 10;
  styled.height = -13;
  styled.pixelsPerInch = 120;
  styled.color = 0x00123456;
  styled.pitch = 2;
  std::vector<TzpFontRecord> fonts(6, styled);
  fonts[1].bold = true;
  fonts[2].italic = true;
  fonts[3].underline = true;
  fonts[4].strikeOut = true;
  fonts[5].bold = fonts[5].italic = fonts[5].underline = fonts[5].strikeOut = true;
  fonts.push_back(DefaultMsgFont());

  for (const TzpFontRecord& font : fonts) {
    TzpMsgContent c =
        Content({new TzpReturnMsgItem, new TzpCharMsgItem('x'), new TzpStrMsgItem("中"),
                 new TzpFaceMsgItem("微笑"), new TzpBitmapMsgItem("/pics/cat.JPG"), new TzpCharMsgItem('~')});
    c.font = font;
    TzpPictureList pictures;
    const ZpBytes bytes = Saved(c, &pictures);
    TzpMsgContent back = Loaded(bytes, "/img");

    EXPECT_EQ(back.font, font);
    ASSERT_EQ(Kinds(back.items), Kinds(c.items));
    for (size_t i = 0; i < c.items.size(); ++i) {
      EXPECT_EQ(back.items[i]->Position(), int32_t(i));
      EXPECT_EQ(c.items[i]->Position(), int32_t(i));
      EXPECT_EQ(Payload(*back.items[i]), Payload(*c.items[i])) << i;
    }
    // The picture: a new GUID + the source's extension with its case, one triple in the list.
    const auto& sent = static_cast<const TzpBitmapMsgItem&>(*c.items[4]);
    ASSERT_EQ(sent.TransferName().size(), 36u + 4u);
    EXPECT_EQ(sent.TransferName().substr(36), ".JPG");
    EXPECT_EQ(pictures, (TzpPictureList{"4", sent.TransferName(), "/pics/cat.JPG"}));
    EXPECT_EQ(static_cast<const TzpBitmapMsgItem&>(*back.items[4]).FilePath(), "/img/" + sent.TransferName());
    // Saving again gives the same bytes but for the new transfer name.
    EXPECT_EQ(Saved(back).size(), bytes.size());
  }
}

TEST(TzpMsgContentTest, EachSaveMakesANewTransferName) {
  TzpMsgContent c = Content({new TzpBitmapMsgItem("a.png"), new TzpBitmapMsgItem("noext")});
  TzpPictureList first, second;
  Saved(c, &first);
  Saved(c, &second);
  ASSERT_EQ(first.size(), 6u);
  EXPECT_NE(first[1], second[1]);
  EXPECT_EQ(first[1].substr(36), ".png");
  EXPECT_EQ(first[4].size(), 36u);  // no extension, nothing appended
  EXPECT_EQ(first[3], "1");
}

TEST(TzpMsgContentTest, UnknownKindsAreSkippedButUseTheirPosition) {
  const ZpBytes bytes =
      Cat({kDefaultFontBytes, U32(5), U32(1), {'a'}, U32(7), U32(0xFF), U32(1), {'b'}, U32(0x101), {'c'}});
  const TzpMsgContent c = Loaded(bytes);
  // Kind 0x101 is told by its low byte: a character.
  ASSERT_EQ(Kinds(c.items), (std::vector<K>{K::Char, K::Char, K::Char}));
  EXPECT_EQ(Payload(*c.items[1]), "b");
  EXPECT_EQ(c.items[1]->Position(), 3);
  EXPECT_EQ(c.ItemAt(3), c.items[1].get());
  EXPECT_EQ(c.ItemAt(1), nullptr);
  EXPECT_EQ(c.ItemAt(4), c.items[2].get());
}

// An unknown kind from a newer writer that carried a payload: its payload bytes are taken for
// the next kinds. The message is garbled, but the read ends within the stream without failing
// and never makes more elements than announced.
TEST(TzpMsgContentTest, UnknownKindWithAPayloadGarblesTheRestButEnds) {
  const ZpBytes bytes =
      Cat({kDefaultFontBytes, U32(3), U32(9), U32(6), {'p', 'a', 'y', '.', 'g', 0}, U32(1), {'z'}});
  const TzpMsgContent c = Loaded(bytes);
  EXPECT_LE(c.items.size(), 2u);
  for (const auto& i : c.items) EXPECT_LT(i->Position(), 3);
}

TEST(TzpMsgContentTest, EveryTruncationReadsWithoutFailingAndKeepsALeadingPart) {
  TzpMsgContent c =
      Content({new TzpCharMsgItem('a'), new TzpReturnMsgItem, new TzpStrMsgItem("中"),
               new TzpFaceMsgItem("ok"), new TzpBitmapMsgItem("x.gif"), new TzpCharMsgItem('b')});
  const ZpBytes full = Saved(c);
  const std::vector<K> all = Kinds(c.items);
  for (size_t n = 0; n <= full.size(); ++n) {
    const TzpMsgContent back = Loaded(ZpBytes(full.begin(), full.begin() + std::ptrdiff_t(n)));
    const std::vector<K> got = Kinds(back.items);
    ASSERT_LE(got.size(), all.size()) << n;
    EXPECT_TRUE(std::equal(got.begin(), got.end(), all.begin())) << "prefix of " << n << " bytes";
  }
  EXPECT_EQ(Loaded(full).items.size(), all.size());
}

// An announced count beyond the bytes ends where the bytes end: no line breaks are made up for
// elements that are not there, however large the count.
TEST(TzpMsgContentTest, ACountBeyondTheBytesEndsWithTheBytes) {
  const TzpMsgContent short3 = Loaded(Cat({kDefaultFontBytes, U32(3), U32(1), {'a'}, U32(0)}));
  EXPECT_EQ(Kinds(short3.items), (std::vector<K>{K::Char, K::Return}));
  const TzpMsgContent huge = Loaded(Cat({kDefaultFontBytes, U32(0xFFFFFFFF), U32(0), U32(0)}));
  EXPECT_EQ(huge.items.size(), 2u);
  const TzpMsgContent empty = Loaded({});
  EXPECT_TRUE(empty.items.empty());
  EXPECT_EQ(empty.font.name, "");
  EXPECT_EQ(empty.font.size, 0);
}

class ZpRecordingOwner : public TzpMsgItemOwner {
 public:
  void ItemAttached(TzpMsgItem& item) override { item.SetExtent(7, 9); }
  void PictureReloaded(TzpBitmapMsgItem& item) override { reloaded.push_back(item.FilePath()); }
  std::vector<std::string> reloaded;
};

TEST(TzpMsgContentTest, ReloadingAPictureNeedsAPictureElementAndItsFile) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("zpchat-reload-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  TzpMsgContent sender =
      Content({new TzpCharMsgItem('a'), new TzpFaceMsgItem("smile"), new TzpBitmapMsgItem("p.png")});
  TzpPictureList pictures;
  TzpMsgContent shown = Loaded(Saved(sender, &pictures), dir.string());
  ZpRecordingOwner owner;
  for (auto& i : shown.items) i->Attach(&owner);
  EXPECT_EQ(shown.items[2]->Width(), 7);

  EXPECT_FALSE(shown.ReloadPicture(1));  // a face
  EXPECT_FALSE(shown.ReloadPicture(0));  // a character
  EXPECT_FALSE(shown.ReloadPicture(9));  // out of range
  EXPECT_FALSE(shown.ReloadPicture(-1));
  EXPECT_FALSE(shown.ReloadPicture(2));  // the file is not there yet
  std::ofstream(dir / pictures[1]) << "png";
  EXPECT_TRUE(shown.ReloadPicture(2));
  EXPECT_EQ(owner.reloaded, (std::vector<std::string>{(dir / pictures[1]).string()}));
  EXPECT_EQ(static_cast<const TzpFaceMsgItem&>(*shown.items[1]).FaceName(), "smile");
  fs::remove_all(dir);
}

}  // namespace
