// The window frame, the system buttons, the transparent button frames and the list decorations.
#include <QLinearGradient>

#include "ZpSkinPaint.h"
#include "ZpSkinWriter.h"

using namespace skin;

namespace {

// FORM.COMM layout: rows 0-1 and the last two rows are the top and bottom frame, columns 0-1 and
// the last two the side frames; rows 2-29 the caption band, rows 30-129 the tool band below it.
constexpr int kFrameW = 360;
constexpr int kFrameH = 132;
constexpr int kCaptionEnd = 30;

// Blends each channel linearly from a at t = 0 to b at t = 1 and leaves alpha at fully opaque, so
// t = 0.5 between black and white gives mid grey.
QColor Mix(const QColor& a, const QColor& b, qreal t) {
  return QColor::fromRgbF(a.redF() + (b.redF() - a.redF()) * t, a.greenF() + (b.greenF() - a.greenF()) * t,
                          a.blueF() + (b.blueF() - a.blueF()) * t);
}

// A small skylark in flight: two swept wings and a body, drawn around (x, y).
void Lark(QPainter& p, qreal x, qreal y, qreal s, const QColor& c) {
  // The outline runs from the left wing tip over the body to the right tip and back along the
  // underside, so one closed path gives both wings; s scales every offset, so s = 0.5 gives a
  // half-size bird.
  QPainterPath bird;
  bird.moveTo(x - 9 * s, y - 2 * s);
  bird.quadTo(x - 4 * s, y - 4 * s, x, y + 1 * s);
  bird.quadTo(x + 5 * s, y - 6 * s, x + 11 * s, y - 5 * s);
  bird.quadTo(x + 5 * s, y - 3 * s, x + 1 * s, y + 3 * s);
  bird.quadTo(x - 3 * s, y - 1.5 * s, x - 9 * s, y - 2 * s);
  p.setPen(Qt::NoPen);
  p.setBrush(c);
  p.drawPath(bird);
}

QImage FormComm() {
  // The base holds only the band gradients, one pixel row at a time between the frame rows; the
  // frame lines go on after the decoration.
  QImage base = Draw(kFrameW, kFrameH, [](QPainter& p) {
    for (int y = 2; y < kFrameH - 2; ++y) {
      // Caption rows use t = (y - 2) / 27, from 0 at row 2 to 1 at row 29; tool rows use t = (y -
      // 30) / 99, from 0 at row 30 to 1 at row 129.
      QColor c = y < kCaptionEnd ? Mix(kBandTop, kBandCaptionEnd, (y - 2) / qreal(kCaptionEnd - 3))
                                 : Mix(kTopicBand, kTopicBandEnd, (y - kCaptionEnd) / qreal(kFrameH - 33));
      p.fillRect(2, y, kFrameW - 4, 1, c);
    }
  });

  // Decoration on the right only: it fades out toward the left so that the first inner column,
  // stretched over wide windows, meets it without a seam.
  QImage deco = Draw(kFrameW, kFrameH, [](QPainter& p) {
    p.setBrush(QColor(255, 255, 255, 34));
    p.drawEllipse(QPointF(318, 36), 58, 58);
    p.setBrush(QColor(255, 255, 255, 26));
    p.drawEllipse(QPointF(352, 84), 40, 40);
    p.drawEllipse(QPointF(262, 92), 30, 30);
    Lark(p, 300, 20, 1.0, QColor(255, 255, 255, 150));
    Lark(p, 326, 13, 0.65, QColor(255, 255, 255, 120));
    Lark(p, 276, 12, 0.5, QColor(255, 255, 255, 100));
    // DestinationIn keeps what is drawn only as far as the gradient's alpha allows: nothing
    // survives left of x = 150, all of it right of x = 270, with a linear fade between.
    p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
    QLinearGradient fade(150, 0, 270, 0);
    fade.setColorAt(0, QColor(0, 0, 0, 0));
    fade.setColorAt(1, QColor(0, 0, 0, 255));
    p.fillRect(0, 0, kFrameW, kFrameH, fade);
    // Clear wipes the top two rows and the bottom three, so no decoration lies under the frame
    // lines.
    p.setCompositionMode(QPainter::CompositionMode_Clear);
    p.fillRect(0, 0, kFrameW, 2, Qt::transparent);
    p.fillRect(0, kFrameH - 3, kFrameW, 3, Qt::transparent);
  });

  QPainter p(&base);
  p.drawImage(0, 0, deco);
  // Top edge: outer colour on row 0 and a light line on row 1; bottom edge: inner colour on row
  // 130 and outer on row 131.
  p.fillRect(0, 0, kFrameW, 1, kFrameOuter);
  p.fillRect(0, 1, kFrameW, 1, QColor(169, 204, 242));
  p.fillRect(0, kFrameH - 2, kFrameW, 1, kFrameInner);
  p.fillRect(0, kFrameH - 1, kFrameW, 1, kFrameOuter);
  // The columns are painted after the rows, and the outer columns last, so the corner pixels end
  // in the outer colour.
  p.fillRect(1, 1, 1, kFrameH - 2, kFrameInner);
  p.fillRect(kFrameW - 2, 1, 1, kFrameH - 2, kFrameInner);
  p.fillRect(0, 0, 1, kFrameH, kFrameOuter);
  p.fillRect(kFrameW - 1, 0, 1, kFrameH, kFrameOuter);
  p.end();
  return base;
}

enum class SysGlyph { kMini, kMax, kRestore, kClose };

// Close is 34 pixels wide and the others 28, all 22 high; the glyph centre is (17, 11) for close
// and (14, 11) for the rest.
QImage SysButton(SysGlyph glyph, bool hover) {
  const int w = glyph == SysGlyph::kClose ? 34 : 28;
  constexpr int h = 22;
  return Draw(w, h, [&](QPainter& p) {
    if (hover) {
      QPainterPath bg;
      // The hover shape starts 4 pixels above the image, so its top corners are cut off and only
      // the bottom corners show rounded; close gets opaque red, the others translucent white.
      bg.addRoundedRect(QRectF(0, -4, w, h + 4), 4, 4);
      p.setBrush(glyph == SysGlyph::kClose ? QColor(229, 72, 77) : QColor(255, 255, 255, 80));
      p.drawPath(bg);
    }
    const QPointF c(w / 2.0, h / 2.0);
    p.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    p.setBrush(Qt::NoBrush);
    switch (glyph) {
      case SysGlyph::kMini:
        p.drawLine(QPointF(c.x() - 5, c.y() + 3.5), QPointF(c.x() + 5, c.y() + 3.5));
        break;
      case SysGlyph::kMax:
        p.drawRect(QRectF(c.x() - 5, c.y() - 4.5, 10, 9));
        p.drawLine(QPointF(c.x() - 5, c.y() - 3.7), QPointF(c.x() + 5, c.y() - 3.7));
        break;
      case SysGlyph::kRestore:
        p.drawRect(QRectF(c.x() - 5, c.y() - 1.5, 7.5, 6.5));
        // Only the part of the back window not hidden by the front one is drawn: the line starts
        // on the front's top edge and ends at its right edge, x + 2.5.
        p.drawPolyline(QPolygonF{QPointF(c.x() - 2, c.y() - 1.5), QPointF(c.x() - 2, c.y() - 4.5),
                                 QPointF(c.x() + 5, c.y() - 4.5), QPointF(c.x() + 5, c.y() + 1.5),
                                 QPointF(c.x() + 2.5, c.y() + 1.5)});
        break;
      case SysGlyph::kClose:
        p.setPen(RoundPen(Qt::white, 1.7));
        p.drawLine(QPointF(c.x() - 4.5, c.y() - 4.5), QPointF(c.x() + 4.5, c.y() + 4.5));
        p.drawLine(QPointF(c.x() + 4.5, c.y() - 4.5), QPointF(c.x() - 4.5, c.y() + 4.5));
        break;
    }
  });
}

// Nine-part frame for transparent buttons: 5-pixel corners and edges around a stretchable centre.
QImage TranFrame(const QColor& fill, const QColor& border) {
  // The 0.5 offset and 15-pixel size put the 1-pixel border on pixel centres, so it fills exactly
  // the outer ring of the 16 by 16 image.
  return Draw(16, 16, [&](QPainter& p) {
    p.setBrush(fill);
    p.setPen(QPen(border, 1));
    p.drawRoundedRect(QRectF(0.5, 0.5, 15, 15), 3.5, 3.5);
  });
}

}  // namespace

