#pragma once
// Shared colours and drawing helpers of the skin generator. Every picture is drawn with QPainter
// (antialiased) into a transparent ARGB image.
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <functional>

class ZpSkinWriter;

namespace skin {

// The skin's colours: the title band of the frame and the tool band below it, the icon ink.
inline const QColor kBandTop(125, 174, 230);
inline const QColor kBandCaptionEnd(141, 186, 236);
inline const QColor kTopicBand(153, 193, 238);
inline const QColor kTopicBandEnd(180, 211, 244);
inline const QColor kFrameOuter(63, 114, 176);
inline const QColor kFrameInner(164, 198, 238);
inline const QColor kInk(47, 95, 158);
inline const QColor kInkLight(84, 140, 210);
inline const QColor kGreen(46, 173, 91);
inline const QColor kRed(224, 69, 75);
inline const QColor kOrange(245, 166, 35);
inline const QColor kGrey(150, 160, 172);

// Draws a w x h transparent picture with `draw`.
QImage Draw(int w, int h, const std::function<void(QPainter&)>& draw);

// A head-and-shoulders silhouette inside the box (x, y, size, size).
void Person(QPainter& p, qreal x, qreal y, qreal size, const QColor& colour);
// A gear of outer radius r at (cx, cy) with a hole.
void Gear(QPainter& p, qreal cx, qreal cy, qreal r, const QColor& colour, const QColor& hole);
// A clock face of radius r.
void Clock(QPainter& p, qreal cx, qreal cy, qreal r, const QColor& rim, const QColor& face);
QPen RoundPen(const QColor& c, qreal width);

}  // namespace skin

void DrawFrameSkin(ZpSkinWriter& out);
void DrawIconSkin(ZpSkinWriter& out);
void DrawHeadSkin(ZpSkinWriter& out);
void DrawFaceSkin(ZpSkinWriter& out);
