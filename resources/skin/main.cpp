// zprov-skingen OUTDIR: draws every skin picture and number into OUTDIR and lists them in
// OUTDIR/ZpResource.qrc for rcc. Run at build time; exits non-zero on any failure.
#include <QGuiApplication>
#include <cstdio>

#include "ZpSkinPaint.h"
#include "ZpSkinWriter.h"

namespace {
constexpr int kSkinVersion = 1;
}

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: zprov-skingen OUTDIR\n");
    return 2;
  }
  ZpSkinWriter out(QString::fromLocal8Bit(argv[1]));
  out.AddNumber(0, QString::number(kSkinVersion));
  DrawFrameSkin(out);
  DrawIconSkin(out);
  DrawHeadSkin(out);
  DrawFaceSkin(out);
  return out.Finish() ? 0 : 1;
}
