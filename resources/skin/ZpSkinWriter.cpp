/*
 * Saves each picture or string in a type subdirectory of the output directory and records one Qt
 * resource entry per Add call; Finish then writes every entry to ZpResource.qrc. Errors are
 * printed and remembered in ok_ instead of stopping the run, so Finish returns false if anything
 * failed earlier. Finish has to come after the last Add call.
 */
#include "ZpSkinWriter.h"

#include <QDir>
#include <QFile>
#include <QPainter>
#include <cstdio>

#include "ZpGifWriter.h"

namespace {
// Composites the picture onto opaque white, so transparent corners come out white in the BMP.
QImage OverWhite(const QImage& image) {
  QImage flat(image.size(), QImage::Format_RGB32);
  flat.fill(Qt::white);
  QPainter p(&flat);
  p.drawImage(0, 0, image);
  return flat;
}
}  // namespace

ZpSkinWriter::ZpSkinWriter(const QString& outDir) : outDir_(outDir) {
  for (const char* sub : {"png", "bmp", "gif", "string"}) {
    if (!QDir().mkpath(outDir_ + "/" + sub)) {
      std::fprintf(stderr, "cannot create %s/%s\n", qPrintable(outDir_), sub);
      ok_ = false;
    }
  }
}

// Aliases take the form type/name, such as PNG/HEAD.1; a repeated alias is reported, not recorded
// again, and marks the run as failed.
void ZpSkinWriter::Entry(const QString& type, const QString& name, const QString& file) {
  const QString alias = type + "/" + name;
  if (aliases_.contains(alias)) {
    std::fprintf(stderr, "skin picture drawn twice: %s\n", qPrintable(alias));
    ok_ = false;
    return;
  }
  aliases_ << alias;
  lines_ << QString("    <file alias=\"%1\">%2</file>").arg(alias, file);
}

void ZpSkinWriter::AddPng(const QString& name, const QImage& image) {
  const QString file = "png/" + name + ".png";
  if (!image.save(outDir_ + "/" + file, "PNG")) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
    ok_ = false;
  }
  Entry("PNG", name, file);
}

void ZpSkinWriter::AddBmp(const QString& name, const QImage& image) {
  const QString file = "bmp/" + name + ".bmp";
  if (!OverWhite(image).save(outDir_ + "/" + file, "BMP")) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
    ok_ = false;
  }
  Entry("BMP", name, file);
}

void ZpSkinWriter::AddGif(const QString& name, const std::vector<QImage>& frames, int delayCs) {
  const QString file = "gif/" + name + ".gif";
  std::string error;
  if (!WriteAnimatedGif((outDir_ + "/" + file).toStdString(), frames, delayCs, error)) {
    std::fprintf(stderr, "cannot write %s: %s\n", qPrintable(file), error.c_str());
    ok_ = false;
  }
  Entry("GIF", name, file);
}

void ZpSkinWriter::AddNumber(int index, const QString& text) {
  // Index 2 becomes id 1002, written as string/1002.txt under the alias STRING/1002.
  const QString id = QString::number(1000 + index);
  const QString file = "string/" + id + ".txt";
  QFile f(outDir_ + "/" + file);
  if (!f.open(QIODevice::WriteOnly) || f.write(text.toUtf8()) < 0) {
    std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
    ok_ = false;
  }
  Entry("STRING", id, file);
}

bool ZpSkinWriter::Finish() {
  QFile qrc(outDir_ + "/ZpResource.qrc");
  if (!qrc.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    std::fprintf(stderr, "cannot write ZpResource.qrc\n");
    return false;
  }
  // The entries appear in the order of the Add calls.
  QString text = "<!DOCTYPE RCC><RCC version=\"1.0\">\n  <qresource prefix=\"/\">\n";
  text += lines_.join("\n") + "\n  </qresource>\n</RCC>\n";
  qrc.write(text.toUtf8());
  return ok_;
}
