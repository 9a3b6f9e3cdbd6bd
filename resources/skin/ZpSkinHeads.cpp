// Head pictures: 40 distinct flat avatars "HEAD.1".."HEAD.40" (PNG, and the same as BMP for the
// head picker) and the team picture "HEAD.TEAM".
#include <QCryptographicHash>
#include <QSet>
#include <QtMath>
#include <cstdio>
#include <cstdlib>

#include "ZpSkinPaint.h"
#include "ZpSkinWriter.h"

using namespace skin;

namespace {

// The heads are written as HEAD.1 to HEAD.40, and this count is also written as a string by
// DrawHeadSkin.
constexpr int kHeadCount = 40;
constexpr int kSize = 40;

const QColor kBackgrounds[] = {{91, 141, 239},  {61, 187, 155}, {242, 159, 75},  {227, 101, 136},
                               {142, 124, 227}, {79, 179, 217}, {122, 195, 106}, {229, 184, 59},
                               {108, 142, 173}, {217, 112, 90}};
const QColor kSkins[] = {{248, 213, 184}, {237, 193, 154}, {217, 167, 127}, {176, 124, 85}};
const QColor kHairs[] = {{43, 43, 51}, {90, 58, 34}, {138, 90, 43}, {201, 160, 96}, {107, 111, 120}};

// kHairStyles counts the styles (8) and serves only as the modulus in LookOf.
enum Hair { kShort, kSidePart, kLong, kBun, kSpiky, kBald, kCurly, kCap, kHairStyles };

struct HeadLook {
  int background, hair, skin, hairColour;
  bool glasses;
};

// Each feature comes from modular arithmetic on the index, so it always stays inside its table;
// for i = 12: background 2, hair (12 + 3) % 8 = 7 (kCap), skin (6 + 1) % 4 = 3, hair colour 84 / 3
// % 5 = 3, and glasses since 12 % 5 == 2.
HeadLook LookOf(int i) {
  return HeadLook{i % 10, (i + i / 10 * 3) % kHairStyles, (i / 2 + i / 10) % 4, (i * 7 / 3) % 5, i % 5 == 2};
}

// Hair over the top of a head of radius r at (cx, cy).
QPainterPath HairCap(qreal cx, qreal cy, qreal r) {
  QPainterPath cap;
  // The outer curve arches from the left side over the crown to the right side; the return curve
  // rises only to 0.45 r above the centre, which leaves the face below it uncovered.
  cap.moveTo(cx - r - 0.8, cy + 1);
  cap.cubicTo(cx - r - 1, cy - r * 1.5, cx + r + 1, cy - r * 1.5, cx + r + 0.8, cy + 1);
  cap.cubicTo(cx + r * 0.4, cy - r * 0.45, cx - r * 0.4, cy - r * 0.45, cx - r - 0.8, cy + 1);
  return cap;
}

QImage Head(const HeadLook& look) {
  return Draw(kSize, kSize, [&](QPainter& p) {
    const QColor bg = kBackgrounds[look.background];
    const QColor hair = look.hair == kCap ? bg.darker(150) : kHairs[look.hairColour];
    p.setBrush(bg);
    p.drawRoundedRect(QRectF(0, 0, kSize, kSize), 7, 7);
    p.setClipRect(0, 0, kSize, kSize);
    const qreal cx = 20, cy = 17, r = 8.5;

    // Long hair is painted before the shirt, neck and face, so only its edges show around them.
    if (look.hair == kLong) {
      p.setBrush(hair);
      p.drawRoundedRect(QRectF(cx - r - 2, cy - r - 1, 2 * r + 4, 2 * r + 9), 8, 8);
    }
    // Shirt and neck.
    p.setBrush(look.background % 2 ? QColor(250, 250, 252) : bg.darker(160));
    // The shirt ellipse reaches y = 53, below the 40-pixel picture, so only its top shows as
    // shoulders.
    p.drawEllipse(QRectF(5, 29, 30, 24));
    p.setBrush(kSkins[look.skin].darker(108));
    p.drawRect(QRectF(cx - 3, cy + 6, 6, 7));
    p.setBrush(kSkins[look.skin]);
    p.drawEllipse(QPointF(cx, cy), r, r);

    p.setBrush(hair);
    switch (look.hair) {
      case kShort:
      case kLong:
        p.drawPath(HairCap(cx, cy, r));
        break;
      case kSidePart: {
        QPainterPath fringe = HairCap(cx, cy, r);
        QPainterPath sweep;
        sweep.moveTo(cx - r, cy - 2);
        sweep.quadTo(cx - 1, cy - r * 0.3, cx + r * 0.9, cy - r * 0.9);
        sweep.lineTo(cx - r * 0.2, cy - r);
        sweep.closeSubpath();
        p.drawPath(fringe.united(sweep));
        break;
      }
      case kBun:
        p.drawPath(HairCap(cx, cy, r));
        p.drawEllipse(QPointF(cx, cy - r - 2.5), 4, 4);
        break;
      case kSpiky: {
        QPainterPath spikes = HairCap(cx, cy, r);
        for (int k = 0; k < 4; ++k) {
          const qreal x = cx - r + 2 + k * 4.5;
          QPainterPath t;
          t.moveTo(x - 2.5, cy - r + 3);
          t.lineTo(x + 0.5, cy - r - 3.5);
          t.lineTo(x + 3, cy - r + 3);
          t.closeSubpath();
          spikes = spikes.united(t);
        }
        p.drawPath(spikes);
        break;
      }
      case kBald:
        p.setBrush(hair);
        p.drawEllipse(QPointF(cx - r + 0.8, cy + 0.5), 1.6, 3);
        p.drawEllipse(QPointF(cx + r - 0.8, cy + 0.5), 1.6, 3);
        break;
      case kCurly:
        for (int k = 0; k < 7; ++k) {
          // Seven curls at 30-degree steps from pi to 2 pi; with y pointing down these lie on the
          // upper half, forming a ring from one side over the top to the other.
          const qreal a = M_PI * (1.0 + k / 6.0);
          p.drawEllipse(QPointF(cx + (r + 0.5) * qCos(a), cy - 1 + (r + 0.5) * qSin(a)), 3.4, 3.4);
        }
        break;
      case kCap:
        // Angles are in sixteenths of a degree counter-clockwise from 3 o'clock, so 0 to 180 * 16
        // is the upper half of the head; the rectangle after it sticks out to the right.
        p.drawChord(QRectF(cx - r - 0.5, cy - r - 1.5, 2 * r + 1, 2 * r + 2), 0, 180 * 16);
        p.drawRoundedRect(QRectF(cx - 2, cy - 2.5, r + 6, 3), 1.5, 1.5);
        break;
      default:
        break;
    }

    if (look.glasses) {
      p.setPen(QPen(QColor(40, 40, 48), 1.1));
      p.setBrush(QColor(255, 255, 255, 90));
      p.drawEllipse(QPointF(cx - 3.6, cy + 1), 2.7, 2.3);
      p.drawEllipse(QPointF(cx + 3.6, cy + 1), 2.7, 2.3);
      p.drawLine(QPointF(cx - 0.9, cy + 0.6), QPointF(cx + 0.9, cy + 0.6));
    }
  });
}

QImage TeamHead() {
  return Draw(kSize, kSize, [](QPainter& p) {
    p.setBrush(QColor(74, 134, 216));
    p.drawRoundedRect(QRectF(0, 0, kSize, kSize), 7, 7);
    p.setClipRect(0, 0, kSize, kSize);
    Person(p, 17, 6, 22, QColor(255, 255, 255, 170));
    Person(p, 1, 6, 22, QColor(255, 255, 255, 170));
    Person(p, 7, 9, 28, Qt::white);
  });
}

}  // namespace

void DrawHeadSkin(ZpSkinWriter& out) {
  QSet<QByteArray> seen;
  for (int i = 0; i < kHeadCount; ++i) {
    const QImage head = Head(LookOf(i));
    // Hashes the raw pixel bytes; if two looks render identical pixels, the whole run stops with
    // exit status 1, so any change to LookOf or Head must keep all 40 heads distinct.
    const QByteArray hash = QCryptographicHash::hash(
        QByteArray::fromRawData(reinterpret_cast<const char*>(head.constBits()), head.sizeInBytes()),
        QCryptographicHash::Sha1);
    if (seen.contains(hash)) {
      std::fprintf(stderr, "head picture %d repeats an earlier one\n", i + 1);
      std::exit(1);
    }
    seen.insert(hash);
    const QString name = QString("HEAD.%1").arg(i + 1);
    // The same name goes in as PNG and as BMP; the writer keys entries by type and name, so the
    // two don't clash.
    out.AddPng(name, head);
    out.AddBmp(name, head);
  }
  out.AddPng("HEAD.TEAM", TeamHead());
  // Index 2 makes the writer store the count as string 1002.
  out.AddNumber(2, QString::number(kHeadCount));
}
