// The 115 faces: "FACE.0".."FACE.114" as looping 24 x 24 GIFs and "FACE.n.FIXED" as still BMPs.
// Face n combines expression n % 23 (each with its own little animation) with variant n / 23
// (colour and accessory).
#include <QCryptographicHash>
#include <QSet>
#include <QtMath>
#include <cstdio>
#include <cstdlib>

#include "ZpSkinPaint.h"
#include "ZpSkinWriter.h"

using namespace skin;

namespace {

// 115 = 23 expressions × 5 variants, the variants being the entries of kVariants.
constexpr int kFaceCount = 115;
constexpr int kExpressions = 23;
constexpr int kSize = 24;
constexpr int kDelayCs = 16;
const QColor kInkFace(74, 46, 26);
const QColor kTongue(232, 90, 100);
const QColor kTear(90, 170, 240);

struct Variant {
  QColor fill, outline;
};
// Indexed by variant v_ = face / 23. fill colours the head and outline its rim.
const Variant kVariants[] = {{{255, 210, 63}, {214, 160, 0}},
                             {{255, 179, 71}, {214, 128, 20}},
                             {{255, 158, 181}, {214, 102, 130}},
                             {{155, 219, 122}, {82, 160, 58}},
                             {{140, 203, 245}, {66, 146, 206}}};

// These values 0..4 are compared with the variant index, so variant 0 has no accessory, 1 cheeks,
// 2 a bow, 3 a party hat and 4 headphones. Face 50, for example, is expression 50 % 23 = 4 (sad)
// with variant 50 / 23 = 2 (bow).
enum Accessory { kNone, kCheeks, kBow, kPartyHat, kHeadphones };

// The point sits at the bottom (cy + 0.45s) and two cubic lobes meet at the top notch (cy − 0.4s);
// s scales the whole heart.
QPainterPath HeartPath(qreal cx, qreal cy, qreal s) {
  QPainterPath h;
  h.moveTo(cx, cy + s * 0.45);
  h.cubicTo(cx - s * 1.15, cy - s * 0.25, cx - s * 0.5, cy - s * 1.05, cx, cy - s * 0.4);
  h.cubicTo(cx + s * 0.5, cy - s * 1.05, cx + s * 1.15, cy - s * 0.25, cx, cy + s * 0.45);
  return h;
}

// One face frame; t runs from 0 to 1 over the animation.
class FacePainter {
 public:
  // t_ = frame / frames runs 0, 1/n, …, (n−1)/n and never reaches 1, so the last frame does not
  // repeat the first when the GIF loops. With n = 4 it is 0, 0.25, 0.5, 0.75.
  FacePainter(QPainter& p, int expression, int variant, int frame, int frames)
      : p_(p), e_(expression), v_(variant), f_(frame), n_(frames), t_(qreal(frame) / frames) {}

  // Shifting the painter first moves head, features and accessory together. The accessory comes
  // last so that it lies over the head.
  void Paint() {
    const QPointF shift = Motion();
    p_.translate(shift);
    Base();
    Expression();
    AccessoryOver();
  }

 private:
  // One full sine period over the loop.
  qreal Wave() const { return qSin(2 * M_PI * t_); }

  QPointF Motion() const {
    switch (e_) {
      case 1:
        // |sin(2πt)| peaks twice per loop. With 4 frames the face sits at 0, −1.5, 0, −1.5; y
        // grows downward, so negative is up.
        return {0, -1.5 * qAbs(qSin(M_PI * t_ * 2))};
      case 2:
        return {0, (f_ % 2) ? -1.0 : 0.5};
      case 6:
        return {(f_ % 2) ? 0.7 : -0.7, 0};
      case 19:
        return {(f_ % 2) ? 0.9 : -0.9, 0};
      case 21:
        // Negative halves of the wave are clamped to 0, so the head only dips downward and rests
        // for the other half.
        return {0, 1.6 * qMax<qreal>(0, Wave())};
      case 22:
        return {1.6 * Wave(), 0};
      default:
        return {0, 0};
    }
  }

