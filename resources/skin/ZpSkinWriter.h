#pragma once
// Collects the drawn skin pictures and numbers, writes each to a file under the output folder and
// lists them in ZpResource.qrc as "<TYPE>/<NAME>" (PNG, BMP, GIF, STRING), the layout TzpResource reads.
#include <QImage>
#include <QString>
#include <QStringList>
#include <vector>

class ZpSkinWriter {
 public:
  explicit ZpSkinWriter(const QString& outDir);

  void AddPng(const QString& name, const QImage& image);
  // Flattened over white: BMP has no transparency.
  void AddBmp(const QString& name, const QImage& image);
  void AddGif(const QString& name, const std::vector<QImage>& frames, int delayCs);
  // Skin number: the text of string resource 1000 + index.
  void AddNumber(int index, const QString& text);

  // Writes ZpResource.qrc; false (with a message on stderr) when any earlier write failed.
  bool Finish();

 private:
  void Entry(const QString& type, const QString& name, const QString& file);

  QString outDir_;
  QStringList lines_;
  QStringList aliases_;
  bool ok_ = true;
};
