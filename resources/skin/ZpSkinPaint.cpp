/*
 * Drawing helpers shared by the skin files: Draw creates a transparent, antialiased picture,
 * passes its painter to a callback and returns a non-premultiplied ARGB32 image. Person, Gear and
 * Clock paint onto a caller's painter and restore its state afterwards, and RoundPen gives a
 * round-capped, round-joined pen.
 */
#include "ZpSkinPaint.h"

#include <QtMath>

namespace skin {

QImage Draw(int w, int h, const std::function<void(QPainter&)>& draw) {
  QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  // With the pen off by default, callers' shapes are filled without an outline unless they set a
  // pen.
  p.setPen(Qt::NoPen);
  draw(p);
  p.end();
  return image.convertToFormat(QImage::Format_ARGB32);
}

QPen RoundPen(const QColor& c, qreal width) {
  return QPen(c, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

void Person(QPainter& p, qreal x, qreal y, qreal size, const QColor& colour) {
  p.save();
  p.setPen(Qt::NoPen);
  p.setBrush(colour);
  const qreal s = size;
  p.drawEllipse(QPointF(x + s * 0.5, y + s * 0.32), s * 0.2, s * 0.2);
  QPainterPath body;
  body.moveTo(x + s * 0.12, y + s * 0.95);
  body.cubicTo(x + s * 0.12, y + s * 0.62, x + s * 0.3, y + s * 0.56, x + s * 0.5, y + s * 0.56);
  body.cubicTo(x + s * 0.7, y + s * 0.56, x + s * 0.88, y + s * 0.62, x + s * 0.88, y + s * 0.95);
  body.closeSubpath();
  p.drawPath(body);
  p.restore();
}

void Gear(QPainter& p, qreal cx, qreal cy, qreal r, const QColor& colour, const QColor& hole) {
  p.save();
  QPainterPath gear;
  constexpr int kTeeth = 8;
  for (int i = 0; i < kTeeth * 2; ++i) {
    const qreal a0 = (i - 0.5) * M_PI / kTeeth;
    const qreal a1 = (i + 0.5) * M_PI / kTeeth;
    // Sixteen segments of 22.5 degrees: even ones at r form the teeth, odd ones at 0.78 r the
    // gaps, and each lineTo between segments draws a radial tooth flank.
    const qreal rr = (i % 2 == 0) ? r : r * 0.78;
    const QPointF p0(cx + rr * qCos(a0), cy + rr * qSin(a0));
    const QPointF p1(cx + rr * qCos(a1), cy + rr * qSin(a1));
    if (i == 0)
      gear.moveTo(p0);
    else
      gear.lineTo(p0);
    gear.lineTo(p1);
  }
  gear.closeSubpath();
  p.setPen(Qt::NoPen);
  p.setBrush(colour);
  p.drawPath(gear);
  p.setBrush(hole);
  p.drawEllipse(QPointF(cx, cy), r * 0.34, r * 0.34);
  p.restore();
}

void Clock(QPainter& p, qreal cx, qreal cy, qreal r, const QColor& rim, const QColor& face) {
  p.save();
  p.setBrush(face);
  // The rim width never drops below 1.2; r = 12.5 gives 2.25.
  p.setPen(QPen(rim, qMax<qreal>(1.2, r * 0.18)));
  p.drawEllipse(QPointF(cx, cy), r, r);
  p.setPen(RoundPen(rim, qMax<qreal>(1.2, r * 0.16)));
  p.drawLine(QPointF(cx, cy), QPointF(cx, cy - r * 0.6));
  p.drawLine(QPointF(cx, cy), QPointF(cx + r * 0.45, cy + r * 0.2));
  p.restore();
}

}  // namespace skin