  QColor Fill() const {
    QColor c = kVariants[v_].fill;
    if (e_ == 6) {  // angry: flushes red and back
      // k rises from 0 at t = 0 to 1 at t = 0.5. At the peak, red moves to 0.93, green keeps 45%
      // and blue keeps 50%.
      const qreal k = 0.5 - 0.5 * qCos(2 * M_PI * t_);
      c = QColor::fromRgbF(c.redF() + (0.93 - c.redF()) * k, c.greenF() * (1 - 0.55 * k),
                           c.blueF() * (1 - 0.5 * k));
    }
    // Scared faces are a little lighter, under the blue forehead shade that Base adds.
    if (e_ == 19) c = c.lighter(112);
    return c;
  }

  void Base() {
    const Variant& var = kVariants[v_];
    // Drawn before the head so the head covers the middle of the band. Arc angles are in
    // sixteenths of a degree, here 20° to 160°.
    if (v_ == kHeadphones) {  // band behind the head
      p_.setPen(QPen(QColor(60, 70, 90), 1.6));
      p_.setBrush(Qt::NoBrush);
      p_.drawArc(QRectF(2.2, 1.6, 19.6, 20), 20 * 16, 140 * 16);
      p_.setPen(Qt::NoPen);
    }
    p_.setBrush(Fill());
    p_.setPen(QPen(var.outline, 1));
    p_.drawEllipse(QPointF(12, 12.5), 10, 10);
    p_.setPen(Qt::NoPen);
    // drawChord cuts off the top of a circle with a straight line between 30° and 150°.
    if (e_ == 19) {  // scared: blue shade on the forehead
      p_.setBrush(QColor(120, 140, 230, 110));
      p_.drawChord(QRectF(2.5, 3, 19, 19), 30 * 16, 120 * 16);
    }
    // Cheeks come either from the cheek variant or from the shy (13) and kiss (10) expressions.
    const bool blushing = v_ == kCheeks || e_ == 13 || e_ == 10;
    if (blushing) {
      int alpha = 110;
      // For shy, the blush pulses from alpha 90 at t = 0 to 180 at t = 0.5.
      if (e_ == 13) alpha = int(90 + 90 * (0.5 - 0.5 * qCos(2 * M_PI * t_)));
      p_.setBrush(QColor(240, 100, 110, alpha));
      p_.drawEllipse(QPointF(6.3, 15), 2.2, 1.3);
      p_.drawEllipse(QPointF(17.7, 15), 2.2, 1.3);
    }
  }

  void Dot(qreal x, qreal y, qreal rx = 1.3, qreal ry = 1.8) {
    p_.setPen(Qt::NoPen);
    p_.setBrush(kInkFace);
    p_.drawEllipse(QPointF(x, y), rx, ry);
  }
  void Line(QPointF a, QPointF b, qreal w = 1.3, QColor c = kInkFace) {
    p_.setPen(RoundPen(c, w));
    p_.drawLine(a, b);
  }
  void Poly(const QPolygonF& pts, qreal w = 1.3, QColor c = kInkFace) {
    p_.setPen(RoundPen(c, w));
    p_.setBrush(Qt::NoBrush);
    p_.drawPolyline(pts);
  }
  void Path(const QPainterPath& path, const QBrush& fill, qreal w = 1.2) {
    p_.setPen(w > 0 ? RoundPen(kInkFace, w) : QPen(Qt::NoPen));
    p_.setBrush(fill);
    p_.drawPath(path);
  }

