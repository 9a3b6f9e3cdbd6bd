// Tool, tab, status, chat tool-bar, history and settings icons.
#include <QtMath>

#include "ZpSkinPaint.h"
#include "ZpSkinWriter.h"

using namespace skin;

namespace {

// Fills a rounded body with a corner radius of 10% of the width, then strokes the flap as a V that
// runs from 12% in on each side, 20% down, to the middle at 58% of the height.
void Envelope(QPainter& p, const QRectF& r, const QColor& body, const QColor& flap) {
  p.setPen(Qt::NoPen);
  p.setBrush(body);
  p.drawRoundedRect(r, r.width() * 0.1, r.width() * 0.1);
  p.setPen(RoundPen(flap, r.width() * 0.09));
  p.setBrush(Qt::NoBrush);
  p.drawPolyline(QPolygonF{r.topLeft() + QPointF(r.width() * 0.12, r.height() * 0.2),
                           QPointF(r.center().x(), r.top() + r.height() * 0.58),
                           r.topRight() + QPointF(-r.width() * 0.12, r.height() * 0.2)});
}

// A tall block over 15-65% of the width and 10-95% of the height, and a lower one over 60-88% and
// 40-95%; both are filled in body, so their overlap shows no edge.
void Building(QPainter& p, const QRectF& r, const QColor& body, const QColor& window) {
  p.setPen(Qt::NoPen);
  p.setBrush(body);
  p.drawRect(
      QRectF(r.left() + r.width() * 0.15, r.top() + r.height() * 0.1, r.width() * 0.5, r.height() * 0.85));
  p.drawRect(
      QRectF(r.left() + r.width() * 0.6, r.top() + r.height() * 0.4, r.width() * 0.28, r.height() * 0.55));
  // Windows are squares a tenth of the width: a 4 by 2 grid on the tall block at 23% and 43%
  // across and 20%, 37%, 54% and 71% down, then two on the low block.
  p.setBrush(window);
  const qreal ww = r.width() * 0.1;
  for (int row = 0; row < 4; ++row)
    for (int col = 0; col < 2; ++col)
      p.drawRect(QRectF(r.left() + r.width() * (0.23 + col * 0.2), r.top() + r.height() * (0.2 + row * 0.17),
                        ww, ww));
  p.drawRect(QRectF(r.left() + r.width() * 0.69, r.top() + r.height() * 0.52, ww, ww));
  p.drawRect(QRectF(r.left() + r.width() * 0.69, r.top() + r.height() * 0.7, ww, ww));
}

// The rounded box takes the top 75% of r, and the tail runs from just inside its lower edge down
// to r's bottom.
void Bubble(QPainter& p, const QRectF& r, const QColor& fill, const QColor& ink) {
  QPainterPath b;
  b.addRoundedRect(QRectF(r.left(), r.top(), r.width(), r.height() * 0.75), r.width() * 0.18,
                   r.width() * 0.18);
  QPainterPath tail;
  tail.moveTo(r.left() + r.width() * 0.22, r.top() + r.height() * 0.7);
  tail.lineTo(r.left() + r.width() * 0.18, r.bottom());
  tail.lineTo(r.left() + r.width() * 0.45, r.top() + r.height() * 0.7);
  p.setPen(QPen(ink, r.width() * 0.07));
  p.setBrush(fill);
  // Uniting body and tail lets the pen outline the whole shape once, with no line where the tail
  // joins the bubble.
  p.drawPath(b.united(tail));
  p.setPen(RoundPen(ink, r.width() * 0.07));
  for (int i = 0; i < 3; ++i) {
    const qreal y = r.top() + r.height() * (0.2 + i * 0.17);
    // (i == 2) is 1 only for the third line, which therefore stops 20% of the width earlier than
    // the first two.
    p.drawLine(QPointF(r.left() + r.width() * 0.22, y),
               QPointF(r.right() - r.width() * (0.22 + (i == 2) * 0.2), y));
  }
}

// A filled round badge with a white mark: the status pictures and the settings buttons.
QImage Badge(int size, const QColor& colour, const std::function<void(QPainter&, qreal)>& mark) {
  // The disc is inset 6% on every side with a darker rim of width size / 16; the mark is drawn
  // last and gets the size as a float, so its fractions scale alike at 16 and 32 pixels.
  return Draw(size, size, [&](QPainter& p) {
    const qreal s = size;
    p.setBrush(colour);
    p.setPen(QPen(colour.darker(118), s / 16));
    p.drawEllipse(QRectF(s * 0.06, s * 0.06, s * 0.88, s * 0.88));
    mark(p, s);
  });
}

// The tick runs from the left middle down to the low point and up to the right; the coordinates
// are fractions of s, so one function serves every badge size.
void Check(QPainter& p, qreal s) {
  p.setPen(RoundPen(Qt::white, s * 0.12));
  p.drawPolyline(
      QPolygonF{QPointF(s * 0.3, s * 0.52), QPointF(s * 0.44, s * 0.66), QPointF(s * 0.7, s * 0.36)});
}

// Two diagonals between 34% and 66% of s form an X.
void Cross(QPainter& p, qreal s) {
  p.setPen(RoundPen(Qt::white, s * 0.12));
  p.drawLine(QPointF(s * 0.34, s * 0.34), QPointF(s * 0.66, s * 0.66));
  p.drawLine(QPointF(s * 0.66, s * 0.34), QPointF(s * 0.34, s * 0.66));
}

// Fills an isosceles triangle in the w by h box at (x, y), with its point at the left middle when
// left is true and at the right middle otherwise.
void Triangle(QPainter& p, qreal x, qreal y, qreal w, qreal h, bool left, const QColor& c) {
  p.setBrush(c);
  if (left)
    p.drawPolygon(QPolygonF{QPointF(x + w, y), QPointF(x + w, y + h), QPointF(x, y + h / 2)});
  else
    p.drawPolygon(QPolygonF{QPointF(x, y), QPointF(x, y + h), QPointF(x + w, y + h / 2)});
}

void MainIcons(ZpSkinWriter& out) {
  out.AddPng("IMMAIN.ICON.TOOL",
             Draw(20, 20, [](QPainter& p) { Gear(p, 10, 10, 8, kInk, Qt::transparent); }));
  out.AddPng("IMMAIN.ICON.MESSAGE",
             Draw(20, 20, [](QPainter& p) { Envelope(p, QRectF(2, 4, 16, 12), kInk, Qt::white); }));
  // A filled disc with a question mark: two cubic curves form the hook down to (10, 12), and a dot
  // sits below it at y = 14.8.
  out.AddPng("IMMAIN.ICON.HELP", Draw(20, 20, [](QPainter& p) {
               p.setBrush(kInk);
               p.drawEllipse(QRectF(1.5, 1.5, 17, 17));
               p.setPen(RoundPen(Qt::white, 2));
               QPainterPath q;
               q.moveTo(7, 7.6);
               q.cubicTo(7, 4.6, 13, 4.6, 13, 7.6);
               q.cubicTo(13, 9.6, 10, 9.6, 10, 12);
               p.setBrush(Qt::NoBrush);
               p.drawPath(q);
               p.setPen(Qt::NoPen);
               p.setBrush(Qt::white);
               p.drawEllipse(QPointF(10, 14.8), 1.2, 1.2);
             }));
  // The program's own icon (windows, notification area, desktop file): a chat bubble with a bird's
  // wing in it.
  out.AddPng("IMMAIN.ICON.APP", Draw(64, 64, [](QPainter& p) {
               // The tail reaches up into the bubble, whose bottom is at y = 49, so the union is
               // one solid shape with no gap.
               QPainterPath bubble;
               bubble.addRoundedRect(QRectF(3, 5, 58, 44), 14, 14);
               QPainterPath tail;
               tail.moveTo(14, 46);
               tail.lineTo(10, 60);
               tail.lineTo(28, 47);
               p.setPen(Qt::NoPen);
               p.setBrush(kInk);
               p.drawPath(bubble.united(tail));
               // The wing starts low at the left, sweeps up to a tip at (52, 14) and returns along
               // two curves; it is filled white over the ink bubble.
               QPainterPath wing;
               wing.moveTo(14, 36);
               wing.cubicTo(22, 14, 40, 10, 52, 14);
               wing.cubicTo(44, 18, 40, 24, 38, 30);
               wing.cubicTo(30, 28, 22, 30, 14, 36);
               p.setBrush(Qt::white);
               p.drawPath(wing);
             }));
  out.AddPng("IMMAIN.ICON.CONTACTS", Draw(20, 20, [](QPainter& p) { Person(p, 1, 1, 18, kInkLight); }));
  out.AddPng("IMMAIN.ICON.COMPANY",
             Draw(20, 20, [](QPainter& p) { Building(p, QRectF(1, 1, 18, 18), kInkLight, Qt::white); }));
  out.AddPng("IMMAIN.ICON.GROUP", Draw(20, 20, [](QPainter& p) {
               // The lighter figure is painted first, so the darker one overlaps it from the
               // front.
               Person(p, 6, 1, 14, kInkLight.lighter(130));
               Person(p, 0, 4, 15, kInkLight);
             }));
  out.AddPng("IMMAIN.ICON.LAST",
             Draw(20, 20, [](QPainter& p) { Clock(p, 10, 10, 7.5, kInkLight, Qt::white); }));
}

void StatusIcons(ZpSkinWriter& out) {
  constexpr int kSize = 16;
  // Status badges are 16 pixels; ONLINE and ME share the green disc and differ only in their mark.
  out.AddPng("IMSTATUS.ONLINE", Badge(kSize, QColor(61, 187, 91), Check));
  // Three white dots across the middle, at 32%, 50% and 68% of the width.
  out.AddPng("IMSTATUS.ME", Badge(kSize, QColor(61, 187, 91), [](QPainter& p, qreal s) {
               p.setPen(Qt::NoPen);
               p.setBrush(Qt::white);
               for (int i = 0; i < 3; ++i)
                 p.drawEllipse(QPointF(s * (0.32 + i * 0.18), s * 0.5), s * 0.07, s * 0.07);
             }));
  out.AddPng("IMSTATUS.AWAY", Badge(kSize, kOrange, [](QPainter& p, qreal s) {
               // Two strokes from the centre area: one up, one down to the right, like clock
               // hands.
               p.setPen(RoundPen(Qt::white, s * 0.1));
               p.drawPolyline(QPolygonF{QPointF(s * 0.5, s * 0.27), QPointF(s * 0.5, s * 0.52),
                                        QPointF(s * 0.68, s * 0.62)});
             }));
  out.AddPng("IMSTATUS.BUSY", Badge(kSize, kRed, [](QPainter& p, qreal s) {
               p.setPen(RoundPen(Qt::white, s * 0.14));
               p.drawLine(QPointF(s * 0.3, s * 0.5), QPointF(s * 0.7, s * 0.5));
             }));
  // A crescent: a disc minus an offset disc on its upper right.
  out.AddPng("IMSTATUS.MUTE", Badge(kSize, QColor(176, 58, 72), [](QPainter& p, qreal s) {
               QPainterPath moon;
               moon.addEllipse(QPointF(s * 0.48, s * 0.5), s * 0.24, s * 0.24);
               QPainterPath bite;
               bite.addEllipse(QPointF(s * 0.6, s * 0.42), s * 0.2, s * 0.2);
               p.setPen(Qt::NoPen);
               p.setBrush(Qt::white);
               p.drawPath(moon.subtracted(bite));
             }));
  // Unlike the other statuses, this is not a Badge but a pale ring with a grey border and no mark.
  out.AddPng("IMSTATUS.INVISIBLE", Draw(kSize, kSize, [](QPainter& p) {
               p.setBrush(QColor(236, 240, 244));
               p.setPen(QPen(kGrey, 2));
               p.drawEllipse(QRectF(2, 2, 12, 12));
             }));
  out.AddPng("IMSTATUS.OFFLINE", Badge(kSize, QColor(160, 168, 176), Cross));
}

void ChatIcons(ZpSkinWriter& out) {
  // An 8 by 26 vertical gradient from near white to light blue, with a 1-pixel darker line on the
  // top row.
  out.AddPng("CHATFORM.EDITOR.BAR.BG", Draw(8, 26, [](QPainter& p) {
               QLinearGradient g(0, 0, 0, 26);
               g.setColorAt(0, QColor(246, 249, 253));
               g.setColorAt(1, QColor(226, 235, 246));
               p.fillRect(0, 0, 8, 26, g);
               p.fillRect(0, 0, 8, 1, QColor(201, 214, 229));
             }));
  // A letter shape from two strokes and a crossbar, with a red bar under it.
  out.AddPng("CHATFORM.SELECT.FONT", Draw(20, 20, [](QPainter& p) {
               p.setPen(RoundPen(kInk, 2.2));
               p.drawPolyline(QPolygonF{QPointF(4.5, 15), QPointF(10, 3), QPointF(15.5, 15)});
               p.drawLine(QPointF(6.8, 10.5), QPointF(13.2, 10.5));
               p.setPen(Qt::NoPen);
               p.setBrush(kRed);
               p.drawRect(QRectF(3, 17, 14, 2));
             }));
  out.AddPng("CHATFORM.SELECT.FACE", Draw(20, 20, [](QPainter& p) {
               p.setBrush(QColor(255, 201, 51));
               p.setPen(QPen(QColor(217, 161, 26), 1.2));
               p.drawEllipse(QRectF(1.5, 1.5, 17, 17));
               p.setPen(Qt::NoPen);
               p.setBrush(QColor(90, 60, 30));
               p.drawEllipse(QPointF(7, 8), 1.3, 1.7);
               p.drawEllipse(QPointF(13, 8), 1.3, 1.7);
               p.setPen(RoundPen(QColor(90, 60, 30), 1.4));
               p.setBrush(Qt::NoBrush);
               // Starting at 200 degrees and spanning 140, counter-clockwise from 3 o'clock, takes
               // the lower part of the ellipse: the smile.
               p.drawArc(QRectF(5.5, 7, 9, 7.5), 200 * 16, 140 * 16);
             }));
  // A framed picture: a green ridge along the bottom edge and an orange disc above it.
  out.AddPng("CHATFORM.SEND.PIC", Draw(20, 20, [](QPainter& p) {
               p.setBrush(Qt::white);
               p.setPen(QPen(kInk, 1.5));
               p.drawRoundedRect(QRectF(1.75, 3.75, 16.5, 12.5), 1.5, 1.5);
               p.setPen(Qt::NoPen);
               p.setBrush(kGreen);
               p.drawPolygon(QPolygonF{QPointF(3, 15), QPointF(8, 9), QPointF(11, 12.5), QPointF(13, 10.5),
                                       QPointF(17, 15)});
               p.setBrush(kOrange);
               p.drawEllipse(QPointF(13.5, 7.3), 1.7, 1.7);
             }));
  // Two crossing strokes with a white-filled ring at the foot of each.
  out.AddPng("CHATFORM.CUT.SCREEN", Draw(20, 20, [](QPainter& p) {
               p.setPen(RoundPen(kInk, 1.6));
               p.drawLine(QPointF(6.5, 13), QPointF(14.5, 2.5));
               p.drawLine(QPointF(13.5, 13), QPointF(5.5, 2.5));
               p.setBrush(Qt::white);
               p.drawEllipse(QPointF(5.5, 15.2), 2.6, 2.6);
               p.drawEllipse(QPointF(14.5, 15.2), 2.6, 2.6);
             }));
  // A narrow framed rectangle with a solid top band and two orange arcs that bow outward on either
  // side: the left from 110 to 250 degrees, the right from -70 to 70.
  out.AddPng("CHATFORM.TWITTER.FORM", Draw(20, 20, [](QPainter& p) {
               p.setBrush(Qt::white);
               p.setPen(QPen(kInk, 1.5));
               p.drawRoundedRect(QRectF(5.75, 3.75, 8.5, 12.5), 1.2, 1.2);
               p.setPen(Qt::NoPen);
               p.setBrush(kInk);
               p.drawRect(QRectF(5.75, 3.75, 8.5, 2.5));
               p.setPen(RoundPen(kOrange, 1.3));
               p.setBrush(Qt::NoBrush);
               p.drawArc(QRectF(0.5, 6, 5, 8), 110 * 16, 140 * 16);
               p.drawArc(QRectF(14.5, 6, 5, 8), -70 * 16, 140 * 16);
             }));
  // A page whose path cuts the top-right corner from (19, 3) to (25, 9); the polyline draws the
  // fold, and a green arrow points up.
  out.AddPng("CHATFORM.SEND.FILE", Draw(32, 32, [](QPainter& p) {
               QPainterPath page;
               page.moveTo(7, 3);
               page.lineTo(19, 3);
               page.lineTo(25, 9);
               page.lineTo(25, 29);
               page.lineTo(7, 29);
               page.closeSubpath();
               p.setBrush(Qt::white);
               p.setPen(QPen(kInk, 1.6, Qt::SolidLine, Qt::SquareCap, Qt::RoundJoin));
               p.drawPath(page);
               p.drawPolyline(QPolygonF{QPointF(19, 3), QPointF(19, 9), QPointF(25, 9)});
               p.setPen(RoundPen(kGreen, 2.6));
               p.drawLine(QPointF(16, 25), QPointF(16, 13));
               p.drawPolyline(QPolygonF{QPointF(11.5, 17.5), QPointF(16, 13), QPointF(20.5, 17.5)});
             }));
}

void ToolIcons(ZpSkinWriter& out) {
  // The two light figures are painted first, so the larger dark one stands in front of them.
  out.AddPng("MICS.TEAM", Draw(32, 32, [](QPainter& p) {
               Person(p, 14, 3, 18, kInkLight.lighter(135));
               Person(p, 0, 3, 18, kInkLight.lighter(135));
               Person(p, 5, 6, 22, kInk);
             }));
  out.AddPng("MICS.MESSAGE",
             Draw(32, 32, [](QPainter& p) { Bubble(p, QRectF(3, 4, 26, 25), Qt::white, kInk); }));
  out.AddPng("MICS.COMPANY", Draw(32, 32, [](QPainter& p) {
               Building(p, QRectF(2, 2, 28, 28), kInk, QColor(220, 234, 250));
             }));
  out.AddPng("MICS.LASTTIME", Draw(32, 32, [](QPainter& p) { Clock(p, 16, 16, 12.5, kInk, Qt::white); }));
  out.AddPng("USER.PERSON", Draw(32, 32, [](QPainter& p) { Person(p, 2, 2, 28, kInk); }));
  out.AddPng("BILL.TOOL",
             Draw(32, 32, [](QPainter& p) { Gear(p, 16, 16, 13, kInk, QColor(220, 234, 250)); }));
  // A filled rounded square with a white strip at the top holding a blue slot, and a light panel
  // at the bottom.
  out.AddPng("BILL.SAVE", Draw(32, 32, [](QPainter& p) {
               p.setBrush(QColor(53, 112, 192));
               p.drawRoundedRect(QRectF(4, 4, 24, 24), 3, 3);
               p.setBrush(Qt::white);
               p.drawRect(QRectF(8, 4, 16, 9));
               p.setBrush(QColor(53, 112, 192));
               p.drawRect(QRectF(19, 5.5, 3, 6));
               p.setBrush(QColor(226, 236, 248));
               p.drawRoundedRect(QRectF(8, 17, 16, 9), 1, 1);
             }));
  // The same Cross and Check marks as the status badges, scaled to 32 pixels through their
  // fractions of s.
  out.AddPng("BILL.CANCEL", Badge(32, kRed, Cross));
  out.AddPng("BILL.OK", Badge(32, kGreen, Check));

  // The lambdas below capture this by reference; Draw runs each lambda before it returns, so nav
  // is still alive when it is read.
  const QColor nav = kInk;
  // FIRST and LAST pair a 2-pixel bar with a triangle pointing toward it; PREV and NEXT are the
  // triangle alone, placed at x = 4.5 so its 7-pixel width is centred in the 16-pixel box.
  out.AddPng("MICS.FIRST", Draw(16, 16, [&](QPainter& p) {
               p.fillRect(QRectF(3, 3, 2, 10), nav);
               Triangle(p, 6, 3, 7, 10, true, nav);
             }));
  out.AddPng("MICS.PREV", Draw(16, 16, [&](QPainter& p) { Triangle(p, 4.5, 3, 7, 10, true, nav); }));
  out.AddPng("MICS.NEXT", Draw(16, 16, [&](QPainter& p) { Triangle(p, 4.5, 3, 7, 10, false, nav); }));
  out.AddPng("MICS.LAST", Draw(16, 16, [&](QPainter& p) {
               Triangle(p, 3, 3, 7, 10, false, nav);
               p.fillRect(QRectF(11, 3, 2, 10), nav);
             }));
  // A 64 by 1 strip of one colour.
  out.AddPng("MICS.SEPERATOR",
             Draw(64, 1, [](QPainter& p) { p.fillRect(0, 0, 64, 1, QColor(211, 220, 230)); }));
}

}  // namespace

void DrawIconSkin(ZpSkinWriter& out) {
  // The call order only sets the order of the entries in the resource file, since the writer
  // appends each entry as it is added.
  MainIcons(out);
  StatusIcons(out);
  ChatIcons(out);
  ToolIcons(out);
}