void DrawFrameSkin(ZpSkinWriter& out) {
  out.AddPng("FORM.COMM", FormComm());
  const struct {
    const char* name;
    SysGlyph glyph;
  } sys[] = {{"CLOSE", SysGlyph::kClose},
             {"MAX", SysGlyph::kMax},
             {"MINI", SysGlyph::kMini},
             {"RESTORE", SysGlyph::kRestore}};
  // Each glyph gets a NORMAL and a HOVER picture, such as SYSBUTTON.CLOSE.NORMAL; the writer
  // refuses a name added twice.
  for (const auto& s : sys) {
    out.AddPng(QString("SYSBUTTON.%1.NORMAL").arg(s.name), SysButton(s.glyph, false));
    out.AddPng(QString("SYSBUTTON.%1.HOVER").arg(s.name), SysButton(s.glyph, true));
  }

  out.AddPng("BUTTON.TRAN.HOVER", TranFrame(QColor(255, 255, 255, 40), QColor(255, 255, 255, 200)));
  out.AddPng("BUTTON.TRAN.PRESS", TranFrame(QColor(30, 70, 130, 36), QColor(30, 70, 130, 140)));
  out.AddPng("BUTTON.ARROW.DOWN", Draw(7, 4, [](QPainter& p) {
               p.setBrush(QColor(46, 75, 110));
               p.drawPolygon(QPolygonF{QPointF(0, 0), QPointF(7, 0), QPointF(3.5, 4)});
             }));

  const QColor arrow(94, 113, 133);
  out.AddPng("HEADLIST.EXPAND", Draw(9, 9, [&](QPainter& p) {
               p.setBrush(arrow);
               p.drawPolygon(QPolygonF{QPointF(0.5, 2), QPointF(8.5, 2), QPointF(4.5, 7)});
             }));
  out.AddPng("HEADLIST.FOLD", Draw(9, 9, [&](QPainter& p) {
               p.setBrush(arrow);
               p.drawPolygon(QPolygonF{QPointF(2, 0.5), QPointF(2, 8.5), QPointF(7, 4.5)});
             }));

  out.AddPng("FACELIST.BG", Draw(32, 32, [](QPainter& p) {
               // With antialiasing off, the 1-pixel pen of drawRect(0, 0, 31, 31) covers exactly
               // rows and columns 0 and 31, the outermost pixels.
               p.setRenderHint(QPainter::Antialiasing, false);
               p.fillRect(0, 0, 32, 32, Qt::white);
               p.setPen(QColor(220, 228, 236));
               p.drawRect(0, 0, 31, 31);
             }));
  out.AddPng("FACELIST.BG.SELECTED", Draw(32, 32, [](QPainter& p) {
               p.setRenderHint(QPainter::Antialiasing, false);
               p.fillRect(0, 0, 32, 32, QColor(230, 241, 252));
               p.setPen(QColor(74, 144, 217));
               p.drawRect(0, 0, 31, 31);
             }));
}