  void NormalEyes(qreal lookX = 0, qreal lookY = 0) {
    Dot(8.3 + lookX, 10 + lookY);
    Dot(15.7 + lookX, 10 + lookY);
  }
  void HappyEyes() {  // ^ ^
    Poly({QPointF(6.5, 11), QPointF(8.3, 9), QPointF(10.1, 11)});
    Poly({QPointF(13.9, 11), QPointF(15.7, 9), QPointF(17.5, 11)});
  }
  void ClosedEyes() {
    Line(QPointF(6.6, 10.5), QPointF(10, 10.5));
    Line(QPointF(14, 10.5), QPointF(17.4, 10.5));
  }
  void WideEyes(qreal r = 2.6) {
    for (qreal x : {8.3, 15.7}) {
      p_.setPen(QPen(kInkFace, 0.9));
      p_.setBrush(Qt::white);
      p_.drawEllipse(QPointF(x, 10), r, r);
      Dot(x, 10, 1.1, 1.1);
    }
  }
  void Smile(qreal width = 9, qreal depth = 5) {
    QPainterPath m;
    m.moveTo(12 - width / 2, 14.5);
    m.quadTo(12, 14.5 + depth, 12 + width / 2, 14.5);
    Path(m, Qt::NoBrush, 1.4);
  }
  void OpenMouth(qreal width, qreal depth, bool teeth, bool tongue) {
    QPainterPath m;
    m.moveTo(12 - width / 2, 14);
    m.lineTo(12 + width / 2, 14);
    m.quadTo(12 + width / 2, 14 + depth * 1.3, 12, 14 + depth * 1.3);
    m.quadTo(12 - width / 2, 14 + depth * 1.3, 12 - width / 2, 14);
    Path(m, QColor(120, 40, 40), 1.0);
    // The clip keeps teeth and tongue inside the mouth outline. restore drops the clip so later
    // drawing is not cut off.
    p_.save();
    p_.setClipPath(m);
    p_.setPen(Qt::NoPen);
    if (teeth) {
      p_.setBrush(Qt::white);
      p_.drawRect(QRectF(12 - width / 2, 14, width, depth * 0.45));
    }
    if (tongue) {
      p_.setBrush(kTongue);
      p_.drawEllipse(QPointF(12, 14 + depth * 1.3), width * 0.3, depth * 0.55);
    }
    p_.restore();
  }
  void Frown(qreal y = 17.5) {
    QPainterPath m;
    m.moveTo(8, y);
    m.quadTo(12, y - 4, 16, y);
    Path(m, Qt::NoBrush, 1.4);
  }
  void FlatMouth(qreal x0 = 9, qreal x1 = 15, qreal y = 16.5) { Line(QPointF(x0, y), QPointF(x1, y), 1.4); }
  void OMouth(qreal r) {
    p_.setPen(QPen(kInkFace, 1));
    p_.setBrush(QColor(120, 40, 40));
    p_.drawEllipse(QPointF(12, 16.5), r * 0.8, r);
  }
  void WavyMouth() {
    QPainterPath m;
    m.moveTo(7.5, 16.5);
    // Four quadratic segments, each 2.25 wide, whose control points alternate between y = 15 and y
    // = 18 around 16.5, ending at x = 16.5.
    for (int k = 0; k < 4; ++k) m.quadTo(8.6 + k * 2.25, k % 2 ? 18 : 15, 9.75 + k * 2.25, 16.5);
    Path(m, Qt::NoBrush, 1.2);
  }
  void Tear(qreal x, qreal y, qreal s = 1) {
    QPainterPath d;
    d.moveTo(x, y - 2.2 * s);
    d.quadTo(x + 1.7 * s, y + 0.2 * s, x, y + 1.2 * s);
    d.quadTo(x - 1.7 * s, y + 0.2 * s, x, y - 2.2 * s);
    p_.setPen(Qt::NoPen);
    p_.setBrush(kTear);
    p_.drawPath(d);
  }
  void Zee(qreal x, qreal y, qreal w, int alpha) {
    Poly({QPointF(x, y), QPointF(x + w, y), QPointF(x, y + w), QPointF(x + w, y + w)}, 1.1,
         QColor(60, 90, 160, alpha));
  }
  void Spiral(qreal cx, qreal cy, qreal phase) {
    QPolygonF pts;
    // 25 points; the angle grows by 0.42 and the radius by 0.12 per step, reaching 2.88 at the
    // end. phase turns the spiral, and the two eyes are set half a turn apart.
    for (int k = 0; k <= 24; ++k) {
      const qreal a = k * 0.42 + phase;
      const qreal r = 0.12 * k;
      pts << QPointF(cx + r * qCos(a), cy + r * qSin(a));
    }
    Poly(pts, 0.9);
  }
  void Brows(bool angry) {
    // Angry brows drop their inner ends from 6.2 to 8.2 and raise their outer ends from 7.8 to
    // 6.5, so they slope down toward the nose.
    const qreal in = angry ? 8.2 : 6.2;
    Line(QPointF(6, angry ? 6.5 : 7.8), QPointF(10, in));
    Line(QPointF(18, angry ? 6.5 : 7.8), QPointF(14, in));
  }

