/*
 * Maps the skin file into Qt's resource tree under a mount point of its own and reads entries at
 * ":<root>/<TYPE>/<NAME>". Each getter opens the file and reads through ReadRaw. With per-use
 * loading it closes the file again through RequestScope on every return path. With per-use loading
 * off, cached hits are served without touching the file, and only non-null results are stored.
 */
#include "ZpControls/TzpResource.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QResource>
#include <QThread>
#include <atomic>
#include <functional>

#include "platform/ZpSystem.h"

namespace {

// Upper-cases both parts so lookups ignore case: ("png", "Logo") gives "PNG/LOGO".
QString Key(const QString& type, const QString& name) { return type.toUpper() + "/" + name.toUpper(); }

// Closes the file again after one request when loading per use.
class RequestScope {
 public:
  RequestScope(bool perUse, std::function<void()> close) : perUse_(perUse), close_(std::move(close)) {}
  ~RequestScope() {
    if (perUse_) close_();
  }

 private:
  bool perUse_;
  std::function<void()> close_;
};

}  // namespace

TzpResource::TzpResource(QString programFolder) : programFolder_(std::move(programFolder)) {
  static std::atomic<int> instances{0};
  // Each instance gets its own root, the first "/zpskin0", so two instances never register over
  // each other.
  root_ = QStringLiteral("/zpskin%1").arg(instances.fetch_add(1));
  if (programFolder_.isEmpty()) programFolder_ = QString::fromStdString(zp::ProgramDir());
}

TzpResource::~TzpResource() { Close(); }

TzpResource& TzpResource::Instance() {
  static TzpResource instance;
  return instance;
}

QStringList TzpResource::SearchPaths() const {
  return {QDir::current().filePath(kFileName), QDir(programFolder_).filePath(kFileName),
          QDir(QString::fromStdString(zp::TempDir()) + "/Project").filePath(kFileName)};
}

bool TzpResource::Open() {
  Q_ASSERT_X(
      !QCoreApplication::instance() || QThread::currentThread() == QCoreApplication::instance()->thread(),
      "TzpResource", "used off the UI thread");
  if (open_) return true;
  for (const QString& path : SearchPaths()) {
    // A file that exists but fails to register is skipped and the next path is tried.
    if (QFileInfo::exists(path) && QResource::registerResource(path, root_)) {
      open_ = true;
      sourcePath_ = path;
      return true;
    }
  }
  sourcePath_.clear();
  return false;
}

void TzpResource::Close() {
  if (!open_) return;
  // sourcePath_ is kept, so SourcePath still names the last file served.
  QResource::unregisterResource(sourcePath_, root_);
  open_ = false;
}

void TzpResource::SetLoadPerUse(bool perUse) {
  if (perUse == loadPerUse_) return;
  loadPerUse_ = perUse;
  if (perUse) {
    Close();
    pictures_.clear();
    // The caches are dropped because per-use mode never reads them again.
    greyPictures_.clear();
    streams_.clear();
  }
}

QByteArray TzpResource::ReadRaw(const QString& type, const QString& name) {
  QFile f(":" + root_ + "/" + Key(type, name));
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.readAll();
}

QImage TzpResource::Decode(const QString& type, const QString& name) {
  const QByteArray raw = ReadRaw(type, name);
  if (raw.isEmpty()) return {};
  return QImage::fromData(raw);
}

QImage TzpResource::GetPicture(const QString& name, const QString& type, bool grey) {
  const QString key = Key(type, name);
  if (!loadPerUse_) {
    auto& cache = grey ? greyPictures_ : pictures_;
    if (auto it = cache.constFind(key); it != cache.constEnd()) return *it;
  }
  if (!Open()) return {};
  // Declared after Open succeeds, so a failed Open leaves nothing to close.
  RequestScope scope(loadPerUse_, [this] { Close(); });
  QImage picture = Decode(type, name);
  // A missing or undecodable picture is not cached, so every later request for it tries the file
  // again.
  if (picture.isNull()) return {};
  if (grey) picture = ToGrey(picture);
  if (!loadPerUse_) (grey ? greyPictures_ : pictures_).insert(key, picture);
  return picture;
}

bool TzpResource::GetBitmap(QImage& target, const QString& name) {
  if (!Open()) return false;
  RequestScope scope(loadPerUse_, [this] { Close(); });
  QImage bitmap = Decode(QStringLiteral("BMP"), name);
  if (bitmap.isNull()) return false;
  target = bitmap;
  return true;
}

QByteArray TzpResource::GetStream(const QString& name, const QString& type) {
  const QString key = Key(type, name);
  if (!loadPerUse_) {
    if (auto it = streams_.constFind(key); it != streams_.constEnd()) return *it;
  }
  if (!Open()) return {};
  RequestScope scope(loadPerUse_, [this] { Close(); });
  QByteArray raw = ReadRaw(type, name);
  if (raw.isNull()) return {};
  if (!loadPerUse_) streams_.insert(key, raw);
  return raw;
}

bool TzpResource::GetNumber(int index, int& value) {
  if (!Open()) return false;
  RequestScope scope(loadPerUse_, [this] { Close(); });
  const QString text =
      QString::fromUtf8(ReadRaw(QStringLiteral("STRING"), QString::number(kNumberBase + index)))
          .left(kNumberMaxChars)
          .trimmed();
  if (text.isEmpty()) return false;
  bool ok = false;
  const int v = text.toInt(&ok);
  if (!ok) return false;
  value = v;
  return true;
}

QImage TzpResource::ToGrey(const QImage& picture) {
  QImage grey = picture.convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < grey.height(); ++y) {
    QRgb* line = reinterpret_cast<QRgb*>(grey.scanLine(y));
    for (int x = 0; x < grey.width(); ++x) {
      const QRgb c = line[x];
      // The weights sum to 256, so white stays 255 ((256*255 + 128) / 256) and pure red gives
      // (77*255 + 128) / 256 = 77.
      const int g = (29 * qBlue(c) + 150 * qGreen(c) + 77 * qRed(c) + 128) / 256;
      line[x] = qRgba(g, g, g, qAlpha(c));
    }
  }
  return grey;
}
