/*
 * Tests how TzpResource finds and reads its resource file: which of three folders supplies it (the
 * working folder, the program folder passed to the constructor, then Project under TMPDIR), that
 * missing files or names give null or false and leave outputs untouched, how per-use loading
 * differs from a kept-open file, and the grey conversion. The fixture switches the working folder
 * and TMPDIR to empty temporary folders for each test, so the search sees only files the test puts
 * there. Tests built on ZPROV_BIN_DIR read the real skin directly.
 */
#include "ZpControls/TzpResource.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

const QString kSkin = QStringLiteral(ZPROV_BIN_DIR "/ZpResource.rcc");
const QString kMarker = QStringLiteral(ZPROV_TEST_MARKER_RCC);
constexpr int kSkinVersion = 1;  // skin number 0 of the real skin
constexpr int kMarkerValue = 7;  // skin number 0 of the marker file

// Three empty folders standing for the current folder, the program folder and $TMPDIR; the
// current folder and TMPDIR are switched for the test's lifetime.
class SearchFolders : public ::testing::Test {
 protected:
  void SetUp() override {
    // A temporary folder can fail to be created; stopping here means no process state has been
    // switched yet.
    ASSERT_TRUE(current_.isValid() && program_.isValid() && tmp_.isValid());
    // TmpFile places the file inside a Project subfolder, so that folder must exist before
    // anything is copied into it.
    ASSERT_TRUE(QDir().mkpath(tmp_.filePath("Project")));
    oldCurrent_ = QDir::currentPath();
    // qgetenv gives a null array when TMPDIR is unset, which TearDown uses to tell unset from
    // empty.
    oldTmp_ = qgetenv("TMPDIR");
    ASSERT_TRUE(QDir::setCurrent(current_.path()));
    qputenv("TMPDIR", tmp_.path().toLocal8Bit());
  }
  void TearDown() override {
    QDir::setCurrent(oldCurrent_);
    // A null saved value means TMPDIR was unset before the test, so it is removed rather than set
    // to an empty string.
    if (oldTmp_.isNull())
      qunsetenv("TMPDIR");
    else
      qputenv("TMPDIR", oldTmp_);
  }

  QString CurrentFile() const { return current_.filePath(TzpResource::kFileName); }
  QString ProgramFile() const { return program_.filePath(TzpResource::kFileName); }
  QString TmpFile() const { return tmp_.filePath(QStringLiteral("Project/") + TzpResource::kFileName); }

  static void Put(const QString& from, const QString& to) {
    // QFile::copy refuses to overwrite an existing target, hence the removal first.
    QFile::remove(to);
    ASSERT_TRUE(QFile::copy(from, to)) << qPrintable(to);
  }
  // Makes a file that exists but cannot load, to check that the search moves past it.
  static void PutGarbage(const QString& to) {
    QFile f(to);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("this is not a resource file");
  }

  QTemporaryDir current_;
  QTemporaryDir program_;
  QTemporaryDir tmp_;
  QString oldCurrent_;
  QByteArray oldTmp_;
};