  void Expression() {
    switch (e_) {
      case 0:  // smile, blinking
        // Blinks on frame 3 only, out of the 5 frames.
        if (f_ == 3)
          ClosedEyes();
        else
          NormalEyes();
        Smile();
        break;
      case 1:  // grin, bouncing
        NormalEyes();
        OpenMouth(10, 3, true, false);
        break;
      case 2:  // laughing out loud
        HappyEyes();
        OpenMouth(11, 4, true, true);
        Tear(4.2, 11 + (f_ % 2), 0.8);
        Tear(19.8, 11 + (f_ % 2), 0.8);
        break;
      case 3:  // winking
        Dot(8.3, 10);
        // The right eye shows open on frames 0–1 and as a closed arc from frame 2 on.
        if (f_ >= 2)
          Poly({QPointF(13.9, 10.5), QPointF(15.7, 9.3), QPointF(17.5, 10.5)});
        else
          Dot(15.7, 10);
        Smile(8, 4);
        break;
      case 4:  // sad, a tear runs down
        NormalEyes(0, 0.5);
        Frown();
        Tear(7.5, 13 + 7 * t_, 0.9);
        break;
      case 5:  // crying
        ClosedEyes();
        OpenMouth(7, 2.6, false, false);
        for (qreal x : {7.0, 17.0})
          for (int k = 0; k < 2; ++k) Tear(x, 12.5 + qreal((f_ + k * 2) % 4) * 2.4, 0.75);
        break;
      case 6:  // angry
        Brows(true);
        NormalEyes(0, 0.8);
        Frown(18);
        break;
      case 7:  // surprised
        WideEyes();
        OMouth(1.5 + 1.6 * (0.5 - 0.5 * qCos(2 * M_PI * t_)));
        break;
      case 8:  // sleeping
        ClosedEyes();
        OMouth(1.1);
        for (int k = 0; k < 2; ++k) {
          // The two Zs are three frames apart in the six-frame cycle. As s goes from 0 to 5/6,
          // each one rises, drifts right, grows and fades to about 42% alpha.
          const qreal s = qreal((f_ + k * 3) % 6) / 6;
          Zee(15 + 4 * s, 6 - 5 * s, 2 + 1.5 * s, int(255 * (1 - s * 0.7)));
        }
        break;
      case 9: {  // tongue out, wagging
        NormalEyes();
        Smile(9, 3.5);
        p_.setPen(QPen(QColor(170, 50, 60), 0.8));
        p_.setBrush(kTongue);
        p_.drawEllipse(QPointF(12 + 1.2 * Wave(), 19), 2.2, 2.6);
        break;
      }
      case 10: {  // blowing a kiss
        Dot(8.3, 10);
        Poly({QPointF(13.9, 10.5), QPointF(15.7, 9.3), QPointF(17.5, 10.5)});
        Poly(
            {QPointF(11, 14.5), QPointF(13, 15.6), QPointF(11.3, 16.6), QPointF(13, 17.6), QPointF(11, 18.7)},
            1.2);
        const qreal s = t_;
        p_.setPen(Qt::NoPen);
        p_.setBrush(QColor(235, 60, 90, int(255 * (1 - s * 0.6))));
        // Over the loop the heart moves up and to the right, grows from size 2 and fades.
        p_.drawPath(HeartPath(16.5 + 3 * s, 15 - 9 * s, 2 + s));
        break;
      }
      case 11: {  // sunglasses with a moving glint
        p_.setPen(Qt::NoPen);
        p_.setBrush(QColor(30, 30, 40));
        p_.drawRoundedRect(QRectF(4.5, 7.5, 6.5, 4.5), 1.5, 1.5);
        p_.drawRoundedRect(QRectF(13, 7.5, 6.5, 4.5), 1.5, 1.5);
        Line(QPointF(10, 8.5), QPointF(14, 8.5), 1.0, QColor(30, 30, 40));
        // Over the 5 frames the glint's x runs from 3 to 17.4. Clipped to the lenses, it only
        // shows across the glass.
        const qreal gx = 3 + 18 * t_;
        p_.save();
        QPainterPath lenses;
        lenses.addRoundedRect(QRectF(4.5, 7.5, 6.5, 4.5), 1.5, 1.5);
        lenses.addRoundedRect(QRectF(13, 7.5, 6.5, 4.5), 1.5, 1.5);
        p_.setClipPath(lenses);
        Line(QPointF(gx, 12.5), QPointF(gx + 3, 7), 1.4, QColor(255, 255, 255, 200));
        p_.restore();
        QPainterPath smirk;
        smirk.moveTo(9, 16.5);
        smirk.quadTo(13, 18.5, 16, 15);
        Path(smirk, Qt::NoBrush, 1.4);
        break;
      }
      case 12: {  // heart eyes
        const qreal s = 3.0 + 0.5 * qSin(2 * M_PI * t_);
        p_.setPen(Qt::NoPen);
        p_.setBrush(QColor(230, 50, 80));
        p_.drawPath(HeartPath(8.2, 10.2, s));
        p_.drawPath(HeartPath(15.8, 10.2, s));
        OpenMouth(8, 2.6, true, false);
        break;
      }
      case 13:  // shy
        Poly({QPointF(6.8, 11.3), QPointF(8.3, 12.2), QPointF(9.8, 11.3)});
        Poly({QPointF(14.2, 11.3), QPointF(15.7, 12.2), QPointF(17.2, 11.3)});
        Smile(5, 2);
        break;
      case 14:  // dizzy
        Spiral(8.3, 10, 2 * M_PI * t_);
        Spiral(15.7, 10, 2 * M_PI * t_ + M_PI);
        WavyMouth();
        break;
      case 15:  // embarrassed sweat
        NormalEyes();
        FlatMouth(8.5, 15.5, 16.5);
        Line(QPointF(8.5, 16.5), QPointF(7.8, 15.6), 1.2);
        Tear(18.5, 5.5 + 5 * t_, 1.0);
        break;
      case 16:  // thinking
        NormalEyes(1, -1);
        FlatMouth(11, 15, 17);
        for (int k = 0; k < 3; ++k) {
          // Dots appear one per frame: frame 0 shows one, and frames 2 and 3 show all three.
          if (k > f_) break;
          p_.setPen(Qt::NoPen);
          p_.setBrush(QColor(60, 90, 160));
          p_.drawEllipse(QPointF(15.5 + k * 2.7, 3 - k * 0.4), 0.95, 0.95);
        }
        break;
      case 17: {  // glancing around
        static const qreal kLook[] = {0, -1.6, 0, 1.6};
        // kLook has four entries, and f_ % 4 keeps the index in range for any frame count.
        NormalEyes(kLook[f_ % 4], 0);
        FlatMouth(9.5, 14.5, 16.5);
        break;
      }
      case 18: {  // mischief: horns and a widening grin
        p_.setPen(Qt::NoPen);
        p_.setBrush(QColor(200, 40, 50));
        p_.drawPolygon(QPolygonF{QPointF(4, 6), QPointF(3.2, 0.8), QPointF(8, 3.6)});
        p_.drawPolygon(QPolygonF{QPointF(20, 6), QPointF(20.8, 0.8), QPointF(16, 3.6)});
        Brows(true);
        NormalEyes(0, 0.8);
        const qreal w = 10 + 2 * (0.5 - 0.5 * qCos(2 * M_PI * t_));
        QPainterPath g;
        g.moveTo(12 - w / 2, 14);
        g.quadTo(12, 16, 12 + w / 2, 14);
        g.quadTo(12, 21, 12 - w / 2, 14);
        Path(g, Qt::white, 1.1);
        break;
      }
      case 19:  // scared, trembling
        WideEyes(2.3);
        WavyMouth();
        break;
      case 20: {  // yawning
        ClosedEyes();
        // Across 5 frames, open is 0, 0.59, 0.95, 0.95, 0.59. So frame 0 has the flat closed
        // mouth, and the others an O that widens and then narrows.
        const qreal open = qSin(M_PI * t_);
        if (open < 0.15)
          FlatMouth(10, 14, 16.5);
        else
          OMouth(1.2 + 2.6 * open);
        break;
      }
      case 21:  // nodding yes
        HappyEyes();
        Smile(9, 5);
        break;
      case 22:  // shaking the head no
        ClosedEyes();
        Frown(17.5);
        break;
      default:
        break;
    }
  }

