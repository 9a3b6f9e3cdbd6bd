#pragma once
// The skin: pictures, raw streams and numbers by name from ZpResource.rcc, a Qt binary resource
// file laid out as "<TYPE>/<NAME>" (PNG, BMP, GIF, STRING/<1000 + index>). Names are matched
// without regard to case. The file is looked for in the current folder, the program's folder and
// $TMPDIR/Project/, the first one that exists and loads wins. By default it is opened for each
// request and closed right after, with nothing cached; SetLoadPerUse(false) keeps it open and
// caches pictures, grey pictures and streams. A missing file or resource gives a null result.
// One instance per process (Instance()); used on the UI thread only.
#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QString>
#include <QStringList>

class TzpResource {
 public:
  static constexpr char kFileName[] = "ZpResource.rcc";
  static constexpr int kNumberBase = 1000;
  static constexpr int kNumberMaxChars = 20;

  // programFolder: where the program lives; empty means the folder of the running executable.
  explicit TzpResource(QString programFolder = {});
  ~TzpResource();
  TzpResource(const TzpResource&) = delete;
  TzpResource& operator=(const TzpResource&) = delete;

  static TzpResource& Instance();

  bool LoadPerUse() const { return loadPerUse_; }
  // Turning per-use loading back on closes the file and drops the caches.
  void SetLoadPerUse(bool perUse);

  // The decoded picture, a grey copy when grey is set; null when missing or undecodable.
  QImage GetPicture(const QString& name, const QString& type = QStringLiteral("PNG"), bool grey = false);
  // Loads the "BMP" resource of that name into target; false (target untouched) when missing.
  bool GetBitmap(QImage& target, const QString& name);
  // The raw bytes; a null QByteArray when missing.
  QByteArray GetStream(const QString& name, const QString& type);
  // String resource 1000 + index as an integer; false when missing, empty or not a number.
  bool GetNumber(int index, int& value);

  // The candidate files in search order.
  QStringList SearchPaths() const;
  // The file the last request was served from; empty when none could be opened.
  const QString& SourcePath() const { return sourcePath_; }

  // Grey copy of a picture as 32-bit ARGB: every pixel becomes
  // g = (29 * blue + 150 * green + 77 * red + 128) / 256 in all three colours; alpha is kept.
  static QImage ToGrey(const QImage& picture);

 private:
  bool Open();
  void Close();
  QByteArray ReadRaw(const QString& type, const QString& name);
  QImage Decode(const QString& type, const QString& name);

  QString programFolder_;
  QString root_;  // where the open file is mapped in Qt's resource tree
  bool open_ = false;
  bool loadPerUse_ = true;
  QString sourcePath_;
  QHash<QString, QImage> pictures_;
  QHash<QString, QImage> greyPictures_;
  QHash<QString, QByteArray> streams_;
};
