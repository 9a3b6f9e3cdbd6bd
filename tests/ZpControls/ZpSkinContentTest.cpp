// The built skin holds every picture the program's windows and controls ask for, with the type
// and size they expect.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QCryptographicHash>
#include <QImageReader>
#include <QSet>

#include "ZpControls/TzpResource.h"

namespace {

// The skin's face pictures are numbered 0 to kFaces-1 and its heads 1 to kHeads; the skin's
// numbers 1 and 2 must report the same counts.
constexpr int kFaces = 115;
constexpr int kHeads = 40;

// Every picture named in quotes by the windows and controls, as (name, type).
const std::vector<std::pair<const char*, const char*>> kNamedPictures = {
    {"FORM.COMM", "PNG"},
    {"SYSBUTTON.CLOSE.NORMAL", "PNG"},
    {"SYSBUTTON.CLOSE.HOVER", "PNG"},
    {"SYSBUTTON.MAX.NORMAL", "PNG"},
    {"SYSBUTTON.MAX.HOVER", "PNG"},
    {"SYSBUTTON.MINI.NORMAL", "PNG"},
    {"SYSBUTTON.MINI.HOVER", "PNG"},
    {"SYSBUTTON.RESTORE.NORMAL", "PNG"},
    {"SYSBUTTON.RESTORE.HOVER", "PNG"},
    {"HEAD.TEAM", "PNG"},
    {"USER.PERSON", "PNG"},
    {"IMSTATUS.OFFLINE", "PNG"},
    {"IMSTATUS.ONLINE", "PNG"},
    {"IMSTATUS.ME", "PNG"},
    {"IMSTATUS.AWAY", "PNG"},
    {"IMSTATUS.BUSY", "PNG"},
    {"IMSTATUS.MUTE", "PNG"},
    {"IMSTATUS.INVISIBLE", "PNG"},
    {"IMMAIN.ICON.TOOL", "PNG"},
    {"IMMAIN.ICON.MESSAGE", "PNG"},
    {"IMMAIN.ICON.HELP", "PNG"},
    {"IMMAIN.ICON.CONTACTS", "PNG"},
    {"IMMAIN.ICON.COMPANY", "PNG"},
    {"IMMAIN.ICON.GROUP", "PNG"},
    {"IMMAIN.ICON.LAST", "PNG"},
    {"CHATFORM.SEND.FILE", "PNG"},
    {"CHATFORM.EDITOR.BAR.BG", "PNG"},
    {"CHATFORM.SELECT.FONT", "PNG"},
    {"CHATFORM.SELECT.FACE", "PNG"},
    {"CHATFORM.SEND.PIC", "PNG"},
    {"CHATFORM.CUT.SCREEN", "PNG"},
    {"CHATFORM.TWITTER.FORM", "PNG"},
    {"MICS.TEAM", "PNG"},
    {"MICS.MESSAGE", "PNG"},
    {"MICS.SEPERATOR", "PNG"},
    {"MICS.COMPANY", "PNG"},
    {"MICS.LASTTIME", "PNG"},
    {"MICS.FIRST", "PNG"},
    {"MICS.PREV", "PNG"},
    {"MICS.NEXT", "PNG"},
    {"MICS.LAST", "PNG"},
    {"BILL.SAVE", "PNG"},
    {"BILL.CANCEL", "PNG"},
    {"BILL.OK", "PNG"},
    {"BILL.TOOL", "PNG"},
    {"BUTTON.TRAN.HOVER", "PNG"},
    {"BUTTON.TRAN.PRESS", "PNG"},
    {"BUTTON.ARROW.DOWN", "PNG"},
    {"HEADLIST.EXPAND", "PNG"},
    {"HEADLIST.FOLD", "PNG"},
    {"FACELIST.BG", "PNG"},
    {"FACELIST.BG.SELECTED", "PNG"},
};

class Skin : public ::testing::Test {
 protected:
  // Each test opens the skin found in ZPROV_BIN_DIR, a path given as a compile-time macro.
  TzpResource skin_{QStringLiteral(ZPROV_BIN_DIR)};
};

TEST_F(Skin, EveryNamedPictureDecodes) {
  skin_.SetLoadPerUse(false);
  for (const auto& [name, type] : kNamedPictures) {
    SCOPED_TRACE(name);
    // A missing or undecodable picture comes back as a null QImage. The type travels as the second
    // argument, and it is PNG for every listed entry.
    EXPECT_FALSE(skin_.GetPicture(QString::fromLatin1(name), QString::fromLatin1(type)).isNull());
  }
}

TEST_F(Skin, PicturesHaveTheSizesTheirPlacesNeed) {
  const struct {
    const char* name;
    int w, h;
  } sizes[] = {{"FACELIST.BG", 32, 32},
               {"FACELIST.BG.SELECTED", 32, 32},
               {"CHATFORM.EDITOR.BAR.BG", 8, 26},
               {"MICS.SEPERATOR", 64, 1}};
  for (const auto& s : sizes) {
    SCOPED_TRACE(s.name);
    // These four pictures must match to the pixel; the frame pictures below need only a minimum
    // size.
    EXPECT_EQ(skin_.GetPicture(QString::fromLatin1(s.name)).size(), QSize(s.w, s.h));
  }
  const QImage frame = skin_.GetPicture(QStringLiteral("FORM.COMM"));
  // Only a lower bound: 30 + 60 + 2 = 92 rows, so a taller frame still passes.
  EXPECT_GE(frame.height(), 30 + 60 + 2) << "caption band, tool band and bottom frame";
  for (const char* frameName : {"BUTTON.TRAN.HOVER", "BUTTON.TRAN.PRESS"}) {
    const QImage f = skin_.GetPicture(QString::fromLatin1(frameName));
    // Ten pixels each way is the least that holds both 5-pixel edges with nothing between them.
    EXPECT_GE(f.width(), 10) << frameName << ": two 5-pixel edges";
    EXPECT_GE(f.height(), 10) << frameName;
  }
}

TEST_F(Skin, HeadsAreDistinctPngAndBitmap) {
  skin_.SetLoadPerUse(false);
  QSet<QByteArray> seen;
  for (int i = 1; i <= kHeads; ++i) {
    SCOPED_TRACE(i);
    const QString name = QStringLiteral("HEAD.%1").arg(i);
    const QImage png = skin_.GetPicture(name);
    ASSERT_FALSE(png.isNull());
    QImage bmp;
    // Each head is stored both as a PNG and as a bitmap under the same name, and the two must
    // agree in size.
    EXPECT_TRUE(skin_.GetBitmap(bmp, name));
    EXPECT_EQ(bmp.size(), png.size());
    // Converting to one pixel format before hashing makes equal pictures hash alike whatever
    // format they were stored in, so the set size counts distinct heads: 40 heads with one
    // repeated would give 39 and fail.
    const QImage argb = png.convertToFormat(QImage::Format_ARGB32);
    seen.insert(QCryptographicHash::hash(
        QByteArray(reinterpret_cast<const char*>(argb.constBits()), argb.sizeInBytes()),
        QCryptographicHash::Sha1));
  }
  EXPECT_EQ(seen.size(), kHeads);
  int count = 0;
  // GetNumber writes into count and returns whether the number exists; number 2 must hold the head
  // count.
  ASSERT_TRUE(skin_.GetNumber(2, count));
  EXPECT_EQ(count, kHeads);
}

TEST_F(Skin, FacesAreDistinctAnimatedGifsWithStillBitmaps) {
  skin_.SetLoadPerUse(false);
  QSet<QByteArray> stills;
  for (int i = 0; i < kFaces; ++i) {
    SCOPED_TRACE(i);
    // Faces come out as raw GIF bytes and are decoded here with QImageReader, so the number of
    // frames can be checked.
    QByteArray gif = skin_.GetStream(QStringLiteral("FACE.%1").arg(i), QStringLiteral("GIF"));
    ASSERT_FALSE(gif.isEmpty());
    QBuffer buffer(&gif);
    QImageReader reader(&buffer, "GIF");
    EXPECT_EQ(reader.size(), QSize(24, 24));
    // More than one image in the stream means the GIF has several frames to animate.
    EXPECT_GT(reader.imageCount(), 1) << "animated";
    EXPECT_FALSE(reader.read().isNull());

    QImage still;
    ASSERT_TRUE(skin_.GetBitmap(still, QStringLiteral("FACE.%1.FIXED").arg(i)));
    EXPECT_EQ(still.size(), QSize(24, 24));
    // Converting to RGB32 gives every still the same pixel layout before hashing, as the head test
    // does with ARGB32.
    still = still.convertToFormat(QImage::Format_RGB32);
    stills.insert(QCryptographicHash::hash(
        QByteArray(reinterpret_cast<const char*>(still.constBits()), still.sizeInBytes()),
        QCryptographicHash::Sha1));
  }
  EXPECT_EQ(stills.size(), kFaces);
  // The index just past the last face must find nothing, so the faces stop at kFaces-1.
  EXPECT_TRUE(skin_.GetStream(QStringLiteral("FACE.%1").arg(kFaces), QStringLiteral("GIF")).isNull());
  int count = 0;
  // Number 1 must hold the face count.
  ASSERT_TRUE(skin_.GetNumber(1, count));
  EXPECT_EQ(count, kFaces);
}

}  // namespace