  void AccessoryOver() {
    switch (v_) {
      case kBow: {
        p_.setPen(QPen(QColor(180, 30, 70), 0.8));
        p_.setBrush(QColor(230, 60, 110));
        p_.drawPolygon(QPolygonF{QPointF(18.5, 3.5), QPointF(15, 1.2), QPointF(15.3, 5.6)});
        p_.drawPolygon(QPolygonF{QPointF(18.5, 3.5), QPointF(22, 1.4), QPointF(21.7, 5.8)});
        p_.drawEllipse(QPointF(18.5, 3.5), 1.2, 1.2);
        break;
      }
      case kPartyHat: {
        p_.setPen(Qt::NoPen);
        p_.setBrush(QColor(120, 90, 220));
        p_.drawPolygon(QPolygonF{QPointF(7.5, 4.2), QPointF(16.5, 4.2), QPointF(12, -3)});
        p_.setBrush(QColor(255, 210, 60));
        p_.drawEllipse(QPointF(12, -2.6), 1.4, 1.4);
        p_.drawRect(QRectF(9.3, 1.2, 5.4, 1.1));
        break;
      }
      case kHeadphones:
        p_.setPen(Qt::NoPen);
        p_.setBrush(QColor(60, 70, 90));
        p_.drawRoundedRect(QRectF(0.4, 9, 3.4, 7), 1.5, 1.5);
        p_.drawRoundedRect(QRectF(20.2, 9, 3.4, 7), 1.5, 1.5);
        break;
      default:
        break;
    }
  }