TEST_F(SearchFolders, FirstFileThatExistsAndLoadsWins) {
  struct Case {
    const char* name;
    QString current, program, tmp;  // what each folder holds: a file to copy, "garbage" or nothing
    int expected;
    int winner;  // 0 current, 1 program, 2 tmp
  };
  const QString g = QStringLiteral("garbage");
  // The winner is the earliest folder whose file both exists and loads; in the last case the real
  // skin in the program folder beats the marker in TMPDIR, so the value is kSkinVersion.
  const std::vector<Case> cases = {
      {"current folder before the others", kMarker, kSkin, kSkin, kMarkerValue, 0},
      {"program folder next", {}, kMarker, kSkin, kMarkerValue, 1},
      {"temporary Project folder last", {}, {}, kMarker, kMarkerValue, 2},
      {"a file that does not load is skipped", g, kMarker, kSkin, kMarkerValue, 1},
      {"program skin found from elsewhere", {}, kSkin, kMarker, kSkinVersion, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString files[] = {CurrentFile(), ProgramFile(), TmpFile()};
    const QString sources[] = {c.current, c.program, c.tmp};
    for (int i = 0; i < 3; ++i) {
      // Clears what the previous case left, since an empty source must leave that folder with no
      // file.
      QFile::remove(files[i]);
      if (sources[i] == g)
        PutGarbage(files[i]);
      else if (!sources[i].isEmpty())
        Put(sources[i], files[i]);
    }
    // Only the program folder is passed in; the working folder and TMPDIR come from the process
    // state set in SetUp.
    TzpResource resource(program_.path());
    int value = -1;
    ASSERT_TRUE(resource.GetNumber(0, value));
    EXPECT_EQ(value, c.expected);
    // Canonical paths are compared so that differing spellings or symbolic links to the same file
    // still match.
    EXPECT_EQ(QFileInfo(resource.SourcePath()).canonicalFilePath(),
              QFileInfo(files[c.winner]).canonicalFilePath());
  }
}

TEST_F(SearchFolders, NoFileGivesNothing) {
  TzpResource resource(program_.path());
  int value = 42;
  EXPECT_FALSE(resource.GetNumber(0, value));
  // A failed lookup must not write to the output argument.
  EXPECT_EQ(value, 42);
  EXPECT_TRUE(resource.GetPicture(QStringLiteral("FORM.COMM")).isNull());
  EXPECT_TRUE(resource.GetStream(QStringLiteral("FACE.0"), QStringLiteral("GIF")).isNull());
  QImage target(3, 3, QImage::Format_ARGB32);
  target.fill(Qt::red);
  EXPECT_FALSE(resource.GetBitmap(target, QStringLiteral("FACE.0.FIXED")));
  // The failed GetBitmap must leave the target's red fill unchanged.
  EXPECT_EQ(target.pixel(1, 1), QColor(Qt::red).rgba());
  EXPECT_TRUE(resource.SourcePath().isEmpty());
}

TEST_F(SearchFolders, PerUseLoadingSeesTheFileChangeAndCachingDoesNot) {
  Put(kSkin, ProgramFile());
  TzpResource perUse(program_.path());
  TzpResource cached(program_.path());
  cached.SetLoadPerUse(false);
  EXPECT_TRUE(perUse.LoadPerUse());

  int value = 0;
  Put(kMarker, CurrentFile());
  ASSERT_TRUE(perUse.GetNumber(0, value));
  EXPECT_EQ(value, kMarkerValue);
  ASSERT_TRUE(cached.GetNumber(0, value));
  EXPECT_EQ(value, kMarkerValue);

  // With the marker gone, a fresh search falls through to the skin in the program folder.
  ASSERT_TRUE(QFile::remove(CurrentFile()));
  ASSERT_TRUE(perUse.GetNumber(0, value));
  EXPECT_EQ(value, kSkinVersion) << "a request after the change opens the program folder's file";
  ASSERT_TRUE(cached.GetNumber(0, value));
  EXPECT_EQ(value, kMarkerValue) << "the kept-open file still answers";

  // Cached pictures are handed out again, per-use ones decoded anew.
  const QImage a = cached.GetPicture(QStringLiteral("HEAD.1"));
  EXPECT_TRUE(a.isNull()) << "the marker file has no pictures";
  // Switching the kept-open object to per-use makes it search again, and it now finds the program
  // folder's skin, which has the picture.
  cached.SetLoadPerUse(true);
  const QImage b = cached.GetPicture(QStringLiteral("HEAD.1"));
  ASSERT_FALSE(b.isNull());
  cached.SetLoadPerUse(false);
  const QImage c1 = cached.GetPicture(QStringLiteral("HEAD.1"));
  const QImage c2 = cached.GetPicture(QStringLiteral("HEAD.1"));
  // Equal cache keys show the kept-open object hands out the same image data twice, while per-use
  // decodes a new image on each request.
  EXPECT_EQ(c1.cacheKey(), c2.cacheKey());
  EXPECT_NE(perUse.GetPicture(QStringLiteral("HEAD.1")).cacheKey(),
            perUse.GetPicture(QStringLiteral("HEAD.1")).cacheKey());
}

TEST(TzpResource, MissingResourcesGiveNothing) {
  TzpResource resource(QStringLiteral(ZPROV_BIN_DIR));
  EXPECT_TRUE(resource.GetPicture(QStringLiteral("NO.SUCH.PICTURE")).isNull());
  EXPECT_TRUE(resource.GetPicture(QStringLiteral("FACE.0"), QStringLiteral("PNG")).isNull()) << "wrong type";
  EXPECT_TRUE(resource.GetStream(QStringLiteral("FACE.0"), QStringLiteral("BMP")).isNull());
  int value = 5;
  EXPECT_FALSE(resource.GetNumber(999, value));
  EXPECT_EQ(value, 5);
  QImage target;
  EXPECT_FALSE(resource.GetBitmap(target, QStringLiteral("HEAD.0")));
}

TEST(TzpResource, NamesMatchWithoutRegardToCase) {
  // User records name their head picture "Head." + index.
  TzpResource resource(QStringLiteral(ZPROV_BIN_DIR));
  const QImage upper = resource.GetPicture(QStringLiteral("HEAD.12"));
  // Both the name and the type differ only in case from the stored entry, yet the same picture is
  // found.
  const QImage mixed = resource.GetPicture(QStringLiteral("Head.12"), QStringLiteral("png"));
  ASSERT_FALSE(upper.isNull());
  EXPECT_EQ(upper, mixed);
}

TEST(TzpResource, GreyConversionOnKnownPixels) {
  struct Case {
    QRgb in;
    int grey;
  };
  // g = (29 b + 150 g + 77 r + 128) / 256, worked by hand.
  const Case cases[] = {
      {qRgba(255, 0, 0, 255), 77},      {qRgba(0, 255, 0, 255), 149}, {qRgba(0, 0, 255, 255), 29},
      {qRgba(255, 255, 255, 255), 255}, {qRgba(0, 0, 0, 255), 0},     {qRgba(10, 20, 30, 128), 18},
      {qRgba(200, 100, 50, 0), 124},
  };
  // One row with one pixel per case, kept in the unpremultiplied format so setPixel stores the
  // values as given.
  QImage image(int(std::size(cases)), 1, QImage::Format_ARGB32);
  for (int i = 0; i < image.width(); ++i) image.setPixel(i, 0, cases[i].in);
  const QImage grey = TzpResource::ToGrey(image);
  ASSERT_EQ(grey.format(), QImage::Format_ARGB32);
  for (int i = 0; i < image.width(); ++i) {
    SCOPED_TRACE(i);
    const QRgb out = grey.pixel(i, 0);
    EXPECT_EQ(qRed(out), cases[i].grey);
    EXPECT_EQ(qGreen(out), cases[i].grey);
    EXPECT_EQ(qBlue(out), cases[i].grey);
    // Alpha passes through the conversion unchanged.
    EXPECT_EQ(qAlpha(out), qAlpha(cases[i].in));
  }
}

TEST(TzpResource, GreyPictureIsTheGreyCopyOfThePicture) {
  TzpResource resource(QStringLiteral(ZPROV_BIN_DIR));
  const QImage colour = resource.GetPicture(QStringLiteral("BILL.OK"));
  // The third argument asks for the grey copy of the same picture.
  const QImage grey = resource.GetPicture(QStringLiteral("BILL.OK"), QStringLiteral("PNG"), true);
  ASSERT_FALSE(colour.isNull());
  EXPECT_EQ(grey, TzpResource::ToGrey(colour));
  // Shows that the grey picture is more than a change of format.
  EXPECT_NE(grey, colour.convertToFormat(QImage::Format_ARGB32));
}

}  // namespace