  QPainter& p_;
  const int e_, v_, f_, n_;
  const qreal t_;
};

// The animations depend on these counts: expression 0 blinks on frame 3, and expression 8 cycles
// its Zs over 6 frames.
int FrameCount(int expression) {
  switch (expression) {
    case 0:
    case 4:
    case 10:
    case 11:
    case 15:
    case 20:
      return 5;
    case 8:
      return 6;
    default:
      return 4;
  }
}

}  // namespace

// Draws every frame of each face, then fingerprints the first frame's raw pixels with SHA-1. If
// that first frame is byte-identical to an earlier face's, the program stops with status 1. Each
// face is added as a GIF and as a still of its first frame, and at the end the count 115 is added
// as number 1.
void DrawFaceSkin(ZpSkinWriter& out) {
  QSet<QByteArray> seen;
  for (int i = 0; i < kFaceCount; ++i) {
    const int expression = i % kExpressions;
    const int variant = i / kExpressions;
    const int n = FrameCount(expression);
    std::vector<QImage> frames;
    for (int f = 0; f < n; ++f) {
      frames.push_back(
          Draw(kSize, kSize, [&](QPainter& p) { FacePainter(p, expression, variant, f, n).Paint(); }));
    }
    // fromRawData wraps the image bits without copying them, and frames[0] outlives the hash call.
    const QByteArray hash =
        QCryptographicHash::hash(QByteArray::fromRawData(reinterpret_cast<const char*>(frames[0].constBits()),
                                                         frames[0].sizeInBytes()),
                                 QCryptographicHash::Sha1);
    if (seen.contains(hash)) {
      std::fprintf(stderr, "face %d repeats an earlier one\n", i);
      std::exit(1);
    }
    seen.insert(hash);
    out.AddGif(QString("FACE.%1").arg(i), frames, kDelayCs);
    out.AddBmp(QString("FACE.%1.FIXED").arg(i), frames[0]);
  }
  out.AddNumber(1, QString::number(kFaceCount));
}
